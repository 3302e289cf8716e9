/*
 * Drives a loopback recorder against a fake sound server and checks the take, the archive WAV, the
 * skip count and the error messages. A test sets the fake's format or failure before it starts the
 * recorder. Packets then come from the feeder or are pushed by hand, and waitIdle lets the
 * recording side catch up before the take is read. Time is simulated: packets carry their own
 * position, so moving the feeder's position makes a gap or an overlap. Whole outputs are recorded
 * as they come, while a single program's packets are placed by their time.
 */
#include "RecorderFixture.h"
#include "common/RecordSources.h"

using namespace spoolbox;
using namespace spoolbox::testing;

TEST_F (RecorderTest, StartFailuresNameWhatAndWhy)
{
    // A first recording names its output; a later failing start must not reuse that name.
    ASSERT_EQ (startOutput(), "");
    EXPECT_EQ (recorder.sourceName, "Fake Output A");
    recorder.stop();

    // A case pairs one spoiled condition with the full message it must give. Failures before the
    // output is known speak of "the output"; later ones carry its name, so a stale "Fake Output A"
    // from the recording above would show in the first two cases.
    struct Case
    {
        const char* expected;
        std::function<void()> prepare;
        RecordSource source;
    };
    // The kind is a parameter so that the same program can be asked for as kindEverything too.
    // That message must say "what the PC plays" and not "No Such".
    auto program = [] (int kind)
    {
        RecordSource s;
        s.kind = kind;
        s.program = "nosuch";
        s.programName = "No Such";
        return s;
    };
    const Case cases[] = {
        { "Spoolbox can't listen to the output: the output was not found (the output was not found).", [] {},
          outputSource ("gone") },
        { "Spoolbox can't listen to the output: the sound server is not available (the sound server is not running).",
          [this] { backend.connectFailure.kind = CaptureError::serverNotRunning; }, outputSource ("fake_a") },
        { "Spoolbox can't listen to Fake Output A: its format is one Spoolbox does not know.",
          [this] { backend.outputFormat = pcmFormat (2, 48000, 8); }, outputSource ("fake_a") },
        { "Spoolbox can't listen to Fake Output A: the output could not be opened (sound server error 17: Not "
          "supported).",
          [this] {
              // An error of kind other has no wording of its own, so its number and text must both
              // reach the message: 17 and "Not supported" become "sound server error 17: Not
              // supported".
              backend.openFailure = { CaptureError::other, 17, "Not supported" };
          },
          outputSource ("") },
        { "Spoolbox can't listen to Fake Output A: listening would not start (another program has the output to "
          "itself).",
          [this] { configureStream = [] (FakeStream& s) { s.startFailure.kind = CaptureError::deviceInUse; }; },
          outputSource ("fake_a") },
        { "Spoolbox can't listen to No Such: No Such is not running.", [] {}, program (RecordSource::kindProgram) },
        { "Spoolbox can't listen to what the PC plays: recording one program needs a sound server that can capture "
          "one program's streams.",
          [this] { backend.programCapture = false; }, program (RecordSource::kindEverything) },
    };
    for (const auto& c : cases)
    {
        // These knobs outlive a case, so they go back to working values before prepare spoils one
        // of them. Reset after prepare, the failure under test would be wiped out.
        backend.connectFailure = {};
        backend.openFailure = {};
        backend.outputFormat = floatFormat (2, 48000);
        backend.programCapture = true;
        configureStream = nullptr;
        c.prepare();
        EXPECT_EQ (recorder.start (c.source, archive(), false, {}, 0.0), c.expected);
        // A failed start must leave nothing behind: no running thread and no half-made take.
        EXPECT_FALSE (recorder.isThreadRunning());
        EXPECT_EQ (recorder.take, nullptr);
    }
}

