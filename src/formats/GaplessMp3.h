#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <optional>

namespace spoolbox
{

// The gapless information that LAME (and FFmpeg's muxer) put into the Xing/Info frame at the
// start of an MP3 file: the encoder's delay and padding in samples, and the count of audio
// frames after the Info frame (0 when the header does not give it).
struct LameGap
{
    int delay = 0;
    int padding = 0;
    juce::int64 frames = 0;
};

// Reads the gapless information of an MPEG-1 Layer III file (after an ID3v2 tag, if any); none
// when the first frame is not an Info frame with a LAME tag. Reads at most a few kilobytes and
// leaves the stream's position where it was.
std::optional<LameGap> readLameGap (juce::InputStream& in);

// JUCE's MP3 format with the encoder delay and padding of a LAME tag taken off, so that a file
// gives the samples that went into the encoder - the same frames FFmpeg and mpg123 decode. A file
// with a LAME tag, given as a file stream, is decoded by FFmpeg (under this format's name, with
// "codec" "MP3" in its metadata); other tagged streams by JUCE, trimmed. A file without a LAME tag
// reads as JUCE reads it.
class GaplessMp3Format : public juce::MP3AudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
};

} // namespace spoolbox
