/*
 * Drives the recorder with fake packets and checks what reaches the take, the archive WAV, the
 * meters and the messages. The recorder works on its own thread, so the tests call waitIdle or
 * waitForThreadToExit before they read what the packets did. Seconds turn into frames at 48000 Hz
 * throughout. The last group starves the archive alone, with a tiny disk or a file size limit, and
 * expects the take to go on without it.
 */
#include "RecorderFixture.h"

#include <csignal>
#include <limits>
#include <sys/resource.h>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
// Together with loud, which is about -6 dBFS, this brackets the default threshold: the waiting
// test needs 0.001 to count as quiet and 0.5 as sound.
float quiet (juce::int64, int)
{
    return 0.001f;
} // -60 dBFS
float loud (juce::int64, int)
{
    return 0.5f;
}
float silent (juce::int64, int)
{
    return 0.0f;
}
} // namespace

// Standby fills a ring of up to 10 s without touching the take or the disk; leaveStandby then
// turns the held frames into the start of the recording.
TEST_F (RecorderTest, StandbyHandsTheHeldSecondsToTheRecording)
{
    ASSERT_EQ (startOutput (true, {}, 10.0), "");
    auto& stream = backend.stream();
    EXPECT_EQ (stream.keepAliveStarts, 0); // an idle output may sleep while we only listen
    feeder.feed (3 * 48000, marker, 960);
    ASSERT_TRUE (stream.waitIdle());
    EXPECT_DOUBLE_EQ (recorder.standbySeconds, 3.0);
    EXPECT_EQ (recorder.take->frames(), 0);
    EXPECT_FALSE (recorder.archiveOpened);
    EXPECT_FALSE (archive().getParentDirectory().exists());

    // REC with a request of 10 s gets the 3 s held, then the live blocks.
    recorder.leaveStandby (archive(), {}, 10.0);
    // The feeder goes on at frame 144000, so the held and the live part must join without a gap or
    // an overlap.
    feeder.feed (48000, marker, 960);
    ASSERT_TRUE (stream.waitIdle());
    EXPECT_EQ (stream.keepAliveStarts, 1);
    const auto& take = *recorder.take;
    ASSERT_EQ (take.frames(), 4 * 48000);
    // Frames 143999 and 144000 lie on either side of the join; 191999 is the last of the 4 s.
    for (juce::int64 f : { 0, 1, 143999, 144000, 191999 })
        EXPECT_EQ (markerFrame (take.sample (1, f)), f);
    EXPECT_DOUBLE_EQ (recorder.standbySeconds, 0.0);
    EXPECT_TRUE (recorder.archiveOpened);

    recorder.stop();
    const auto wav = readWav (archive());
    ASSERT_EQ (wav.getNumSamples(), 4 * 48000);
    EXPECT_EQ (markerFrame (wav.getSample (0, 150000)), 150000);
}

// Each case leaves the recording without a lead-in: a request of zero, a negative request, and a
// request for 10 s when the ring has no length.
TEST_F (RecorderTest, NoRequestOrAnEmptyRingHandsNothingOver)
{
    struct Case
    {
        double ring, request;
    };
    for (const auto c : { Case { 10.0, 0.0 }, Case { 10.0, -1.0 }, Case { 0.0, 10.0 } })
    {
        ASSERT_EQ (startOutput (true, {}, c.ring), "");
        feeder.feed (48000);
        ASSERT_TRUE (backend.stream().waitIdle());
        // The number of the first live frame. The feeder counts on through the loop, so it is
        // 48000, then 100800, then 153600; a smaller number in the take would mean that held
        // frames slipped in.
        const auto first = feeder.frame;
        recorder.leaveStandby (archive ("Take " + juce::String (c.ring) + juce::String (c.request) + ".wav"), {},
                               c.request);
        feeder.feed (4800);
        ASSERT_TRUE (backend.stream().waitIdle());
        EXPECT_TRUE (recorder.archiveOpened);
        ASSERT_EQ (recorder.take->frames(), 4800);
        EXPECT_EQ (markerFrame (recorder.take->sample (0, 0)), first);
        recorder.stop();
        EXPECT_EQ (readWav (recorder.archiveInUse()).getNumSamples(), 4800);
    }
}

