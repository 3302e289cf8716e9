// Recording from an input device, through a fake device type that the test drives.

#include "FakeInput.h"
#include "RecorderFixture.h"
#include "common/RecordSources.h"

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
// Channel c of frame i carries (c + 1) * 0.1 + i / 2^24, so each sample names its channel and frame.
std::vector<std::vector<float>> markedChannels (int channels, int frames)
{
    // Channel 1, frame 3 carries 0.25 + 3 / 2^24. For up to four channels of the lengths used here
    // the values are exact in a float and the channels do not overlap, so the tests can compare
    // with equality.
    std::vector<std::vector<float>> v ((size_t) channels, std::vector<float> ((size_t) frames));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            v[(size_t) c][(size_t) i] = (float) (c + 1) * 0.125f + (float) i / 16777216.0f;
    return v;
}

// Gives each test two devices and a recorder that reaches them through FakeInputType. The recorder
// is declared last, so it is destroyed before the backend it refers to.
class InputRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeInputSpec mic;
        mic.name = "USB Mic";
        mic.channels = { "Mono" };
        FakeInputSpec interface;
        interface.name = "Four In";
        interface.channels = { "In 1", "In 2", "In 3", "In 4" };
        interface.currentRate = 44100.0;
        interface.rates = { 44100.0, 48000.0, 96000.0 };
        // Index 0 is the default input, so an empty device name leads to the mono microphone. It
        // keeps the spec's default rates and runs at 48000.
        inputs->devices = { mic, interface };
        // The lambda holds its own reference to inputs, so the record lives as long as the
        // recorder can still create a device type.
        recorder.inputDeviceType = [s = inputs] { return std::make_unique<FakeInputType> (s); };
    }

    // Ends a recording that a failed assertion left running, before the members it uses are
    // destroyed.
    void TearDown() override { recorder.stop(); }

    juce::String start (const RecordSource& source) { return recorder.start (source, archive, false, {}, 0.0); }

    // Feeds `frames` of the marked channels in blocks and waits until the take has them all.
    void feed (const std::vector<std::vector<float>>& data, int from, int frames, int block = 256)
    {
        // The last block may be shorter: 10000 frames in blocks of 300 are 33 full ones and one of
        // 100. deliver returns once the callback took the block, which is before the frames reach
        // the take, so callers poll frames() afterwards. A failed assertion leaves this function,
        // not the calling test.
        for (int done = 0; done < frames; done += block)
            ASSERT_TRUE (inputs->deliver (data, from + done, std::min (block, frames - done)));
    }

    TempFolder temp;
    juce::File archive = temp.file ("Takes").getChildFile ("Input.wav");
    std::shared_ptr<FakeInputs> inputs = std::make_shared<FakeInputs>();
    FakeBackend backend;
    LoopbackRecorder recorder { backend };
};
} // namespace

