/*
 * Checks the media reader against two references: ffmpeg's decode of the same file and, for ALAC,
 * the signal that was encoded. The suite setup writes one synthetic WAV file and has ffmpeg encode
 * it into each entry of the fixture table, in a temporary folder that the tests share. The tests
 * open those files mostly through a format manager set up by Formats, then compare length,
 * metadata and samples for straight reading, seeking, mono and video files. Later tests derive
 * broken files from the fixtures under new names, so the originals stay intact whatever the order
 * of the tests. The ffmpeg tool has to be runnable, since the setup asserts that its exit code is
 * 0.
 */
#include "formats/MediaReader.h"

#include "formats/MediaTestSupport.h"
#include "formats/OpusAudioFormat.h"
#include "formats/TakeLoader.h"

#include <gtest/gtest.h>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
constexpr int sourceRate = 44100;
// 132423 frames, just over three seconds. That is 129 AAC blocks of 1024 frames and 327 frames
// more, so the length checks also cover a last block that is only partly filled.
constexpr juce::int64 sourceFrames = 3 * sourceRate + 123;

// The format manager of a loader: the framework's formats, then ours.
struct Formats
{
    // The order of registration counts: the manager asks its formats in turn, so the framework's
    // own formats get the first chance at a file and ours takes what they leave.
    Formats()
    {
        manager.registerBasicFormats();
        registerMediaFoundationFormat (manager);
    }
    // Null when no registered format accepts the file. The reader belongs to the caller.
    std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
    {
        return std::unique_ptr<juce::AudioFormatReader> (manager.createReaderFor (file));
    }
    juce::AudioFormatManager manager;
};

// The test signal: steady tones that drop to 0.3 of their level in the second half of each 30000
// frames, plus noise within 0.025 either way. It depends on nothing but its arguments, so the
// lossless check can compute the same values again instead of reading the WAV file. The sum stays
// near 0.5 at most, which leaves no clipping to account for.
float music (int channel, juce::int64 frame, double rate)
{
    // The noise comes from the low 32 bits of a product, of which the upper 24 become a fraction
    // from 0 to just under 1. Frame 1 of channel 0 gives 2654435761, a fraction of about 0.618,
    // and so a noise value of (0.618 - 0.5) * 0.05, about 0.006.
    const auto hash = (std::uint32_t) (frame * 2654435761u + (juce::int64) channel * 40503u);
    return toneMix (channel, frame, rate) * (frame % 30000 < 15000 ? 1.0f : 0.3f) +
           ((float) (hash >> 8) / 16777216.0f - 0.5f) * 0.05f;
}

// One encoded file and what the reader must report for it. The name's extension also tells ffmpeg
// which container to write, unless encode names one with -f.
struct Fixture
{
    const char* name;
    juce::StringArray encode; // ffmpeg's output options
    const char* codec;
    const char* subtype;
    int channels;
    // Which length check applies. Containers differ in how precisely they record a length, so one
    // tolerance for the whole table would be too loose for some files and too strict for others.
    enum Length
    {
        exact,     // the source's length, to the millisecond (the index counts whole milliseconds)
        asDecoded, // what ffmpeg decodes
        nearly     // up to 50 ms more than ffmpeg decodes (WMA)
    } length;
    // The decoded samples are also compared with the source signal, not just with ffmpeg's decode.
    // That check reads two channels, so a lossless entry has to be stereo.
    bool lossless;
};

const std::vector<Fixture>& fixtures()
{
    // Built on the first call and kept, so the reference returned stays valid for the setup and
    // for the tests that loop over it.
    static const std::vector<Fixture> list {
        { "aac.m4a", { "-c:a", "aac", "-b:a", "128k" }, "AAC", "aac", 2, Fixture::exact, false },
        { "alac.m4a", { "-c:a", "alac" }, "ALAC", "alac", 2, Fixture::exact, true },
        { "book.m4b", { "-c:a", "aac", "-f", "ipod" }, "AAC", "aac", 2, Fixture::exact, false },
        { "film.mp4", { "-c:a", "aac", "-f", "mp4" }, "AAC", "aac", 2, Fixture::exact, false },
        { "raw.aac", { "-c:a", "aac", "-f", "adts" }, "AAC", "aac", 2, Fixture::asDecoded, false },
        { "stereo.wma", { "-c:a", "wmav2", "-b:a", "128k" }, "WMA", "wmav2", 2, Fixture::nearly, false },
        { "mono.wma", { "-ac", "1", "-c:a", "wmav2", "-b:a", "64k" }, "WMA", "wmav2", 1, Fixture::nearly, false },
        { "mono.m4a", { "-ac", "1", "-c:a", "aac" }, "AAC", "aac", 1, Fixture::exact, false },
    };
    return list;
}

