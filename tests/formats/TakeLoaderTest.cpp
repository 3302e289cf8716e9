/*
 * Loads real files through TakeLoader and checks the take that results: its channels, rate, length
 * and sound. Tones of a different frequency in each channel let a test hear, by counting zero
 * crossings, which source channel ended up where. The later tests cut, scramble, interrupt or
 * starve a load and expect the sound part to be kept, with a fitting message. Each load goes
 * through load, which can refuse at once, then the loader's thread, and the take and its error are
 * read only once that thread has ended.
 */
#include "formats/TakeLoader.h"

#include "common/Fixtures.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace spoolbox;
using spoolbox::testing::runTool;
using spoolbox::testing::soxTone;
using spoolbox::testing::TempFolder;

namespace
{
// The tests compare this text in full, so it must match the loader's wording to the letter.
const juce::String damagedText = "Part of the file could not be read; Spoolbox kept what it could.";

// Loads the file and waits for the loader thread to end.
juce::String loadAndWait (TakeLoader& loader, const juce::File& file)
{
    // A text returned here is an immediate refusal. Otherwise the work goes on in the thread, and
    // its error is known only when the thread is done.
    const auto started = loader.load (file);
    if (started.isNotEmpty())
        return started;
    // The take must not be examined while the thread may still be adding to it. Twenty seconds is
    // a limit for a stuck load, not an expected time.
    EXPECT_TRUE (loader.waitForThreadToExit (20000));
    return loader.takeError();
}

// The largest magnitude of a channel over the frames from start to end.
float peak (const Take& take, int channel, juce::int64 start, juce::int64 end)
{
    // The end is exclusive, and an empty range gives 0.
    float p = 0.0f;
    for (juce::int64 i = start; i < end; ++i)
        p = std::max (p, std::abs (take.sample (channel, i)));
    return p;
}

// The frequency of a channel, from its zero crossings.
double crossingsFrequency (const Take& take, int channel)
{
    // A sine crosses zero twice a cycle: about 600 crossings in 1.5 s make 600 / 2 / 1.5 = 200 Hz.
    // Silence gives 0.
    int crossings = 0;
    for (juce::int64 i = 1; i < take.frames(); ++i)
        if ((take.sample (channel, i - 1) < 0) != (take.sample (channel, i) < 0))
            ++crossings;
    return crossings / 2.0 / ((double) take.frames() / take.sampleRate);
}
} // namespace

TEST (TakeLoader, PatternsAndLoadableNames)
{
    EXPECT_TRUE (openFilePatterns().startsWith ("*.wav;*.mp3;*.flac;*.aif;*.aiff;*.ogg;*.m4a"));
    // The files needn't exist, since only the name is judged: case is ignored and only the last
    // extension counts, which is why a.wav.bak is refused below.
    for (auto name : { "a.wav", "B.WAV", "c.M4A", "d.Opus", "e.flac", "f.aiff", "g.wma" })
        EXPECT_TRUE (isLoadableFile (juce::File ("/tmp/" + juce::String (name)))) << name;
    for (auto name : { "notes.txt", "wav", "a.wav.bak", "x.spoolbox" })
        EXPECT_FALSE (isLoadableFile (juce::File ("/tmp/" + juce::String (name)))) << name;
}

TEST (TakeLoader, LoadsEachFormatWithItsChannelsRateAndLength)
{
    TempFolder dir;
    TakeLoader loader;

    struct Case
    {
        juce::String name;
        int rate, channels, takeChannels;
    };
    // The last number is what the take should hold: one or two channels stay as they are, and six
    // are reduced to two.
    const Case cases[] = {
        { "mono.wav", 44100, 1, 1 }, { "stereo.flac", 48000, 2, 2 }, { "stereo.aiff", 32000, 2, 2 },
        { "mono.ogg", 44100, 1, 1 }, { "six.wav", 48000, 6, 2 },     { "five.flac", 48000, 6, 2 },
    };
    for (const auto& c : cases)
    {
        auto file = soxTone (dir.file (c.name), c.rate, c.channels, 1.5);
        EXPECT_EQ (loadAndWait (loader, file), "") << c.name;
        ASSERT_NE (loader.take, nullptr);
        EXPECT_EQ (loader.take->numChannels, c.takeChannels) << c.name;
        EXPECT_EQ (loader.take->sampleRate, c.rate) << c.name;
        // The exact length is checked for the other formats only, for example 1.5 * 48000 = 72000
        // frames.
        if (! c.name.endsWith (".ogg"))
        {
            EXPECT_EQ (loader.take->frames(), (juce::int64) (1.5 * c.rate)) << c.name;
        }
        EXPECT_NEAR (crossingsFrequency (*loader.take, 0), 200.0, 3.0) << c.name;
        if (c.takeChannels == 2)
        {
            EXPECT_NEAR (crossingsFrequency (*loader.take, 1), 300.0, 3.0) << c.name; // front right, not centre
        }
    }
}

