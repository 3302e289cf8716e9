#include "formats/SegmentDecoder.h"

#include "formats/ExportTestTools.h"
#include "formats/MediaReader.h"
#include "formats/MediaTestSupport.h"

#include <algorithm>
#include <cstring>

using namespace spoolbox;
using namespace spoolbox::testing;

// An MP3 is decoded on several threads, a segment of packets each. Whatever the stream, the reader must
// give the very samples of one decoder going straight through: those ffmpeg decodes, bit for bit.

namespace
{
// Sets the decoding threads of the readers made while it lives.
struct DecoderThreads
{
    explicit DecoderThreads (int threads) { setSegmentDecoderThreads (threads); }
    ~DecoderThreads() { setSegmentDecoderThreads (0); }
};

// 100 s of pink noise, which keeps the bit reservoir busy: several segments of packets at any rate.
juce::File makeMp3 (const TempFolder& dir, const juce::String& name, juce::StringArray options)
{
    const auto mp3 = dir.file (name);
    juce::StringArray args { "-f", "lavfi", "-i", "anoisesrc=d=100:c=pink:r=44100:a=0.4:s=5" };
    args.addArray (options);
    args.addArray ({ "-c:a", "libmp3lame", mp3.getFullPathName() });
    EXPECT_EQ (ffmpeg (args), 0) << args.joinIntoString (" ");
    return mp3;
}

std::unique_ptr<juce::AudioFormatReader> openThroughFfmpeg (const juce::File& file)
{
    auto* in = new juce::FileInputStream (file);
    std::unique_ptr<juce::AudioFormatReader> reader (createFfmpegReader (in, "test"));
    if (reader == nullptr)
        delete in;
    return reader;
}

struct Decoded
{
    std::vector<std::vector<float>> channels;
    std::vector<bool> results; // of each read
};

// Reads the whole file in the loader's blocks.
Decoded readInBlocks (juce::AudioFormatReader& reader)
{
    const int channels = (int) reader.numChannels;
    Decoded d;
    d.channels.assign ((size_t) channels, std::vector<float> ((size_t) reader.lengthInSamples));
    for (juce::int64 pos = 0; pos < reader.lengthInSamples; pos += 65536)
    {
        const int n = (int) std::min<juce::int64> (65536, reader.lengthInSamples - pos);
        std::vector<float*> dest;
        for (auto& c : d.channels)
            dest.push_back (c.data() + pos);
        d.results.push_back (reader.read (dest.data(), channels, pos, n));
    }
    return d;
}

bool sameBits (const std::vector<float>& a, const float* b, size_t n)
{
    return a.size() >= n && std::memcmp (a.data(), b, n * sizeof (float)) == 0;
}
} // namespace

TEST (SegmentDecoder, GivesFfmpegsSamplesBitForBit)
{
    TempFolder dir;
    struct Case
    {
        const char* name;
        juce::StringArray options;
        int channels;
    };
    const std::vector<Case> cases = {
        { "cbr320.mp3", { "-ac", "2", "-b:a", "320k" }, 2 },
        { "cbr32-mono-48k.mp3", { "-ar", "48000", "-ac", "1", "-b:a", "32k" }, 1 },
        { "vbr9.mp3", { "-ac", "2", "-q:a", "9" }, 2 },
        { "half-rate-22k.mp3", { "-ar", "22050", "-ac", "2", "-b:a", "32k" }, 2 },
    };
    const DecoderThreads threads (4);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto mp3 = makeMp3 (dir, c.name, c.options);
        const auto reference = ffmpegDecode (mp3, dir.file ("reference.raw"));
        const auto frames = reference.size() / (size_t) c.channels;
        ASSERT_GT (frames, (size_t) 2000000);

        auto reader = openThroughFfmpeg (mp3);
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ ((int) reader->numChannels, c.channels);
        ASSERT_GE (reader->lengthInSamples, (juce::int64) frames);
        const auto ours = readInBlocks (*reader);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            std::vector<float> plane (frames);
            for (size_t i = 0; i < frames; ++i)
                plane[i] = reference[i * (size_t) c.channels + (size_t) ch];
            EXPECT_TRUE (sameBits (plane, ours.channels[(size_t) ch].data(), frames)) << "channel " << ch;

            // Back to the middle: the reader decodes from the start again, on its threads.
            const juce::int64 middle = (juce::int64) frames / 2 + 777;
            std::vector<float> part (4096);
            float* dest[2] = { part.data(), part.data() };
            std::vector<float> scratch (4096);
            if (c.channels == 2)
                dest[1 - ch] = scratch.data();
            ASSERT_TRUE (reader->read (dest, c.channels, middle, 4096));
            EXPECT_TRUE (sameBits (part, plane.data() + middle, 4096)) << "channel " << ch;
        }
    }

    // Through the loader's formats the LAME tag trims the file to ffmpeg's length.
    const auto trimmed = readBack (dir.file ("cbr320.mp3"));
    const auto reference = ffmpegDecode (dir.file ("cbr320.mp3"), dir.file ("reference.raw"));
    EXPECT_EQ (trimmed.length, (juce::int64) reference.size() / 2);
}

TEST (SegmentDecoder, ADamagedStreamReadsAsWithOneDecoder)
{
    TempFolder dir;
    const auto mp3 = makeMp3 (dir, "clean.mp3", { "-ac", "2", "-b:a", "128k" });
    juce::MemoryBlock bytes;
    mp3.loadFileAsData (bytes);
    juce::Random random (3);
    // Damage of every kind: a few flipped bytes (a frame decodes wrong or fails), a burst of noise (the
    // demuxer loses the frames and finds them again), at the start of segments and in their middle.
    // The burst at 28 % lands in the lead-in of the third segment (its packets 1068 to 1087).
    const std::vector<std::pair<double, int>> damages = {
        { 0.07, 4 }, { 0.279, 3000 }, { 0.31, 1 }, { 0.52, 3000 }, { 0.77, 40 },
    };
    int failedRounds = 0;
    for (size_t round = 0; round < damages.size(); ++round)
    {
        SCOPED_TRACE (round);
        juce::MemoryBlock damaged (bytes);
        auto* p = static_cast<juce::uint8*> (damaged.getData());
        const auto at = (size_t) (damages[round].first * (double) damaged.getSize());
        for (int k = 0; k < damages[round].second; ++k)
            p[at + (size_t) k * 7 % 4000] = (juce::uint8) random.nextInt (256);
        const auto target = dir.file ("damaged.mp3");
        target.replaceWithData (damaged.getData(), damaged.getSize());

        Decoded alone, split;
        {
            const DecoderThreads threads (1);
            auto reader = openThroughFfmpeg (target);
            ASSERT_NE (reader, nullptr);
            alone = readInBlocks (*reader);
        }
        {
            const DecoderThreads threads (4);
            auto reader = openThroughFfmpeg (target);
            ASSERT_NE (reader, nullptr);
            split = readInBlocks (*reader);
        }
        EXPECT_EQ (alone.results, split.results);
        failedRounds += std::count (alone.results.begin(), alone.results.end(), false) > 0 ? 1 : 0;
        ASSERT_EQ (alone.channels.size(), split.channels.size());
        for (size_t c = 0; c < alone.channels.size(); ++c)
            EXPECT_TRUE (sameBits (alone.channels[c], split.channels[c].data(), split.channels[c].size()));
    }
    EXPECT_GE (failedRounds, 2); // the damage made the decoder fail, not only sound wrong
}