// Makes the fixtures once for all tests of this file.
class MediaReader : public ::testing::Test
{
protected:
    // The test framework calls this once before the first test of the suite, which is why the
    // folder sits behind a static pointer: file() may be called only between here and
    // TearDownTestSuite.
    static void SetUpTestSuite()
    {
        temp = new TempFolder();
        const auto wav = temp->file ("source.wav");
        ASSERT_TRUE (writeWav (wav, sourceRate, 2, sourceFrames, music));
        for (const auto& f : fixtures())
        {
            juce::StringArray args { "-i", wav.getFullPathName() };
            args.addArray (f.encode);
            args.add (temp->file (f.name).getFullPathName());
            juce::String out;
            ASSERT_EQ (ffmpeg (args, &out), 0) << f.name << ": " << out;
        }
    }
    static void TearDownTestSuite()
    {
        delete temp;
        temp = nullptr;
    }
    static juce::File file (const juce::String& name) { return temp->file (name); }
    static TempFolder* temp;
};
TempFolder* MediaReader::temp = nullptr;
} // namespace

TEST_F (MediaReader, IsRegisteredLastAndClaimsItsExtensions)
{
    Formats formats;
    auto& manager = formats.manager;
    ASSERT_GE (manager.getNumKnownFormats(), 2);
    // Being last keeps our format from taking files that the framework can read itself, and not
    // being the default keeps it from being picked when no format is named.
    EXPECT_NE (dynamic_cast<MediaFoundationAudioFormat*> (manager.getKnownFormat (manager.getNumKnownFormats() - 1)),
               nullptr);
    EXPECT_EQ (dynamic_cast<MediaFoundationAudioFormat*> (manager.getDefaultFormat()), nullptr);
    EXPECT_EQ (mediaFoundationPatterns(), "*.m4a;*.aac;*.mp4;*.m4b;*.wma;*.opus");
    EXPECT_EQ (manager.getKnownFormat (manager.getNumKnownFormats() - 1)->getFormatName(),
               "Media Foundation (AAC / WMA)");
}

// Each fixture opens with its codec, rate, channels and length, and decodes to exactly what ffmpeg decodes
// (ALAC to the source itself).
TEST_F (MediaReader, ReadsEachFixtureAsFfmpegDecodesIt)
{
    Formats formats;
    for (const auto& f : fixtures())
    {
        SCOPED_TRACE (f.name);
        auto reader = formats.open (file (f.name));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "Media Foundation (AAC / WMA)");
        EXPECT_EQ (reader->metadataValues["codec"], f.codec);
        EXPECT_EQ (reader->metadataValues["subtype"], f.subtype);
        EXPECT_EQ (reader->sampleRate, sourceRate);
        EXPECT_EQ ((int) reader->numChannels, f.channels);
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_TRUE (reader->usesFloatingPointData);

        // The reference is interleaved, so its size is divided by the channel count to get frames.
        // The scratch file is overwritten for each fixture.
        const auto reference = ffmpegDecode (file (f.name), file ("decoded.raw"));
        const auto decodedFrames = (juce::int64) reference.size() / f.channels;
        // The first tolerance is 44.1 frames, one millisecond. The last branch centres on 1102.5
        // frames above ffmpeg's count with the same tolerance, which accepts 0 to 2205 frames more
        // (50 ms) but not one frame less.
        if (f.length == Fixture::exact)
            EXPECT_NEAR ((double) reader->lengthInSamples, (double) sourceFrames, sourceRate / 1000.0);
        else if (f.length == Fixture::asDecoded)
            EXPECT_EQ (reader->lengthInSamples, decodedFrames);
        else
            EXPECT_NEAR ((double) reader->lengthInSamples, (double) decodedFrames + 0.025 * sourceRate,
                         0.025 * sourceRate);

        bool ok = false;
        const auto buffer = readAll (*reader, &ok);
        EXPECT_TRUE (ok);
        // The two lengths may differ within the tolerance above, so the comparison stops at the
        // shorter one. Within it the floats must be equal bit for bit in value, with no margin for
        // rounding.
        const auto common = std::min<juce::int64> (reader->lengthInSamples, decodedFrames);
        int mismatches = 0;
        for (int c = 0; c < f.channels; ++c)
            for (juce::int64 i = 0; i < common; ++i)
                mismatches += buffer.getSample (c, (int) i) != reference[(size_t) (i * f.channels + c)];
        EXPECT_EQ (mismatches, 0);

        if (f.lossless)
        {
            int differences = 0;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < (int) sourceFrames; ++i)
                {
                    // The source went through a 16-bit WAV file, so the signal is rounded to the
                    // same grid first: 0.25 becomes 8191.75, then 8192, then 0.25 again. The
                    // margin of 1.5 steps lets a sample be one step off through rounding, while
                    // two steps count as a difference.
                    const float expected = (float) juce::roundToInt (music (c, i, sourceRate) * 32767.0f) / 32768.0f;
                    differences += std::abs (buffer.getSample (c, i) - expected) > 1.5f / 32768.0f;
                }
            EXPECT_EQ (differences, 0);
        }
    }
}

