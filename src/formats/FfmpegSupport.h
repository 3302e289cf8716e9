#pragma once

#include <juce_core/juce_core.h>

// Small helpers shared by the media reader and the media writer, which sit on FFmpeg's libraries.
namespace spoolbox::ffmpeg
{

// FFmpeg's own text for one of its error codes ("No such file or directory", "Invalid data found when
// processing input").
juce::String errorText (int code);

// Silences FFmpeg's log (it would write to the terminal); safe to call from any thread, acts once.
void quietLogs();

// The URL under which FFmpeg opens a local file: the "file:" protocol, so that nothing in the name is taken
// for another protocol.
juce::String fileUrl (const juce::File& file);

// Bounds on what a file read from outside may announce.
constexpr int minSampleRate = 8;
constexpr int maxSampleRate = 768000;
constexpr int maxChannels = 64;

} // namespace spoolbox::ffmpeg