TEST_F (InputRecorderTest, StartFailuresSayWhatToDo)
{
    struct Case
    {
        const char* expected;
        std::function<void()> prepare;
        RecordSource source;
    };
    // Kept in named strings because the cases store bare pointers to their text, which must stay
    // valid through the loop.
    const juce::String noChannels =
        "Those input channels are unavailable. Choose a channel or stereo pair in RECORD FROM.";
    const juce::String gone =
        "The selected microphone or interface is unavailable. Reconnect it or choose an input in RECORD FROM.";
    // The channel rows name a first channel and a count. On Four In, whose channels are 0 to 3, 2
    // + 3 and 3 + 2 run past the end, 4 is past it already, -1 lies before it and a count of 0
    // selects nothing.
    const Case cases[] = {
        { "Audio input is unavailable on this computer.", [this] { recorder.inputDeviceType = nullptr; },
          inputSource ("USB Mic") },
        { gone.toRawUTF8(), [] {}, inputSource ("Unplugged Mic") },
        { gone.toRawUTF8(), [this] { inputs->defaultIndex = -1; }, inputSource ("") },
        { gone.toRawUTF8(), [this] { inputs->devices.clear(); }, inputSource ("") },
        { "The selected audio input could not be opened.", [this] { inputs->devices[0].cannotCreate = true; },
          inputSource ("USB Mic") },
        { noChannels.toRawUTF8(), [] {}, inputSource ("USB Mic", 0, 2) },
        { noChannels.toRawUTF8(), [] {}, inputSource ("Four In", 2, 3) },
        { noChannels.toRawUTF8(), [] {}, inputSource ("Four In", 3, 2) },
        { noChannels.toRawUTF8(), [] {}, inputSource ("Four In", 4, 1) },
        { noChannels.toRawUTF8(), [] {}, inputSource ("Four In", -1, 1) },
        { noChannels.toRawUTF8(), [] {}, inputSource ("Four In", 0, 0) },
        { "This input's sample rate is not supported.",
          [this]
          {
              // 4000 Hz is refused although the device lists it; 8000 Hz is accepted by the tests
              // further down.
              inputs->devices[0].currentRate = 1000.0;
              inputs->devices[0].rates = { 1000.0, 4000.0 };
          },
          inputSource ("USB Mic") },
        { "Spoolbox could not open the microphone/interface: Device busy.",
          [this] { inputs->devices[0].openError = "Device busy"; }, inputSource ("USB Mic") },
        { "The interface did not open the selected channels and sample rate. Choose an input again.",
          [this] { inputs->devices[1].opensAllChannels = true; }, inputSource ("Four In", 0, 2) },
        { "The interface did not open the selected channels and sample rate. Choose an input again.",
          [this] { inputs->devices[0].runsAt = 4000.0; }, inputSource ("USB Mic") },
        { "The audio input did not start. Check its connection.", [this] { inputs->devices[0].neverPlays = true; },
          inputSource ("USB Mic") },
    };
    // Each case alters the devices, the default index or the factory, so the loop puts all three
    // back before prepare runs.
    const auto devices = inputs->devices;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        inputs->devices = devices;
        inputs->defaultIndex = 0;
        recorder.inputDeviceType = [s = inputs] { return std::make_unique<FakeInputType> (s); };
        c.prepare();
        EXPECT_EQ (start (c.source), c.expected);
        EXPECT_FALSE (recorder.isThreadRunning());
        EXPECT_EQ (recorder.take, nullptr);
        // Cases that fail before the open count nothing on either side; those that fail after it
        // must have closed the device.
        EXPECT_EQ (inputs->opens, inputs->closes); // whatever was opened was closed again
    }
    // A failed start leaves no empty archive in the takes folder.
    EXPECT_FALSE (archive.exists());
}

// Shows the order of preference: the device's own rate if listed, then 48000, then 44100, then
// 22050 in a row that has neither. With an empty list the device's own rate is used, unless it is
// out of range, which gives 48000. A rate that is not a number falls back to the list.
TEST_F (InputRecorderTest, ChoosesTheRate)
{
    struct Case
    {
        double current;
        juce::Array<double> rates;
        double opened;
    };
    const Case cases[] = {
        { 96000.0, { 44100.0, 48000.0, 96000.0 }, 96000.0 }, // its own rate, listed: kept
        { 96000.0, { 44100.0, 48000.0 }, 48000.0 },
        { 96000.0, { 22050.0, 44100.0 }, 44100.0 },
        { 96000.0, { 22050.0, 32000.0 }, 22050.0 },
        { 96000.0, {}, 96000.0 }, // lists none: its own rate
        { 2.0e6, {}, 48000.0 },   // its own rate out of range
        { std::nan (""), { 44100.0 }, 44100.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.current);
        inputs->devices[0].currentRate = c.current;
        inputs->devices[0].rates = c.rates;
        ASSERT_EQ (start (inputSource ("USB Mic")), "");
        // The rate asked of the device, the recorder's and the take's must agree, or the take
        // would play at the wrong speed.
        EXPECT_EQ (inputs->openedRate, c.opened);
        EXPECT_EQ (recorder.sampleRate, c.opened);
        EXPECT_EQ (recorder.take->sampleRate, c.opened);
        // Each row needs a fresh start, because the rate is picked when the device is opened.
        recorder.stop();
    }
}