TEST (TakeLoader, MultichannelOggAndOpusMapToFrontLeftAndRight)
{
    TempFolder dir;
    TakeLoader loader;
    // A 5.1 WAV in WAVE order (FL FR FC LFE BL BR) at 200, 300, 400, ... Hz, encoded by ffmpeg
    // into Vorbis and Opus, which store it in Vorbis order.
    auto wav = soxTone (dir.file ("six.wav"), 48000, 6, 2.0);
    // Vorbis order puts the centre second, as FL FC FR. Taking the first two channels as they come
    // would give 400 Hz on the right instead of 300.
    for (auto [name, codec] : { std::pair { "six.ogg", "libvorbis" }, { "six.opus", "libopus" } })
    {
        auto out = dir.file (name);
        ASSERT_EQ (runTool ({ "ffmpeg", "-v", "error", "-y", "-i", wav.getFullPathName(), "-c:a", codec, "-b:a", "256k",
                              "-af", "channelmap=channel_layout=5.1", out.getFullPathName() }),
                   0);
        ASSERT_EQ (loadAndWait (loader, out), "") << name;
        EXPECT_EQ (loader.take->numChannels, 2);
        EXPECT_NEAR (crossingsFrequency (*loader.take, 0), 200.0, 5.0) << name;
        EXPECT_NEAR (crossingsFrequency (*loader.take, 1), 300.0, 5.0) << name;
    }
}

TEST (TakeLoader, OpusIsAt48kWithExactLengthAndTags)
{
    TempFolder dir;
    // The source rate differs from Opus's 48000 Hz on purpose, so the length has to be counted at
    // the decoded rate: 2 s make 96000 frames.
    auto wav = soxTone (dir.file ("in.wav"), 44100, 2, 2.0, { "-b", "16" });
    auto opus = dir.file ("song.Opus");
    ASSERT_EQ (runTool ({ "opusenc", "--quiet", "--title", "Title", "--artist", "Artist", "--comment", "TRACKNUMBER=3",
                          wav.getFullPathName(), opus.getFullPathName() }),
               0);
    TakeLoader loader;
    ASSERT_EQ (loadAndWait (loader, opus), "");
    EXPECT_EQ (loader.take->sampleRate, 48000.0);
    EXPECT_EQ (loader.take->frames(), 96000); // 2 s exactly, pre-skip removed
    EXPECT_NEAR (crossingsFrequency (*loader.take, 1), 300.0, 3.0);

    juce::AudioFormatManager formats;
    // The take itself isn't asked for tags. A second reader, from the same set of formats, shows
    // that Opus comments arrive under the id3 keys.
    registerReadFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (opus));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->metadataValues["id3title"], "Title");
    EXPECT_EQ (reader->metadataValues["id3artist"], "Artist");
    EXPECT_EQ (reader->metadataValues["id3trackNumber"], "3");
}

TEST (TakeLoader, RefusalsAndEmptyFiles)
{
    TempFolder dir;
    TakeLoader loader;
    // The name passes as loadable, so the refusal has to come from the content.
    auto text = dir.file ("notes.wav");
    text.replaceWithText ("just words");
    EXPECT_EQ (loader.load (text),
               "Spoolbox can't read notes.wav - it opens WAV, MP3, FLAC, AIFF, Ogg, M4A / AAC and WMA files.");

    auto empty = dir.file ("empty.wav");
    {
        // The writer gets no samples. Its scope must close before the load, because destroying it
        // completes and closes the file.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (empty), 48000, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
    }
    EXPECT_EQ (loader.load (empty), "empty.wav holds no audio.");

    // A WAV header that claims an absurd rate is refused before a take is sized for it.
    juce::MemoryOutputStream header;
    const int rate = 1000000000;
    // The true figure, 1000000000 * 4, doesn't fit in a signed int, so the largest int stands in
    // its place.
    const int bytesPerSecond = 0x7fffffff;
    header.write ("RIFF", 4);
    // The 36 bytes are the WAVE mark (4), the format chunk (8 + 16) and the head of the data chunk
    // (8); the other 8 are the samples, two stereo frames of 16 bits.
    header.writeInt (36 + 8);
    header.write ("WAVEfmt ", 8);
    header.writeInt (16);
    header.writeShort (1);
    header.writeShort (2);
    header.writeInt (rate);
    header.writeInt (bytesPerSecond);
    header.writeShort (4);
    header.writeShort (16);
    header.write ("data", 4);
    header.writeInt (8);
    header.writeInt64 (0);
    auto fast = dir.file ("fast.wav");
    fast.replaceWithData (header.getData(), header.getDataSize());
    EXPECT_TRUE (loader.load (fast).contains ("outside 8 to 768000 Hz"));
}

