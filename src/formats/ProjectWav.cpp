#include "formats/ProjectArchive.h"
#include "formats/ProjectFile.h"
#include "formats/SaveFormat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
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
static_assert (std::endian::native == std::endian::little, "the WAV bytes are the samples as they lie in memory");

const char* const diskFullText = "Writing the tape failed - is the disk full?";
constexpr int wavHeaderBytes = 44;

void put32 (char* p, juce::uint32 v)
{
    std::memcpy (p, &v, 4);
}

void put16 (char* p, juce::uint16 v)
{
    std::memcpy (p, &v, 2);
}

// The header of a 32-bit float WAV file: RIFF, a 16-byte format chunk (IEEE float) and the data
// chunk's header.
void floatWavHeader (char* h, int channels, double rate, juce::uint32 dataBytes)
{
    const auto frameBytes = (juce::uint16) (channels * 4);
    std::memcpy (h, "RIFF", 4);
    put32 (h + 4, dataBytes + wavHeaderBytes - 8);
    std::memcpy (h + 8, "WAVEfmt ", 8);
    put32 (h + 16, 16);
    put16 (h + 20, 3); // WAVE_FORMAT_IEEE_FLOAT
    put16 (h + 22, (juce::uint16) channels);
    put32 (h + 24, (juce::uint32) rate);
    put32 (h + 28, (juce::uint32) ((double) frameBytes * rate));
    put16 (h + 32, frameBytes);
    put16 (h + 34, 32);
    std::memcpy (h + 36, "data", 4);
    put32 (h + 40, dataBytes);
}
} // namespace

juce::String TapeFile::writeTakeEntry (const Take& take, ProjectZipWriter& archive, const juce::String& name,
                                       juce::Time modified, const Progress& progress)
{
    const int channels = take.numChannels;
    const juce::int64 total = take.frames();
    const auto dataBytes = (juce::uint64) total * (juce::uint64) channels * 4u;
    if (dataBytes + wavHeaderBytes > 0xffffffffu)
        return diskFullText; // never reached: the tape's size check comes first
    char header[wavHeaderBytes];
    floatWavHeader (header, channels, take.sampleRate, (juce::uint32) dataBytes);
    if (! archive.beginStored (name, dataBytes + wavHeaderBytes, modified) ||
        ! archive.writeStored (header, sizeof (header)))
        return diskFullText;

    constexpr int block = Take::blockFrames;
    std::vector<float> left ((size_t) block), right ((size_t) block), frames ((size_t) block * 2);
    float* const planes[2] = { left.data(), right.data() };
    for (juce::int64 start = 0; start < total; start += block)
    {
        const int n = (int) std::min<juce::int64> (block, total - start);
        take.read (start, n, planes);
        const float* bytes = left.data();
        if (channels == 2)
        {
            float* f = frames.data();
            for (int i = 0; i < n; ++i)
            {
                f[2 * i] = left[(size_t) i];
                f[2 * i + 1] = right[(size_t) i];
            }
            bytes = f;
        }
        if (! archive.writeStored (bytes, sizeof (float) * (size_t) n * (size_t) channels))
            return diskFullText;
        if (progress && ! progress ((double) (start + n) / (double) total))
            return savingCancelledText();
    }
    return archive.endStored() ? juce::String() : juce::String (diskFullText);
}

namespace
{
// Where the data chunk of a RIFF WAV stream starts; -1 when the stream is not such a WAV.
juce::int64 wavDataStart (juce::InputStream& in)
{
    char riff[12];
    if (! in.setPosition (0) || in.read (riff, 12) != 12 || std::memcmp (riff, "RIFF", 4) != 0 ||
        std::memcmp (riff + 8, "WAVE", 4) != 0)
        return -1;
    for (int guard = 0; guard < 1000 && ! in.isExhausted(); ++guard)
    {
        char id[4];
        if (in.read (id, 4) != 4)
            return -1;
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        const juce::int64 body = in.getPosition();
        if (std::memcmp (id, "data", 4) == 0)
            return body;
        if (! in.setPosition (body + size + (size & 1)))
            return -1;
    }
    return -1;
}

// The WAV reader of a stream this program can hold, with the frames its bytes can really hold
// and, for 32-bit float samples of one or two channels, where they start.
struct TakeWav
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 frames = 0;
    juce::int64 floatData = -1;
};