// Reads anywhere in the file give the same samples as reading straight through, forwards and backwards,
// near the start and past the end.
TEST_F (MediaReader, SeekingGivesTheSamplesOfDecodingUpToThere)
{
    Formats formats;
    for (const auto& f : fixtures())
    {
        SCOPED_TRACE (f.name);
        auto reader = formats.open (file (f.name));
        ASSERT_NE (reader, nullptr);
        const auto whole = readAll (*reader);
        const auto length = reader->lengthInSamples;

        struct Read
        {
            juce::int64 start;
            int count;
        };
        // One reader serves these in order, so each read starts from the position the previous one
        // left. 90000 then 20000 jumps back, 30000 then 30100 carries on without a gap, and 17
        // with 100000 frames spans many blocks. The last entry asks for 900 frames beyond the end.
        const Read reads[] = { { 0, 5000 },           { 1000, 3000 },          { 90000, 2048 }, { 20000, 4096 },
                               { 4095, 1 },           { length - 3000, 3000 }, { 17, 100000 },  { 70000, 7000 },
                               { 30000, 100 },        { 30100, 20000 },        { 0, 10 },       { 110000, 512 },
                               { length - 100, 1000 } };
        for (const auto& r : reads)
        {
            SCOPED_TRACE (juce::String (r.start) + " +" + juce::String (r.count));
            juce::AudioBuffer<float> part (2, r.count);
            part.clear();
            // A read that runs past the end still has to return true; the missing frames count as
            // silence, not as an error.
            ASSERT_TRUE (reader->read (&part, 0, r.count, r.start, true, true));
            int mismatches = 0;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < r.count; ++i)
                {
                    const auto at = r.start + i;
                    const float expected =
                        at < length ? whole.getSample (std::min (c, f.channels - 1), (int) at) : 0.0f;
                    mismatches += part.getSample (c, i) != expected;
                }
            EXPECT_EQ (mismatches, 0);
        }
    }
}

TEST_F (MediaReader, ReadsTheSoundOfAVideo)
{
    const auto film = file ("with-video.mp4");
    // The video stream is mapped first, so the reader has to look beyond stream 0 for the sound.
    // The audio packets are copied, not encoded again, which is why the samples can be compared
    // bit for bit with those of aac.m4a.
    ASSERT_EQ (ffmpeg ({ "-f", "lavfi", "-i", "testsrc=d=3:s=64x48", "-i", file ("aac.m4a").getFullPathName(), "-map",
                         "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", "copy", film.getFullPathName() }),
               0);
    Formats formats;
    auto reader = formats.open (film);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->metadataValues["codec"], "AAC");
    EXPECT_NEAR ((double) reader->lengthInSamples, (double) sourceFrames, sourceRate / 1000.0);
    auto plain = formats.open (file ("aac.m4a"));
    const auto a = readAll (*reader);
    const auto b = readAll (*plain);
    EXPECT_EQ (std::memcmp (a.getReadPointer (0), b.getReadPointer (0), (size_t) a.getNumSamples() * sizeof (float)),
               0);
}