TEST (TakeLoader, DamagedFilesKeepWhatWasRead)
{
    TempFolder dir;
    TakeLoader loader;

    // A WAV file cut off in the middle of its data chunk.
    auto wav = soxTone (dir.file ("cut.wav"), 48000, 2, 10.0, { "-b", "16" });
    juce::MemoryBlock data;
    wav.loadFileAsData (data);
    // A frame is two channels of 2 bytes, so 3 s are 576000 bytes and the cut falls exactly
    // between frames. That allows an exact frame count below.
    const size_t keep = 44 + 48000 * 4 * 3; // header + 3 s
    auto cut = dir.file ("cut-off.wav");
    cut.replaceWithData (data.getData(), keep);
    EXPECT_EQ (loadAndWait (loader, cut), damagedText);
    EXPECT_EQ (loader.take->frames(), 3 * 48000);

    // A FLAC file cut off after a third of its bytes.
    auto flac = soxTone (dir.file ("whole.flac"), 48000, 2, 20.0);
    data.reset();
    flac.loadFileAsData (data); // appends
    auto cutFlac = dir.file ("cut-off.flac");
    cutFlac.replaceWithData (data.getData(), data.getSize() / 3);
    EXPECT_EQ (loadAndWait (loader, cutFlac), damagedText);
    // A third of 20 s is a little under 7 s, but compressed bytes don't map evenly to time, so the
    // bounds are wide.
    EXPECT_GT (loader.take->frames(), 48000 * 3);
    EXPECT_LT (loader.take->frames(), 48000 * 12);
    // The last 480 frames are 10 ms, two full cycles of the 200 Hz tone, so a tail of added
    // silence would bring the peak down.
    EXPECT_GT (peak (*loader.take, 0, loader.take->frames() - 480, loader.take->frames()), 0.5f); // no silence added
}

// Whole FLAC files load whole. Digital silence packs into a few bytes a frame, so libFLAC has read
// to the end of the first two long before it has decoded their last frames; the third, written to
// a pipe, gives no length in its stream info.
TEST (TakeLoader, WholeFlacFilesLoadWhole)
{
    TempFolder dir;
    TakeLoader loader;
    struct Case
    {
        juce::String name, command; // the command writes OUT
        double toneSeconds;
    };
    const Case cases[] = {
        { "silent.flac", "sox -D -n -r 44100 -c 2 OUT trim 0 30", 0.0 },
        { "tone-then-silence.flac", "sox -D -n -r 44100 -c 2 OUT synth 20 sine 200 pad 0 10", 20.0 },
        { "streamed.flac",
          "sox -D -n -r 44100 -c 2 -b 16 -t raw - synth 30 sine 200 | flac --silent --force-raw-format --endian=little "
          "--sign=signed --channels=2 --bps=16 --sample-rate=44100 -c - > OUT",
          30.0 },
    };
    const int rate = 44100;
    for (const auto& c : cases)
    {
        auto file = dir.file (c.name);
        // The quotes keep the shell from splitting the path.
        const auto command = c.command.replace ("OUT", "'" + file.getFullPathName() + "'");
        ASSERT_EQ (runTool ({ "sh", "-c", command }), 0) << command;
        // The file is verified by flac first, so a failure further down points to the loader and
        // not to the tools.
        ASSERT_EQ (runTool ({ "flac", "--test", "--silent", file.getFullPathName() }), 0) << c.name;

        EXPECT_EQ (loadAndWait (loader, file), "") << c.name;
        ASSERT_EQ (loader.take->frames(), 30 * rate) << c.name;
        // For the second case this is 20 * 44100 = 882000; the silent file gives 0 and skips the
        // tone check.
        const auto toneEnd = (juce::int64) (c.toneSeconds * rate);
        if (toneEnd > 0)
        {
            EXPECT_GT (peak (*loader.take, 0, 0, toneEnd), 0.5f) << c.name;
        }
        // sox's tone rings out for a few milliseconds past its end.
        EXPECT_EQ (peak (*loader.take, 0, toneEnd + rate / 10, 30 * rate), 0.0f) << c.name;
    }
    juce::String total;
    // A total of 0 in the stream info means unknown. This confirms that the third file really puts
    // the loader in that situation.
    ASSERT_EQ (runTool ({ "metaflac", "--show-total-samples", dir.file ("streamed.flac").getFullPathName() }, &total),
               0);
    EXPECT_EQ (total.trim(), "0");
}

