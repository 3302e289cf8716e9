#pragma once

#include <cstdio>
#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

namespace spoolbox
{

// The archive WAV of a recording: 32-bit float, written in place as the audio arrives. flush
// brings the header's sizes up to date, so that a file cut off after a flush reads back as a
// complete WAV of every frame written before it. Files past 4 GiB become RF64.
class ArchiveWriter
{
public:
    static constexpr int headerBytes = 94;

    // Creates the file, never replacing one that exists; null when the file cannot be made.
    static std::unique_ptr<ArchiveWriter> create (const juce::File& file, double sampleRate, int channels);

    ~ArchiveWriter();

    // Appends frames from one array per channel; false once writing has failed.
    bool write (const float* const* channels, int frames);
    bool flush();

    juce::int64 framesWritten() const noexcept { return frames; }
    const juce::File& file() const noexcept { return target; }

    // The header for a file holding the given frames.
    static std::vector<juce::uint8> header (double sampleRate, int channels, juce::int64 frames);

private:
    ArchiveWriter (std::FILE* stream, const juce::File& file, double sampleRate, int channels);

    std::FILE* stream;
    juce::File target;
    double sampleRate;
    int numChannels;
    juce::int64 frames = 0;
    bool failed = false;
    std::vector<char> streamBuffer;

    JUCE_DECLARE_NON_COPYABLE (ArchiveWriter)
};

} // namespace spoolbox