TEST_F (RecorderTest, RecordsAnOutputIntoTheTakeAndTheArchive)
{
    backend.outputFormat = pcmFormat (2, 44100, 16);
    feeder.rate = 44100;
    ASSERT_EQ (startOutput(), "");
    ASSERT_NE (recorder.take, nullptr);
    EXPECT_EQ (recorder.take->sampleRate, 44100);
    EXPECT_EQ (recorder.take->numChannels, 2);
    EXPECT_TRUE (recorder.archiveOpened);

    // 16-bit samples: left counts up, right is the negated left.
    auto& stream = backend.stream();
    // 20 packets of 441 frames make 8820 frames. A frame is 4 bytes, two for the left sample and
    // two for the right.
    for (int p = 0; p < 20; ++p)
    {
        FakePacket packet;
        packet.frames = 441;
        packet.bytes.resize (441 * 4);
        for (int i = 0; i < 441; ++i)
        {
            // The modulo keeps the counter inside the 16-bit range, so its negation fits as well.
            const auto v = (juce::int16) ((p * 441 + i) % 30000);
            const auto w = (juce::int16) -v;
            std::memcpy (packet.bytes.data() + i * 4, &v, 2);
            std::memcpy (packet.bytes.data() + i * 4 + 2, &w, 2);
        }
        stream.push (packet);
    }
    ASSERT_TRUE (stream.waitIdle());
    recorder.stop();

    const auto& take = *recorder.take;
    ASSERT_EQ (take.frames(), 8820);
    // These are the first two frames, the last one, and 4410, which is the first frame of packet
    // 10. A sample is the integer divided by 32768, so frame 4410 reads about 0.1346 on the left.
    for (juce::int64 f : { 0, 1, 4410, 8819 })
    {
        EXPECT_FLOAT_EQ (take.sample (0, f), (float) (f % 30000) / 32768.0f);
        EXPECT_FLOAT_EQ (take.sample (1, f), -(float) (f % 30000) / 32768.0f);
    }

    double rate = 0;
    const auto wav = readWav (recorder.archiveInUse(), &rate);
    EXPECT_EQ (recorder.archiveInUse(), archive());
    EXPECT_EQ (rate, 44100);
    ASSERT_EQ (wav.getNumSamples(), 8820);
    ASSERT_EQ (wav.getNumChannels(), 2);
    // 97 shares no factor with the packet length of 441, so the checked frames fall at changing
    // places within the packets. The comparison is exact: the archive must hold the very values of
    // the take.
    for (int f = 0; f < 8820; f += 97)
    {
        EXPECT_EQ (wav.getSample (0, f), take.sample (0, f));
        EXPECT_EQ (wav.getSample (1, f), take.sample (1, f));
    }
}

TEST_F (RecorderTest, MonoOutputGivesOneChannelTake)
{
    backend.outputFormat = floatFormat (1, 48000);
    // The feeder's channel count has to agree with the backend's format, or the packet bytes would
    // not match the frames they claim.
    feeder.channels = 1;
    ASSERT_EQ (startOutput(), "");
    EXPECT_EQ (recorder.take->numChannels, 1);
    feeder.feed (4800);
    ASSERT_TRUE (backend.stream().waitIdle());
    recorder.stop();
    EXPECT_EQ (recorder.take->frames(), 4800);
    // markerFrame turns a sample back into the number of the frame it was made from, so this shows
    // that the last frame is in its place.
    EXPECT_EQ (markerFrame (recorder.take->sample (0, 4799)), 4799);
    EXPECT_EQ (readWav (archive()).getNumChannels(), 1);
}

// Records one program instead of a whole output. The program is put on the backend's running list
// before the start, since a program that is not running is refused.
class ProcessCaptureTest : public RecorderTest
{
protected:
    juce::String startProgram (const RecSetup& setup = {})
    {
        RecordSource source;
        source.kind = RecordSource::kindProgram;
        source.program = "player";
        source.programName = "Player";
        backend.runningPrograms.add ("player");
        return recorder.start (source, archive(), false, setup, 0.0);
    }
};