// While it waits, the recorder holds only the newest part of the signal; the first loud block
// releases that part into the take.
TEST_F (RecorderTest, WaitingForSoundKeepsHalfASecondBeforeIt)
{
    RecSetup setup;
    setup.waitForSound = true;
    // The 0.2 s asked for is raised to 0.5 s, which is 24000 frames.
    setup.leadIn = 0.2; // never less than 0.5 s
    ASSERT_EQ (startOutput (false, setup), "");
    auto& stream = backend.stream();
    feeder.feed (2 * 48000, quiet);
    ASSERT_TRUE (stream.waitIdle());
    EXPECT_TRUE (recorder.waitingForSound);
    EXPECT_EQ (recorder.take->frames(), 0);

    feeder.feed (480, loud);
    ASSERT_TRUE (stream.waitIdle());
    EXPECT_FALSE (recorder.waitingForSound);
    const auto& take = *recorder.take;
    // The loud block counts as part of the half second: 23520 quiet frames and 480 loud ones make
    // 24000. The first loud frame is therefore number 23520.
    ASSERT_EQ (take.frames(), 24000);
    EXPECT_FLOAT_EQ (take.sample (0, 0), 0.001f);
    EXPECT_FLOAT_EQ (take.sample (0, 23519), 0.001f);
    EXPECT_FLOAT_EQ (take.sample (0, 23520), 0.5f);

    // From then on everything is kept, quiet or not.
    feeder.feed (480, quiet);
    ASSERT_TRUE (stream.waitIdle());
    EXPECT_EQ (take.frames(), 24480);
}

// At this threshold even samples of zero are sound, so the wait ends on the first block and the
// silence count that would stop the recording after 1 s never builds up.
TEST_F (RecorderTest, ThresholdOfMinus100CountsEverythingAsSound)
{
    RecSetup setup;
    setup.waitForSound = true;
    setup.thresholdDb = -100.0f;
    setup.stopAfterSilence = 1.0;
    ASSERT_EQ (startOutput (false, setup), "");
    feeder.feed (480, silent);
    ASSERT_TRUE (backend.stream().waitIdle());
    EXPECT_FALSE (recorder.waitingForSound);
    EXPECT_EQ (recorder.take->frames(), 480);
    // Twice the allowed silence, so a recorder that counted zeros as silence would have stopped by
    // now.
    feeder.feed (2 * 48000, silent);
    ASSERT_TRUE (backend.stream().waitIdle());
    EXPECT_TRUE (recorder.isThreadRunning()); // digital silence is sound at -100 dB
    EXPECT_FALSE (recorder.stoppedForSilence);
}

// The silence count matters only after a first loud block, so a recording started early is not
// ended before the music begins.
TEST_F (RecorderTest, StopsAfterSilenceOnlyOnceSoundWasHeard)
{
    RecSetup setup;
    setup.stopAfterSilence = 5.0;
    ASSERT_EQ (startOutput (false, setup), "");
    feeder.feed (6 * 48000, silent); // silence before the first sound never ends it
    ASSERT_TRUE (backend.stream().waitIdle());
    EXPECT_TRUE (recorder.isThreadRunning());

    feeder.feed (48000, loud);
    // Feeds 3 s more than needed. Of the 8 s only 5 belong to the take, which gives 6 + 1 + 5 = 12
    // s.
    feeder.feed (8 * 48000, silent);
    // The recorder ends by itself here, so the test waits for its thread to exit, 5 s at most,
    // instead of calling stop.
    ASSERT_TRUE (recorder.waitForThreadToExit (5000));
    EXPECT_TRUE (recorder.stoppedForSilence);
    // 5 s at 48000 Hz, counted from the end of the loud second.
    EXPECT_EQ (recorder.silenceLength, 240000);
    // It ends on the block that brings the silence to 5 s; the silence stays in the take.
    EXPECT_EQ (recorder.take->frames(), 12 * 48000);
    EXPECT_EQ (recorder.takeError(), "");
    EXPECT_EQ (readWav (archive()).getNumSamples(), 12 * 48000);
}