TEST_F (InputRecorderTest, RecordsTheChosenChannelsIntoTheTakeAndTheArchive)
{
    struct Case
    {
        RecordSource source;
        const char* name;
        std::vector<int> channels; // device channels that land in the take's channels
    };
    const Case cases[] = {
        { inputSource ("Four In", 1, 1), "Four In - In 2", { 1 } },
        { inputSource ("Four In", 2, 2), "Four In - In 3 / In 4", { 2, 3 } },
        { inputSource ("", 0, 1), "USB Mic - Mono", { 0 } }, // empty name: the default input
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Removes the previous case's file, so each recording starts with that path free.
        archive.deleteFile();
        ASSERT_EQ (start (c.source), "");
        EXPECT_EQ (recorder.sourceName, c.name);
        ASSERT_NE (recorder.take, nullptr);
        EXPECT_EQ (recorder.take->numChannels, (int) c.channels.size());
        EXPECT_FALSE (recorder.outputVolume().known);
        EXPECT_EQ (recorder.fullLevelGainDb.load(), 0.0f);
        // The device must be opened with the chosen channels and no others: channels 2 and 3 give
        // a mask with bits 2 and 3 set.
        juce::BigInteger wanted;
        for (const int ch : c.channels)
            wanted.setBit (ch);
        EXPECT_EQ (inputs->openedChannels, wanted);

        // The test data needs one row per device channel, not per recorded channel, because
        // deliver picks the active ones by device index.
        const int deviceChannels = c.source.device == "USB Mic" || c.source.device.isEmpty() ? 1 : 4;
        const int frames = 10000; // more than one drain piece of 4096
        const auto data = markedChannels (deviceChannels, frames);
        // Blocks of 300 do not divide 4096, so the edges of delivered blocks and of drained pieces
        // fall at different frames.
        feed (data, 0, frames, 300);
        auto take = recorder.take;
        // The take is filled on the recorder's thread, so the test waits for the full count before
        // it stops.
        ASSERT_TRUE (eventually ([&] { return take->frames() == frames; }));
        recorder.stop();
        EXPECT_EQ (recorder.takeError(), "");

        // Read after stop, so that the recorder is done with the file.
        const auto wav = RecorderTestReader::read (recorder.archiveInUse());
        ASSERT_EQ (wav.getNumChannels(), (int) c.channels.size());
        ASSERT_EQ (wav.getNumSamples(), frames);
        // Checks every 997th frame, which is 11 of the 10000 per channel. The marks name channel
        // and frame, so a swap or a shift shows up even in so few.
        for (size_t t = 0; t < c.channels.size(); ++t)
            for (int i = 0; i < frames; i += 997)
            {
                const float expected = data[(size_t) c.channels[t]][(size_t) i];
                EXPECT_EQ (take->sample ((int) t, i), expected);
                EXPECT_EQ (wav.getSample ((int) t, i), expected);
            }
        EXPECT_EQ (inputs->opens, inputs->closes);
    }
}

TEST_F (InputRecorderTest, AStallOfSecondsLosesNothing)
{
    // A low rate keeps the blocks small: ten seconds are 80000 frames here instead of 480000 at
    // 48000 Hz.
    inputs->devices[0].currentRate = 8000.0;
    inputs->devices[0].rates = { 8000.0 };
    ASSERT_EQ (start (inputSource ("USB Mic")), "");
    auto take = recorder.take;
    const auto data = markedChannels (1, 4000 + 24000 + 79999);
    feed (data, 0, 4000);
    // Once the take has these frames the ring is drained, so the long blocks below meet an empty
    // one.
    ASSERT_TRUE (eventually ([&] { return take->frames() == 4000; }));

    // Everything the device delivered while the recorder's thread was held up for 3 s, and then
    // nearly the whole margin of 10 s, each in one go: the ring holds it all.
    for (const int stall : { 3 * 8000, 79999 })
    {
        // The take's length is also the position in the data where the next block starts: 4000 in
        // the first round, 28000 in the second.
        const auto before = take->frames();
        // One call hands over the whole backlog. No thread is really paused; the callback simply
        // has to find room for all of it at once.
        ASSERT_TRUE (inputs->deliver (data, (int) before, stall));
        ASSERT_TRUE (eventually ([&] { return take->frames() == before + stall; }));
    }
    EXPECT_TRUE (recorder.isThreadRunning());
    recorder.stop();
    EXPECT_EQ (recorder.takeError(), "");
    // The last of 4000 + 24000 + 79999 frames has index 107998; its mark shows that nothing was
    // lost or shifted before it.
    EXPECT_EQ (take->sample (0, 4000 + 24000 + 79998), data[0][4000 + 24000 + 79998]);
}