// The feeder counts time in position and sound in frame. The steps below move the position alone,
// so the marker in a sample tells which frame survived, wherever it landed in the take.
TEST_F (ProcessCaptureTest, LatePacketsFillSilenceAndEarlyOnesLoseTheirHead)
{
    ASSERT_EQ (startProgram(), "");
    EXPECT_EQ (backend.lastProgram, "player");
    EXPECT_EQ (recorder.sourceName, "Player");
    auto& stream = backend.stream();
    const double rate = 48000;

    // A discontinuity on the very first packet is no skip.
    auto first = floatPacket (2, 480, feeder.position, marker, 0);
    first.discontinuity = true;
    stream.push (first);
    // The first packet was built by hand, so the feeder is moved past it by hand. Otherwise its
    // next packet would repeat the same time and markers.
    feeder.position += unitsOf (480, rate);
    feeder.frame = 480;
    feeder.feed (4800);
    ASSERT_TRUE (stream.waitIdle());
    EXPECT_EQ (recorder.take->frames(), 5280);
    EXPECT_EQ (recorder.skips, 0);

    // 20 ms late: 960 frames of silence first, one skip.
    feeder.position += unitsOf (960, rate);
    feeder.feed (480);
    ASSERT_TRUE (stream.waitIdle());
    EXPECT_EQ (recorder.take->frames(), 5280 + 960 + 480);
    EXPECT_EQ (recorder.skips, 1);
    EXPECT_EQ (recorder.take->sample (0, 5280 + 959), 0.0f);
    // The silence used up no markers, so the sound after it goes on with frame 5280 although it
    // sits at 6240 in the take.
    EXPECT_EQ (markerFrame (recorder.take->sample (0, 5280 + 960)), 5280);

    // 2 ms late is within the 3 ms tolerance.
    feeder.position += unitsOf (96, rate);
    feeder.feed (480);
    ASSERT_TRUE (stream.waitIdle());
    // 6720 + 480 = 7200, so the 96 missing frames are not filled in.
    EXPECT_EQ (recorder.take->frames(), 7200);

    // 5 ms early: the first 240 frames overlap what was recorded and go.
    feeder.position -= unitsOf (240, rate);
    feeder.feed (480);
    ASSERT_TRUE (stream.waitIdle());
    EXPECT_EQ (recorder.take->frames(), 7200 + 240);
    // Exactly 240 frames go, although the packet before came 96 frames late. The expected time
    // therefore follows the end of the last packet, not the length of the take; by length only 240
    // - 96 = 144 frames would overlap.
    EXPECT_EQ (markerFrame (recorder.take->sample (0, 7200)), 6240 + 240);

    // A packet whose time is unreliable is taken whole.
    auto wild = floatPacket (2, 480, feeder.position + unitsOf (48000, rate), marker, 50000);
    wild.timestampError = true;
    stream.push (wild);
    ASSERT_TRUE (stream.waitIdle());
    EXPECT_EQ (recorder.take->frames(), 7440 + 480);

    // A later discontinuity counts.
    auto lost = floatPacket (2, 480, feeder.position, marker, 60000);
    lost.discontinuity = true;
    stream.push (lost);
    ASSERT_TRUE (stream.waitIdle());
    EXPECT_EQ (recorder.skips, 2);
}