// Bytes scrambled in the middle of a stream stop its decoding there: the loader keeps the sound
// start, to its last frame, and says the file is damaged.
TEST (TakeLoader, DamagedStreamsKeepTheirSoundStart)
{
    TempFolder dir;
    TakeLoader loader;
    auto wav = soxTone (dir.file ("tone.wav"), 48000, 2, 30.0);
    for (auto [name, codec] :
         { std::pair { "damaged.ogg", "libvorbis" }, { "damaged.opus", "libopus" }, { "damaged.flac", "flac" } })
    {
        auto file = dir.file (name);
        ASSERT_EQ (runTool ({ "ffmpeg", "-v", "error", "-y", "-i", wav.getFullPathName(), "-c:a", codec,
                              file.getFullPathName() }),
                   0);
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        // The fixed seed gives the same scrambled bytes in each run.
        juce::Random random (5);
        auto* bytes = static_cast<juce::uint8*> (data.getData());
        // The damage starts at half of the file's bytes, long after the headers, so the stream
        // still opens and decodes up to that point.
        for (size_t i = data.getSize() / 2, end = i + 4000; i < end; ++i)
            bytes[i] = (juce::uint8) random.nextInt (256);
        file.replaceWithData (data.getData(), data.getSize());

        EXPECT_EQ (loadAndWait (loader, file), damagedText) << name;
        const auto frames = loader.take->frames();
        // Half of 30 s is 15 s, or 720000 frames. The limits of 12 and 16 s allow for an uneven
        // spread of bytes over time, yet rule out a loader that gives up early or pads to the full
        // length.
        EXPECT_GT (frames, 48000 * 12) << name;
        EXPECT_LT (frames, 48000 * 16) << name;
        EXPECT_GT (peak (*loader.take, 1, frames - 480, frames), 0.5f) << name; // no silence at the end
    }
}

TEST (TakeLoader, StopKeepsWholeBlocks)
{
    TempFolder dir;
    // Two minutes of sound should keep the loader busy well past the short sleep below, so that
    // stop interrupts it.
    auto file = soxTone (dir.file ("long.flac"), 48000, 2, 120.0);
    TakeLoader loader;
    ASSERT_EQ (loader.load (file), "");
    juce::Thread::sleep (20);
    loader.stop();
    // Stopping on request isn't an error, so no message may be left behind.
    EXPECT_EQ (loader.takeError(), "");
    // A load stopped before its first block was finished has 0 frames, which passes the check for
    // whole blocks too.
    const auto frames = loader.take->frames();
    EXPECT_TRUE (frames % 65536 == 0 || frames == 120 * 48000) << frames;
    EXPECT_LT (frames, 120 * 48000);
}

TEST (TakeLoader, AFileLargerThanTheSpoolDiskKeepsWhatFitsAndSaysSo)
{
    // Declared first, the disk is destroyed last, after the loader and the changed environment.
    spoolbox::testing::ScopedTmpfs disk ("1m"); // room for about two blocks of stereo samples
    if (! disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    // This moves the storage for takes onto the small disk, so it has to be set before the loader
    // starts its work.
    spoolbox::testing::ScopedEnvironment cache ("XDG_CACHE_HOME", disk.path().getFullPathName());

    TempFolder dir;
    const auto wav = dir.file ("long.wav");
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (wav), 48000, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // Ten seconds are 480000 stereo frames. Even at two bytes a sample they need 1920000
        // bytes, far more than the 1048576 on the disk.
        juce::AudioBuffer<float> tone (2, 48000 * 10);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f * std::sin ((float) i * 0.03f)), tone.setSample (1, i, 0.25f);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }
    TakeLoader loader;
    EXPECT_EQ (loadAndWait (loader, wav),
               "The disk that holds the takes has no room for the whole file; Spoolbox kept what it could.");
    // Running out of room must still leave a take to look at, made of at least one block and only
    // of whole ones.
    ASSERT_NE (loader.take, nullptr);
    EXPECT_GE (loader.take->frames(), Take::blockFrames);
    EXPECT_LT (loader.take->frames(), 48000 * 10);
    EXPECT_EQ (loader.take->frames() % Take::blockFrames, 0);
}