// Setting standby during a recording pauses it: blocks still reach the meters, but neither the
// take nor the archive.
TEST_F (RecorderTest, PauseMovesTheMetersButKeepsNothing)
{
    ASSERT_EQ (startOutput(), "");
    auto& stream = backend.stream();
    feeder.feed (24000);
    ASSERT_TRUE (stream.waitIdle());
    // Empties the meter, so that the next reading covers the paused blocks alone: 24000 frames
    // rather than 48000.
    recorder.meter.take();

    // Set only once the stream is idle; otherwise blocks fed before the pause could still be
    // waiting and would be dropped.
    recorder.standby = true;
    feeder.feed (24000, loud);
    ASSERT_TRUE (stream.waitIdle());
    EXPECT_EQ (recorder.take->frames(), 24000);
    const auto reading = recorder.meter.take();
    EXPECT_EQ (reading.frames, 24000);
    EXPECT_FLOAT_EQ (reading.peakLeft, 0.5f);
    EXPECT_FLOAT_EQ (reading.rmsRight, 0.5f);

    recorder.standby = false;
    feeder.feed (24000);
    ASSERT_TRUE (stream.waitIdle());
    EXPECT_EQ (recorder.take->frames(), 48000);
    // The take continues without a gap while the feeder has moved on: frames 24000 to 47999 went
    // by during the pause, so take frame 24000 carries number 48000.
    EXPECT_EQ (markerFrame (recorder.take->sample (0, 24000)), 48000);
    recorder.stop();
    EXPECT_EQ (readWav (archive()).getNumSamples(), 48000);
}

TEST_F (RecorderTest, FullTapeKeepsWhatFitsAndSaysSo)
{
    // Must be set before the start, and gives a tape of 48000 frames.
    recorder.takeCapacitySeconds = 1.0;
    ASSERT_EQ (startOutput(), "");
    // 68 packets of 700 make 47600 frames, so only the first 400 frames of the 69th fit. They have
    // to be kept, in the take and in the archive alike.
    feeder.feed (72000, marker, 700); // the capacity falls inside a block
    ASSERT_TRUE (recorder.waitForThreadToExit (5000));
    EXPECT_EQ (recorder.takeError(), "The tape is full: a take can be up to 24 hours long.");
    EXPECT_EQ (recorder.take->frames(), 48000);
    const auto wav = readWav (archive());
    ASSERT_EQ (wav.getNumSamples(), 48000);
    EXPECT_EQ (markerFrame (wav.getSample (0, 47999)), 47999);
}

