#pragma once

#include "common/Fixtures.h"
#include "formats/SongTags.h"

#include <juce_core/juce_core.h>

namespace spoolbox::testing
{

// Runs a python3 script with mutagen at hand; returns what it printed (fails the test on an error).
juce::String python (const juce::String& script, const juce::StringArray& args);

// The MD5 of the decoded audio of a sound file, as ffmpeg reports it.
juce::String decodedAudioMd5 (const juce::File& file);

// The format's tags as ffprobe reports them (a JSON object of lower-case names).
juce::var probedTags (const juce::File& file);

// Half a second of a tone made by the tools: "mp3" (no tag), "m4a" (moov after mdat),
// "m4a-faststart" (moov first, two audio tracks), "flac" (padding, a seek table), "wav".
juce::File makeSoundFile (const TempFolder& folder, const juce::String& kind);

// Small real pictures made by the framework's image writers.
juce::MemoryBlock jpegPicture (int size = 16);
juce::MemoryBlock pngPicture (int size = 16);

// Bytes that begin like a JPEG (or a PNG) but are of any length, filled with a pattern.
juce::MemoryBlock fakePicture (size_t length, bool png = false);

juce::MemoryBlock fileBytes (const juce::File& file);
void writeBytes (const juce::File& file, const juce::MemoryBlock& bytes);
juce::String hex (const juce::MemoryBlock& bytes);

// Tags with every field set, texts beyond ISO-8859-1 and a JPEG cover.
SongTags fullTags();

} // namespace spoolbox::testing