// LOAD reads these files into takes through the loader's formats.
TEST_F (MediaReader, TheTakeLoaderReadsThem)
{
    Formats formats;
    for (const char* name : { "alac.m4a", "mono.wma", "raw.aac" })
    {
        SCOPED_TRACE (name);
        TakeLoader loader;
        // An empty string from load() only means that loading has begun. The take and its error
        // are looked at after the thread has ended, here within 20 seconds.
        ASSERT_EQ (loader.load (file (name)), "");
        ASSERT_TRUE (loader.waitForThreadToExit (20000));
        EXPECT_EQ (loader.takeError(), "");
        auto reader = formats.open (file (name));
        ASSERT_NE (reader, nullptr);
        ASSERT_NE (loader.take, nullptr);
        EXPECT_EQ (loader.take->sampleRate, reader->sampleRate);
        EXPECT_EQ (loader.take->numChannels, (int) reader->numChannels);
        // Fatal on a mismatch, because the loop below uses the reader's length to index into the
        // take. It then compares each seventh frame.
        ASSERT_EQ (loader.take->frames(), reader->lengthInSamples);
        const auto whole = readAll (*reader);
        int mismatches = 0;
        for (int c = 0; c < loader.take->numChannels; ++c)
            for (int i = 0; i < whole.getNumSamples(); i += 7)
                mismatches += loader.take->sample (c, i) != whole.getSample (c, i);
        EXPECT_EQ (mismatches, 0);
    }
}

TEST_F (MediaReader, MonoFillsBothSidesOfAStereoDestination)
{
    Formats formats;
    auto reader = formats.open (file ("mono.wma"));
    ASSERT_NE (reader, nullptr);
    // Different start values on the two sides: if the reader left either side untouched, the
    // vectors could not be equal. The peak check at the end rules out that both were merely filled
    // with silence.
    std::vector<float> left (4000, 1.0f), right (4000, -1.0f);
    // The interface takes int pointers, but a reader with floating-point data writes floats
    // through them, hence the casts. The call below reads 4000 frames from frame 5000 of the file
    // to the start of the destinations.
    int* destinations[2] = { reinterpret_cast<int*> (left.data()), reinterpret_cast<int*> (right.data()) };
    // The reader's own call, as a caller with more channels than the file has makes it.
    ASSERT_TRUE (reader->readSamples (destinations, 2, 0, 5000, 4000));
    EXPECT_EQ (left, right);
    EXPECT_GT (*std::max_element (left.begin(), left.end()), 0.05f);
}

