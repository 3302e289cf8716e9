#include "formats/ProjectFile.h"
#include "formats/SaveFormat.h"

#include <algorithm>
#include <cmath>
#include <juce_audio_formats/juce_audio_formats.h>

namespace spoolbox
{

juce::String TapeFile::writeTakeWav (const Take& take, const juce::File& file, const Progress& progress)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);
    if (stream->failedToOpen() || ! stream->setPosition (0) || stream->truncate().failed())
        return "A temporary file could not be written: " + file.getFullPathName();

    juce::FileOutputStream* const raw = stream.get();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (raw, take.sampleRate, (unsigned int) take.numChannels, 32, {}, 0));
    if (writer == nullptr)
        return "The audio could not be written.";
    stream.release(); // the writer owns it now

    constexpr int block = Take::blockFrames;
    std::vector<float> left ((size_t) block), right ((size_t) block);
    float* const channels[2] = { left.data(), right.data() };
    const juce::int64 total = take.frames();

    for (juce::int64 start = 0; start < total; start += block)
    {
        const int n = (int) std::min<juce::int64> (block, total - start);
        take.read (start, n, channels);
        if (! writer->writeFromFloatArrays (channels, take.numChannels, n))
            return "Writing failed - is the disk full?";
        if (progress && ! progress ((double) (start + n) / (double) total))
            return savingCancelledText();
    }

    // The flush completes the header; closing writes what is still buffered, so a short file
    // afterwards means the last write failed.
    if (! writer->flush() || raw->getStatus().failed())
        return "Writing failed - is the disk full?";
    const juce::int64 expected = raw->getPosition();
    writer.reset();
    if (file.getSize() != expected)
        return "Writing failed - is the disk full?";
    return {};
}

namespace
{
// The WAV reader of a file this program can hold, with the frames its bytes can really hold.
struct TakeWav
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 frames = 0;
};

TakeWav openTakeWav (const juce::File& file)
{
    namespace lim = projectLimits;

    auto stream = file.createInputStream();
    if (stream == nullptr)
        return {};
    const juce::int64 fileSize = stream->getTotalLength();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return {};

    // A rate outside what any recording uses would size the take's block table to gigabytes;
    // a frame wider than the reader's own work buffer would never advance.
    const double rate = reader->sampleRate;
    const int fileChannels = (int) reader->numChannels;
    if (! (rate >= lim::minRate && rate <= lim::maxRate) || fileChannels < 1 || fileChannels > lim::maxWavChannels ||
        reader->bitsPerSample < 8)
        return {};

    // The header's length is only a claim: never read more frames than the file's bytes can hold.
    const juce::int64 bytesPerFrame = (juce::int64) fileChannels * (juce::int64) (reader->bitsPerSample / 8);
    const juce::int64 frames = std::min (reader->lengthInSamples, fileSize / std::max<juce::int64> (1, bytesPerFrame));
    return { std::move (reader), std::max<juce::int64> (0, frames) };
}
} // namespace

juce::int64 TapeFile::takeWavMemory (const juce::File& file)
{
    const auto wav = openTakeWav (file);
    if (wav.reader == nullptr)
        return -1;
    const juce::int64 channels = wav.reader->numChannels > 1 ? 2 : 1;
    return wav.frames * channels * 4 + 1024;
}

Take::Ptr TapeFile::readTakeWav (const juce::File& file)
{
    auto [reader, frames] = openTakeWav (file);
    if (reader == nullptr)
        return {};
    const int fileChannels = (int) reader->numChannels;
    const int channels = fileChannels > 1 ? 2 : 1;
    auto take = Take::create (reader->sampleRate, channels, 86400.0);

    constexpr int block = Take::blockFrames;
    std::vector<float> left ((size_t) block), right ((size_t) block);
    float* const dest[2] = { left.data(), right.data() };
    for (juce::int64 start = 0; start < frames;)
    {
        const int n = (int) std::min<juce::int64> (block, frames - start);
        if (! reader->read (dest, std::min (fileChannels, 2), start, n))
            return {};
        // Samples that are not numbers would spread through every filter of the mix.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                if (! std::isfinite (dest[c][i]))
                    dest[c][i] = 0.0f;
        const float* const src[2] = { left.data(), right.data() };
        const int taken = take->append (src, n);
        if (taken < n)
            break; // past the take's capacity: the rest is dropped
        start += n;
    }
    return take;
}

} // namespace spoolbox