TEST_F (ProcessCaptureTest, SilentProgramIsRecordedAsSilenceFiftyMillisecondsBehind)
{
    ASSERT_EQ (startProgram(), "");
    auto& stream = backend.stream();
    ASSERT_TRUE (stream.waitIdle());
    // With no packet and the clock not moved on, nothing may be written yet.
    EXPECT_EQ (recorder.take->frames(), 0);

    // Ten seconds without a packet.
    backend.clock = feeder.position + 10 * unitsPerSecond;
    ASSERT_TRUE (stream.waitIdle());
    // 10 s less the 50 ms held back is 9.95 s, or 477600 frames; one frame is allowed for
    // rounding.
    EXPECT_NEAR ((double) recorder.take->frames(), 9.95 * 48000, 1.0);
    EXPECT_EQ (recorder.take->minMax (0, 0, recorder.take->frames()), std::make_pair (0.0f, 0.0f));

    // The program plays again: the 50 ms are silence, but nothing was skipped.
    feeder.position = backend.clock;
    feeder.feed (480);
    ASSERT_TRUE (stream.waitIdle());
    // The held-back 2400 frames are filled up to the packet's time, then its 480 frames follow:
    // 480480 in all.
    EXPECT_NEAR ((double) recorder.take->frames(), 10.0 * 48000 + 480, 1.0);
    EXPECT_EQ (recorder.skips, 0);
}

TEST_F (RecorderTest, DeviceLoopbackWithItsKeepAliveIsNotTimed)
{
    ASSERT_EQ (startOutput(), "");
    auto& stream = backend.stream();
    EXPECT_EQ (stream.keepAliveStarts, 1);
    feeder.feed (480);
    // Placed by time, this gap would become 48000 frames of silence. The take must hold just the
    // two packets, 960 frames.
    feeder.position += unitsPerSecond; // a second late: the device's stream never pauses
    feeder.feed (480);
    ASSERT_TRUE (stream.waitIdle());
    EXPECT_EQ (recorder.take->frames(), 960);
    EXPECT_EQ (recorder.skips, 0);
}

TEST_F (RecorderTest, FullLevelRaisesATurnedDownOutputAndRampsToChanges)
{
    configureStream = [] (FakeStream& s) { s.levelDb = -12.0f; };
    ASSERT_EQ (startOutput(), "");
    auto& stream = backend.stream();
    // The gain that undoes -12 dB is 10^(12/20), about 3.98, so a sample of 0.1 is recorded as
    // about 0.398.
    const float raised = std::pow (10.0f, 12.0f / 20.0f);
    feeder.feed (480, [] (juce::int64, int) { return 0.1f; });
    ASSERT_TRUE (stream.waitIdle());
    EXPECT_FLOAT_EQ (recorder.fullLevelGainDb, 12.0f);
    EXPECT_NEAR (recorder.take->sample (0, 479), 0.1f * raised, 1e-6);
    const auto volume = recorder.outputVolume();
    EXPECT_TRUE (volume.known);
    EXPECT_FLOAT_EQ (volume.levelDb, -12.0f);

    // Turned up to 0 dB: the next packet fades from the old gain to unity.
    stream.levelDb = 0.0f;
    // The wait comes before the feed so that the recorder can notice the new level ahead of the
    // packet that is to fade.
    ASSERT_TRUE (stream.waitIdle());
    feeder.feed (480, [] (juce::int64, int) { return 0.1f; });
    ASSERT_TRUE (stream.waitIdle());
    // The fade spans the packet's 480 frames and its first frame has already moved one step: 3.981
    // - 2.981 / 480 is about 3.975. The last frame, 959, is at unity.
    EXPECT_NEAR (recorder.take->sample (0, 480), 0.1f * (raised + (1.0f - raised) / 480), 1e-6);
    EXPECT_FLOAT_EQ (recorder.take->sample (0, 959), 0.1f);
    EXPECT_FLOAT_EQ (recorder.fullLevelGainDb, 0.0f);

    // FULL LEVEL off leaves a turned-down output as it is.
    recorder.restoreFullLevel = false;
    stream.levelDb = -20.0f;
    ASSERT_TRUE (stream.waitIdle());
    feeder.feed (480, [] (juce::int64, int) { return 0.1f; });
    ASSERT_TRUE (stream.waitIdle());
    // With the restoring still on, -20 dB would ask for a gain of 10 and this sample would read
    // 1.0.
    EXPECT_FLOAT_EQ (recorder.take->sample (0, 1439), 0.1f);
}