// What is not a readable file yields no reader and leaves a stream given without deletion to its owner.
TEST_F (MediaReader, RefusesWhatItCannotRead)
{
    const auto garbage = file ("garbage.m4a");
    juce::MemoryBlock noise (20000);
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    juce::Random random (7);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    garbage.replaceWithData (noise.getData(), noise.getSize());
    file ("text.aac").replaceWithText ("This is not audio.\n");
    // A playlist that would send FFmpeg elsewhere: only plain media files are opened.
    file ("playlist.aac")
        .replaceWithText ("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + file ("raw.aac").getFullPathName() +
                          "\n#EXT-X-ENDLIST\n");
    // Cut in half, with the index at the end: no index.
    juce::MemoryBlock whole;
    file ("aac.m4a").loadFileAsData (whole);
    file ("cut.m4a").replaceWithData (whole.getData(), whole.getSize() / 2);
    // A valid MP4 file with a picture but no audio stream.
    ASSERT_EQ (
        ffmpeg ({ "-f", "lavfi", "-i", "testsrc=d=1:s=64x48", "-c:v", "mpeg4", file ("video.mp4").getFullPathName() }),
        0);

    // Rates outside 8 Hz to 768 kHz.
    ASSERT_EQ (
        ffmpeg ({ "-f", "lavfi", "-i", "sine=r=1000000:d=0.1", "-c:a", "alac", file ("fast.m4a").getFullPathName() }),
        0);
    ASSERT_EQ (
        ffmpeg ({ "-f", "lavfi", "-i", "aevalsrc=0:s=4:d=10", "-c:a", "alac", file ("slow.m4a").getFullPathName() }),
        0);

    Formats formats;
    for (const char* name :
         { "garbage.m4a", "text.aac", "playlist.aac", "cut.m4a", "video.mp4", "fast.m4a", "slow.m4a" })
        EXPECT_TRUE (formats.open (file (name)) == nullptr) << name;

    MediaFoundationAudioFormat format;
    // The content is a whole, valid file, so the refusal can only be due to the kind of stream.
    // The stream refers to the block without copying it, and reading its length afterwards shows
    // that it was left alone.
    juce::MemoryInputStream memory (whole, false);
    EXPECT_EQ (format.createReaderFor (&memory, false), nullptr); // only file streams are taken
    EXPECT_EQ (memory.getTotalLength(), (juce::int64) whole.getSize());

    // With false as the second argument a refused stream stays with the caller, so the test may
    // still use it and has to delete it.
    auto* stream = new juce::FileInputStream (garbage);
    EXPECT_EQ (format.createReaderFor (stream, false), nullptr);
    EXPECT_TRUE (stream->openedOk()); // still ours
    delete stream;

    // No stream at all (a file that could not be opened) is no file, for either of our formats.
    EXPECT_EQ (format.createReaderFor (nullptr, true), nullptr);
    OpusAudioFormat opus;
    EXPECT_EQ (opus.createReaderFor (nullptr, true), nullptr);
}

// A file cut short after its index says so when the reading reaches the cut; bytes damaged anywhere give
// a clean failure or a reader that reads, never a crash.
TEST_F (MediaReader, DamagedFilesFailCleanly)
{
    Formats formats;
    // Faststart moves the index to the front. Keeping 60 percent of the bytes then leaves the
    // index whole but loses audio, so the file opens and fails only while reading, unlike cut.m4a,
    // which has no index left to open with.
    const auto faststart = file ("faststart.m4a");
    ASSERT_EQ (ffmpeg ({ "-i", file ("aac.m4a").getFullPathName(), "-c", "copy", "-movflags", "+faststart",
                         faststart.getFullPathName() }),
               0);
    juce::MemoryBlock data;
    faststart.loadFileAsData (data);
    const auto cut = file ("faststart-cut.m4a");
    cut.replaceWithData (data.getData(), data.getSize() * 6 / 10);
    {
        auto reader = formats.open (cut);
        ASSERT_NE (reader, nullptr);
        bool ok = true;
        readAll (*reader, &ok);
        EXPECT_FALSE (ok);
    }

    juce::Random random (11);
    for (const auto& f : fixtures())
    {
        juce::MemoryBlock bytes;
        file (f.name).loadFileAsData (bytes);
        for (int round = 0; round < 4; ++round)
        {
            // Each round damages a fresh copy, so the damage doesn't add up. With the fixed seed
            // the same bytes change on each run.
            juce::MemoryBlock damaged (bytes);
            auto* p = static_cast<juce::uint8*> (damaged.getData());
            for (int k = 0; k < 40; ++k)
                p[random.nextInt ((int) damaged.getSize())] = (juce::uint8) random.nextInt (256);
            const auto target = file (juce::String ("damaged-") + f.name);
            target.replaceWithData (damaged.getData(), damaged.getSize());
            // No reader is a valid outcome here. If there is one, its length and channel count
            // must be plausible, as readAll sizes its buffer from them. The results of the reads
            // go unchecked because failing is allowed. The reader goes out of scope before the
            // next round overwrites the file.
            if (auto reader = formats.open (target))
            {
                EXPECT_GT (reader->lengthInSamples, 0);
                EXPECT_LE (reader->numChannels, 2u);
                readAll (*reader);
                juce::AudioBuffer<float> part (2, 1000);
                reader->read (&part, 0, 1000, reader->lengthInSamples / 2, true, true);
                reader->read (&part, 0, 1000, 0, true, true);
            }
        }
    }
}