// Here the take itself runs out of room, unlike in the archive tests below, so the recording has
// to end.
TEST_F (RecorderTest, FullSpoolDiskStopsTheRecordingAndSaysSo)
{
    ScopedTmpfs disk ("1m"); // room for about two blocks of stereo samples
    if (! disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    // Points the take's storage at the small disk, so it must come before the start. Being
    // declared after disk, it is also undone before the disk goes away.
    ScopedEnvironment cache ("XDG_CACHE_HOME", disk.path().getFullPathName());

    ASSERT_EQ (startOutput(), "");
    feeder.feed (10 * 48000, marker, 960);
    ASSERT_TRUE (recorder.waitForThreadToExit (5000));
    EXPECT_EQ (recorder.takeError(), "The tape is full: the disk that holds the take has no room for more.");
    const auto kept = recorder.take->frames();
    EXPECT_GE (kept, Take::blockFrames);
    EXPECT_LT (kept, 10 * 48000);
    // The take grows by whole blocks, so a refused block leaves its length on a block boundary.
    EXPECT_EQ (kept % Take::blockFrames, 0);
    EXPECT_EQ (markerFrame (recorder.take->sample (1, kept - 1)), kept - 1);
    const auto wav = readWav (archive()); // the archive holds what the take holds
    ASSERT_EQ (wav.getNumSamples(), kept);
    EXPECT_EQ (markerFrame (wav.getSample (0, (int) kept - 1)), kept - 1);

    // Nothing is left on the disk, and a take nobody holds gives its room back.
    EXPECT_EQ (disk.path().getChildFile ("Fernwhistle/Spoolbox").getNumberOfChildFiles (juce::File::findFiles), 0);
    // The folder lists no file although the take is still held, so its samples occupy room that no
    // file name shows. Only dropping the take frees it.
    recorder.take.reset();
    auto next = Take::create (48000, 2, 60.0);
    std::vector<float> silence ((size_t) kept);
    const float* channels[2] = { silence.data(), silence.data() };
    // A new take of the same length fits only if the room really came back; append returns how
    // many frames it stored.
    EXPECT_EQ (next->append (channels, (int) kept), kept);
}

// The archive file is created at the start and not at the first block, so each recording finds the
// names of the earlier ones taken and picks the next free number.
TEST_F (RecorderTest, ArchiveNeverReplacesAnEarlierTake)
{
    EXPECT_FALSE (archive().getParentDirectory().exists());
    ASSERT_EQ (startOutput(), "");
    EXPECT_TRUE (archive().existsAsFile()); // its folder was made
    recorder.stop();

    // Two more recordings that start within the same second.
    for (const auto* expected : { "Take 1 (2).wav", "Take 1 (3).wav" })
    {
        ASSERT_EQ (startOutput(), "");
        feeder.feed (480);
        ASSERT_TRUE (backend.stream().waitIdle());
        recorder.stop();
        EXPECT_EQ (recorder.archiveInUse(), archive (expected));
        EXPECT_EQ (readWav (archive (expected)).getNumSamples(), 480);
    }
    EXPECT_EQ (readWav (archive()).getNumSamples(), 0); // the first one is untouched
}

// Lets two outside programs parse the header, since reading the file back with the framework that
// wrote it could hide a shared mistake. A machine without soxi or ffprobe fails this test; it does
// not skip it.
TEST_F (RecorderTest, ArchiveIsAWavThatOtherToolsRead)
{
    ASSERT_EQ (startOutput(), "");
    // A sine of about 500 Hz, half as loud on the right as on the left.
    feeder.feed (48000, [] (juce::int64 f, int c) { return (float) std::sin (f * 0.0654) * (c == 0 ? 0.5f : 0.25f); });
    ASSERT_TRUE (backend.stream().waitIdle());
    recorder.stop();

    juce::String info;
    ASSERT_EQ (runTool ({ "soxi", archive().getFullPathName() }, &info), 0) << info;
    EXPECT_TRUE (info.contains ("Channels       : 2")) << info;
    EXPECT_TRUE (info.contains ("Sample Rate    : 48000")) << info;
    EXPECT_TRUE (info.contains ("48000 samples")) << info;
    EXPECT_TRUE (info.contains ("Floating Point")) << info;

    juce::String streams;
    ASSERT_EQ (
        runTool ({ "ffprobe", "-v", "error", "-show_entries", "stream=codec_name,channels,sample_rate,duration_ts",
                   "-of", "compact", archive().getFullPathName() },
                 &streams),
        0)
        << streams;
    EXPECT_TRUE (streams.contains ("codec_name=pcm_f32le")) << streams;
    // The duration is in units of one sample here, so one second reads 48000.
    EXPECT_TRUE (streams.contains ("sample_rate=48000")) << streams;
    EXPECT_TRUE (streams.contains ("duration_ts=48000")) << streams;
}

TEST_F (RecorderTest, NonFiniteSamplesAreSilenceInTheTakeTheArchiveAndTheMeters)
{
    ASSERT_EQ (startOutput(), "");
    feeder.feed (4800,
                 [] (juce::int64 f, int c)
                 {
                     // Every third frame is bad, with NaN on the left and infinity on the right,
                     // so both kinds are covered in one run.
                     if (f % 3 == 1)
                         return c == 0 ? std::numeric_limits<float>::quiet_NaN()
                                       : std::numeric_limits<float>::infinity();
                     return 0.25f;
                 });
    ASSERT_TRUE (backend.stream().waitIdle());
    const auto levels = recorder.meter.take();
    recorder.stop();

    const auto& take = *recorder.take;
    ASSERT_EQ (take.frames(), 4800);
    const auto wav = readWav (archive());
    ASSERT_EQ (wav.getNumSamples(), 4800);
    for (int c = 0; c < 2; ++c)
        for (int f : { 0, 1, 2, 4, 4798, 4799 })
        {
            const float expected = f % 3 == 1 ? 0.0f : 0.25f;
            EXPECT_EQ (take.sample (c, f), expected) << c << ":" << f;
            EXPECT_EQ (wav.getSample (c, f), expected) << c << ":" << f;
        }
    // A third of the frames count as zero, so the mean square is 0.25² × 2/3 and the RMS about
    // 0.204. One NaN or infinity let through would spoil the whole sum.
    EXPECT_NEAR (levels.rmsLeft, 0.25f * std::sqrt (2.0f / 3.0f), 1e-3f);
    EXPECT_NEAR (levels.rmsRight, 0.25f * std::sqrt (2.0f / 3.0f), 1e-3f);
    EXPECT_EQ (levels.peakLeft, 0.25f);
}

namespace
{
// "mm:ss.t" of a frame count at 48000 Hz, tenths cut off.
juce::String clockOf (int frames)
{
    // A tenth of a second is 4800 frames. 130000 frames give 27 tenths, "00:02.7"; 2880000 give
    // 600 tenths, "01:00.0".
    const int tenths = frames / 4800;
    return juce::String::formatted ("%02d:%02d.%d", tenths / 600, tenths / 10 % 60, tenths % 10);
}

// A small tmpfs on a folder for the object's life; mounted() is false where this may not mount.
class SmallDisk
{
public:
    explicit SmallDisk (const juce::File& folder) : where (folder)
    {
        where.createDirectory();
        // Mounting needs the folder to exist. If it fails, ok stays false and the destructor
        // leaves the folder alone.
        ok = runTool ({ "mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", where.getFullPathName() }) == 0;
    }
    ~SmallDisk()
    {
        // Detaches at once even while files are open. After a failed assertion the recorder may
        // still be writing here, because the disk goes out of scope before TearDown stops it.
        if (ok)
            runTool ({ "umount", "-l", where.getFullPathName() });
    }
    bool mounted() const { return ok; }

private:
    juce::File where;
    bool ok = false;
};

// Files this process writes may grow to 1 MiB only, for the object's life.
class SmallFileLimit
{
public:
    SmallFileLimit()
    {
        // By default the signal ends the process, so it has to be ignored before the limit is
        // lowered.
        previousSignal = std::signal (SIGXFSZ, SIG_IGN); // a write past the limit fails instead
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit small = previous;
        // Lowers the soft limit only. The hard limit stays as it was, so the destructor can raise
        // the soft one again without special rights.
        small.rlim_cur = 1 << 20;
        setrlimit (RLIMIT_FSIZE, &small);
    }
    ~SmallFileLimit()
    {
        // The limit goes back first: with the old signal action restored under the small limit, a
        // late write could end the process.
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousSignal);
    }

private:
    // The limit holds for every file of the process: the take keeps its samples in memory
    // instead of a spool file, which could not grow past it either.
    spoolbox::testing::ScopedEnvironment noSpool { "XDG_CACHE_HOME", juce::String ("/dev/null/no-spool") };
    rlimit previous {};
    void (*previousSignal) (int) = nullptr;
};
} // namespace