TEST_F (InputRecorderTest, FallingBehindStopsAndKeepsWhatArrived)
{
    inputs->devices[0].currentRate = 8000.0;
    inputs->devices[0].rates = { 8000.0 };
    ASSERT_EQ (start (inputSource ("USB Mic")), "");
    auto take = recorder.take;
    const auto data = markedChannels (1, 100000);
    feed (data, 0, 4000);
    // These frames must be in the take before the overflow, so that the count of 4000 below is
    // certain.
    ASSERT_TRUE (eventually ([&] { return take->frames() == 4000; }));

    // More than the ring's ten seconds in one go: the recorder's thread could not have kept up.
    ASSERT_TRUE (inputs->deliver (data, 4000, 80001));
    // The recorder ends by itself here; the test does not call stop.
    ASSERT_TRUE (eventually ([&] { return ! recorder.isThreadRunning(); }));
    EXPECT_EQ (recorder.takeError(), "Audio input could not keep up. Recording stopped; the captured audio is kept.");
    // The block that did not fit is refused whole: no part of its 80001 frames reaches the take.
    EXPECT_EQ (take->frames(), 4000);
    EXPECT_EQ (take->sample (0, 3999), data[0][3999]);
    EXPECT_FALSE (inputs->running()); // the device was stopped and closed
    EXPECT_EQ (inputs->opens, inputs->closes);
    // The archive must be readable without a stop from the test and hold as many frames as the
    // take.
    EXPECT_EQ (RecorderTestReader::read (recorder.archiveInUse()).getNumSamples(), 4000);
}

TEST_F (InputRecorderTest, TheDevicesOverrunsCountAsSkippedAudio)
{
    ASSERT_EQ (start (inputSource ("USB Mic")), "");
    auto take = recorder.take;
    const auto data = markedChannels (1, 4096);
    feed (data, 0, 1024);
    inputs->overruns = 2; // the device lost audio twice before its next block
    feed (data, 1024, 1024);
    ASSERT_TRUE (eventually ([&] { return take->frames() == 2048; }));
    ASSERT_TRUE (eventually ([&] { return recorder.skips.load() == 2; }));
    inputs->overruns = 3;
    feed (data, 2048, 1024);
    recorder.stop();
    EXPECT_EQ (recorder.skips.load(), 3);
}

TEST_F (InputRecorderTest, ADeviceThatStopsEndsTheTakeWithEveryFrameItDelivered)
{
    // Runs the same delivery with both endings: the device goes away, or the user stops. Both must
    // keep every frame, but the first one alone leaves an error text.
    for (const bool unplug : { true, false })
    {
        SCOPED_TRACE (unplug ? "unplugged" : "STOP");
        archive.deleteFile();
        ASSERT_EQ (start (inputSource ("Four In", 0, 2)), "");
        auto take = recorder.take;
        const auto data = markedChannels (4, 30000);
        // Delivered and at once unplugged: the last drain still takes every frame from the ring.
        feed (data, 0, 30000, 512);
        if (unplug)
        {
            inputs->unplug();
            ASSERT_TRUE (eventually ([&] { return ! recorder.isThreadRunning(); }));
            EXPECT_EQ (recorder.takeError(), "The audio input stopped or changed. Reconnect it and press REC for a new "
                                             "take; the captured audio is kept.");
        }
        else
        {
            // Once stop returns, the take and the archive are checked without polling, so stop
            // itself has to finish the last drain.
            recorder.stop();
            EXPECT_EQ (recorder.takeError(), "");
        }
        EXPECT_EQ (take->frames(), 30000);
        EXPECT_EQ (take->sample (1, 29999), data[1][29999]);
        EXPECT_EQ (RecorderTestReader::read (recorder.archiveInUse()).getNumSamples(), 30000);
        // An unplugged device still counts as open, so the recorder has to close it in that case
        // too.
        EXPECT_EQ (inputs->opens, inputs->closes);
    }
}

TEST_F (InputRecorderTest, StandbyListensWithoutAnArchive)
{
    // Standby starts with an empty archive file and true as the third argument, where the
    // fixture's start passes false.
    ASSERT_EQ (recorder.start (inputSource ("USB Mic"), {}, true, {}, 1.0), "");
    const auto data = markedChannels (1, 4800);
    feed (data, 0, 4800);
    // 4800 frames at 48000 Hz are 0.1 s; the slightly lower limit leaves room for rounding.
    ASSERT_TRUE (eventually ([&] { return recorder.standbySeconds.load() >= 0.099; }));
    // Checked after the standby time has grown, so the zero means that the audio was heard but not
    // put into the take.
    EXPECT_EQ (recorder.take->frames(), 0);
    EXPECT_FALSE (archive.exists());
    recorder.stop();
}