TEST_F (RecorderTest, CaptureErrorEndsTheRecordingAndKeepsWhatCame)
{
    ASSERT_EQ (startOutput(), "");
    auto& stream = backend.stream();
    feeder.feed (4800);
    ASSERT_TRUE (stream.waitIdle());
    stream.fail (CaptureError::deviceChanged);
    // The thread has to end by itself, as stop is not called here. Only then are the take and the
    // archive read.
    ASSERT_TRUE (recorder.waitForThreadToExit (5000));
    EXPECT_EQ (recorder.takeError(), "Recording stopped: the output was unplugged or changed.");
    // takeError hands the message over once, and a second call finds it empty.
    EXPECT_EQ (recorder.takeError(), "");
    EXPECT_EQ (recorder.take->frames(), 4800);
    EXPECT_EQ (readWav (archive()).getNumSamples(), 4800);
}

TEST_F (ProcessCaptureTest, TheWaitForTheFirstPacketIsSilenceNotASkip)
{
    ASSERT_EQ (startProgram(), "");
    auto& stream = backend.stream();
    ASSERT_TRUE (stream.waitIdle());
    // 60 ms at 48 kHz is 2880 frames. The same gap after a first packet would count as a skip, but
    // here it is only the program not having played yet.
    feeder.position += unitsOf (2880, 48000); // it begins to play 60 ms after REC
    feeder.feed (480);
    ASSERT_TRUE (stream.waitIdle());
    EXPECT_EQ (recorder.take->frames(), 2880 + 480);
    EXPECT_EQ (markerFrame (recorder.take->sample (0, 2880)), 0);
    EXPECT_EQ (recorder.skips, 0);
}

TEST_F (RecorderTest, SurroundOutputOfPacked24BitSamplesFoldsToStereo)
{
    // 5.1 in 24-bit containers: front left, front right, centre, low frequency, back left, back right.
    WaveFormat w;
    w.formatTag = WaveFormat::tagExtensible;
    w.extensionSize = 22;
    w.subFormatTag = WaveFormat::tagPcm;
    // 0x3F has six bits set, one for each of the six channels.
    w.channelMask = 0x3F;
    w.channels = 6;
    w.sampleRate = 48000;
    w.bitsPerSample = 24;
    backend.outputFormat = w;
    ASSERT_EQ (startOutput(), "");
    EXPECT_EQ (recorder.take->numChannels, 2);

    // The low-frequency channel is close to full scale on purpose: if it leaked into the
    // fold-down, the result would be off by far more than the tolerance.
    const int values[6] = { 0x100000, -0x200000, 0x080000, 0x7FFFFF, 0x040000, 0x020000 };
    FakePacket packet;
    packet.frames = 480;
    // Samples are packed as three bytes, lowest first, with no padding. The shift keeps the sign,
    // so -0x200000 goes out as 00 00 E0.
    for (int i = 0; i < packet.frames; ++i)
        for (int v : values)
            for (int b = 0; b < 3; ++b)
                packet.bytes.push_back ((char) ((v >> (8 * b)) & 0xFF));
    backend.stream().push (packet);
    ASSERT_TRUE (backend.stream().waitIdle());

    auto s = [&] (int c) { return (float) values[c] / 8388608.0f; };
    const float c3 = 0.70710677f;
    // Left is 0.125 + 0.7071 * 0.0625 + 0.7071 * 0.03125, about 0.191: the centre goes to both
    // sides at -3 dB, and each back channel to its own side only.
    EXPECT_NEAR (recorder.take->sample (0, 100), s (0) + c3 * s (2) + c3 * s (4), 1e-6);
    EXPECT_NEAR (recorder.take->sample (1, 100), s (1) + c3 * s (2) + c3 * s (5), 1e-6);
}