// Shares one scenario between the ways an archive can fail: losing the archive costs the copy, not
// the recording.
class ArchiveStopTest : public RecorderTest
{
protected:
    // Records 4 s while the archive can hold less than 3 s of it: the take keeps everything, the
    // archive is a WAV of the frames it got, and the warning names their length at once, and
    // again after STOP.
    void recordPastTheArchive (const juce::String& opening)
    {
        // Keeps the header up to date, so the WAV can be read below while the recorder is still
        // running.
        recorder.archiveFlushMs = 0; // the header follows every pass of the capture loop
        ASSERT_EQ (startOutput(), "");
        // 40 blocks of 0.1 s, each waited for, so that the archive fails partway through a running
        // capture and not in one big write.
        for (int block = 0; block < 40; ++block)
        {
            feeder.feed (4800);
            ASSERT_TRUE (backend.stream().waitIdle());
        }
        EXPECT_TRUE (recorder.isThreadRunning());
        EXPECT_EQ (recorder.take->frames(), 4 * 48000);
        EXPECT_EQ (markerFrame (recorder.take->sample (0, 4 * 48000 - 1)), 4 * 48000 - 1);

        const auto warning = recorder.takeWarning();
        EXPECT_EQ (recorder.takeWarning(), ""); // told once

        const auto wav = readWav (archive());
        const int kept = wav.getNumSamples();
        // A stereo float frame takes 8 bytes, so 1 MiB holds at most 131072 frames, about 2.7 s.
        // The bounds leave room for the header and for writes that fail as a whole.
        EXPECT_GT (kept, 48000);
        EXPECT_LT (kept, 3 * 48000);
        EXPECT_EQ (markerFrame (wav.getSample (1, kept - 1)), kept - 1);
        juce::String samples;
        ASSERT_EQ (runTool ({ "soxi", "-s", archive().getFullPathName() }, &samples), 0) << samples;
        EXPECT_EQ (samples.trim(), juce::String (kept));

        // Built from the length found in the file, so the message has to name what is really
        // there, to the tenth of a second.
        const auto expected = opening + clockOf (kept) + ". Save the take before you quit.";
        EXPECT_EQ (warning, expected);

        feeder.feed (4800); // the recording goes on into the take
        ASSERT_TRUE (backend.stream().waitIdle());
        recorder.stop();
        EXPECT_EQ (recorder.take->frames(), 4 * 48000 + 4800);
        // Reading the warning clears it, yet the error after STOP carries the same text again.
        EXPECT_EQ (recorder.takeError(), expected);
        EXPECT_EQ (readWav (archive()).getNumSamples(), kept);
    }
};

