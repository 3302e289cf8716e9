#pragma once

#include <cstdio>
#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

namespace spoolbox
{

// The archive WAV of a recording: 32-bit float, written in place as the audio arrives. flush
// brings the header's sizes up to date, so that a file cut off after a flush reads back as a
// complete WAV of every frame written before it. Files past 4 GiB become RF64. Once a write or a
// flush fails, the writer takes nothing more and, when it closes, cuts the file back to what its
// header last covered, so the archive stays a valid WAV of the frames flushed before the failure.
class ArchiveWriter
{
public:
    static constexpr int headerBytes = 94;

    // Creates the file, never replacing one that exists; null when the file cannot be made, with
    // the system's error number in *error when one is given.
    static std::unique_ptr<ArchiveWriter> create (const juce::File& file, double sampleRate, int channels,
                                                  int* error = nullptr);

    ~ArchiveWriter();

    // Appends frames from one array per channel; false once writing has failed.
    bool write (const float* const* channels, int frames);
    bool flush();

    juce::int64 framesWritten() const noexcept { return frames; }
    // The frames that the header on disk covers: every frame written before the last good flush.
    juce::int64 framesFlushed() const noexcept { return flushed; }
    // The system's error number of the failed write or flush; 0 while writing works.
    int error() const noexcept { return errorCode; }

    // Whether an error number says that the disk (or the user's quota on it) is full.
    static bool isDiskFull (int error) noexcept;
    const juce::File& file() const noexcept { return target; }

    // The header for a file holding the given frames.
    static std::vector<juce::uint8> header (double sampleRate, int channels, juce::int64 frames);

private:
    ArchiveWriter (std::FILE* stream, const juce::File& file, double sampleRate, int channels);
    bool fail() noexcept;

    std::FILE* stream;
    juce::File target;
    double sampleRate;
    int numChannels;
    juce::int64 frames = 0;
    juce::int64 flushed = 0;
    bool failed = false;
    int errorCode = 0;
    std::vector<char> streamBuffer;

    JUCE_DECLARE_NON_COPYABLE (ArchiveWriter)
};

} // namespace spoolbox