TakeWav openTakeWav (std::unique_ptr<juce::InputStream> stream)
{
    namespace lim = projectLimits;

    if (stream == nullptr)
        return {};
    const juce::int64 fileSize = stream->getTotalLength();
    const juce::int64 dataStart = wavDataStart (*stream);
    if (! stream->setPosition (0))
        return {};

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
    const bool plainFloat = reader->usesFloatingPointData && reader->bitsPerSample == 32 && fileChannels <= 2;
    return { std::move (reader), std::max<juce::int64> (0, frames), plainFloat ? dataStart : -1 };
}

// Samples that are not numbers would spread through every filter of the mix.
void makeFinite (float* samples, int n)
{
    for (int i = 0; i < n; ++i)
        samples[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;
}

// Reads the float frames of a WAV straight from its stream in large pieces into the take. Frames
// past the bytes that are there read as silence, as the framework's reader gives them.
void readFloatFrames (juce::InputStream& in, juce::int64 dataStart, juce::int64 frames, int fileChannels, Take& take)
{
    constexpr int block = Take::blockFrames;
    std::vector<float> raw ((size_t) block * (size_t) fileChannels), left ((size_t) block), right ((size_t) block);
    const float* const planes[2] = { left.data(), right.data() };
    if (! in.setPosition (dataStart))
        return;
    for (juce::int64 start = 0; start < frames;)
    {
        const int n = (int) std::min<juce::int64> (block, frames - start);
        const int bytes = n * fileChannels * (int) sizeof (float);
        const int got = std::max (0, in.read (raw.data(), bytes));
        if (got < bytes)
            std::memset (reinterpret_cast<char*> (raw.data()) + got, 0, (size_t) (bytes - got));
        if (fileChannels == 2)
        {
            const float* f = raw.data();
            for (int i = 0; i < n; ++i)
            {
                left[(size_t) i] = f[2 * i];
                right[(size_t) i] = f[2 * i + 1];
            }
            makeFinite (left.data(), n);
            makeFinite (right.data(), n);
        }
        else
        {
            std::copy_n (raw.data(), n, left.data());
            makeFinite (left.data(), n);
        }
        if (take.append (planes, n) < n)
            return; // past the take's capacity: the rest is dropped
        start += n;
    }
}
} // namespace

juce::int64 TapeFile::takeWavMemory (const juce::File& file)
{
    return takeWavMemory (file.createInputStream());
}

juce::int64 TapeFile::takeWavMemory (std::unique_ptr<juce::InputStream> stream)
{
    const auto wav = openTakeWav (std::move (stream));
    if (wav.reader == nullptr)
        return -1;
    const juce::int64 channels = wav.reader->numChannels > 1 ? 2 : 1;
    return wav.frames * channels * 4 + 1024;
}

Take::Ptr TapeFile::readTakeWav (const juce::File& file)
{
    return readTakeWav (file.createInputStream());
}

Take::Ptr TapeFile::readTakeWav (std::unique_ptr<juce::InputStream> stream)
{
    auto [reader, frames, floatData] = openTakeWav (std::move (stream));
    if (reader == nullptr)
        return {};
    const int fileChannels = (int) reader->numChannels;
    const int channels = fileChannels > 1 ? 2 : 1;
    auto take = Take::create (reader->sampleRate, channels, 86400.0);
    if (floatData >= 0)
    {
        readFloatFrames (*reader->input, floatData, frames, fileChannels, *take);
        return take;
    }

    constexpr int block = Take::blockFrames;
    std::vector<float> left ((size_t) block), right ((size_t) block);
    float* const dest[2] = { left.data(), right.data() };
    for (juce::int64 start = 0; start < frames;)
    {
        const int n = (int) std::min<juce::int64> (block, frames - start);
        if (! reader->read (dest, std::min (fileChannels, 2), start, n))
            return {};
        for (int c = 0; c < channels; ++c)
            makeFinite (dest[c], n);
        const float* const src[2] = { left.data(), right.data() };
        const int taken = take->append (src, n);
        if (taken < n)
            break; // past the take's capacity: the rest is dropped
        start += n;
    }
    return take;
}

} // namespace spoolbox