TEST_F (ArchiveStopTest, AFullDiskIsToldAtOnceAndAfterStop)
{
    SmallDisk disk (archive().getParentDirectory());
    if (! disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    recordPastTheArchive ("The disk of the takes folder is full: the archive copy of this take stopped at ");
}

// A write refused by the size limit is not a full disk, so the message must not blame the disk.
TEST_F (ArchiveStopTest, AnyOtherWriteFailureIsToldToo)
{
    SmallFileLimit limit;
    recordPastTheArchive ("The archive copy of this take could not be written past ");
}

TEST_F (ArchiveStopTest, ADiskFullFromTheStartIsToldAtOnce)
{
    SmallDisk disk (archive().getParentDirectory());
    if (! disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // Takes up the whole 1 MiB, so that not even a header fits. The start still succeeds, because
    // the take does not depend on the archive.
    archive ("Filler.wav").replaceWithData (std::vector<char> (1 << 20).data(), 1 << 20);
    ASSERT_EQ (startOutput(), "");
    EXPECT_EQ (recorder.takeWarning(),
               "The disk of the takes folder is full: the archive copy of this take stopped at 00:00.0. Save the "
               "take before you quit.");
    EXPECT_FALSE (archive().exists()); // nothing half-made is left
    feeder.feed (4800);
    ASSERT_TRUE (backend.stream().waitIdle());
    recorder.stop();
    EXPECT_EQ (recorder.take->frames(), 4800);
    EXPECT_TRUE (recorder.takeError().startsWith ("The disk of the takes folder is full"));
}
