// A Session with audio: its start without a sound server, what it reads from the server, and a
// take played through the Session's own output device to a sink of the private sound server of
// scripts/with-test-services.

#include "EditTestUtil.h"
#include "common/SoundServer.h"
#include "engine/EffectsTestUtil.h"

#include <optional>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
class SessionAudioTest : public SessionTest
{
protected:
    // A Session with audio whose output plays on a null sink of the test's own: the sound server
    // gives new streams of this process the sink named by PULSE_SINK. The standby listener is off,
    // so that only the player's stream runs.
    Session& openOnPrivateSink()
    {
        sink = std::make_unique<PrivateSink> ("Playback_Test");
        output.emplace ("PULSE_SINK", sink->name);
        juce::StringPairArray keys;
        keys.set ("alreadyRolling", "0");
        writeSettings (keys);
        return open (true);
    }

    // Both go after the Session (TearDown), so that its stream never moves to a shared sink.
    std::unique_ptr<PrivateSink> sink;
    std::optional<ScopedEnvironment> output;
};

// A stereo take of a sine at the amplitude.
Take::Ptr toneTake (double hz, double seconds, double amplitude, double rate = 48000.0)
{
    const auto tone = sine (hz, rate, (int) (seconds * rate), amplitude);
    return takeOf ((juce::int64) tone.size(), rate, 2, [&] (juce::int64 i, int) { return tone[(size_t) i]; });
}
} // namespace

TEST_F (SessionAudioTest, AStartWithoutASoundServerWarnsThatNothingCanBeHeard)
{
    // The process's own connection to a sound server, where there is one, is made first: it stays,
    // so the tests after this one still find the server.
    supportsProgramCapture();
    {
        const ScopedEnvironment noServer ("PULSE_SERVER", "unix:" + temp.file ("nobody-here").getFullPathName());
        open (true);
    }

    auto& s = *session;
    if (s.deviceManager().getCurrentAudioDevice() != nullptr)
        GTEST_SKIP() << "an output device plays without the sound server";
    const juce::String prefix = "Spoolbox can't play through your output: ";
    EXPECT_TRUE (s.statusIsWarning());
    EXPECT_TRUE (s.statusText().startsWith (prefix)) << s.statusText();
    EXPECT_GT (s.statusText().length(), prefix.length()) << "the reason is missing";

    // The Session works on without a device: a take can be put on the tape and the deck changed.
    holdTake (s, toneTake (440.0, 0.5, 0.5));
    EXPECT_EQ (s.state(), TransportState::stopped);
    s.setMode (Session::advancedDeck);
    EXPECT_EQ (s.mode(), Session::advancedDeck);
}

TEST_F (SessionAudioTest, TheAdvancedDeckRecordsEverythingByDefaultWhereTheServerCapturesPrograms)
{
    NEED_SERVER();
    ASSERT_TRUE (supportsProgramCapture());
    auto& s = open (true);
    EXPECT_EQ (s.advancedSource().kind, RecordSource::kindEverything);
    EXPECT_EQ (s.simpleSource().kind, RecordSource::kindOutput);

    // A kind that was saved wins over the default.
    juce::StringPairArray keys;
    keys.set ("advancedSourceKind", "output");
    writeSettings (keys);
    EXPECT_EQ (open (true).advancedSource().kind, RecordSource::kindOutput);
}

TEST_F (SessionAudioTest, PlayIsHeardOnTheOutputAndTheTickStopsAtTheEndOfTheTake)
{
    NEED_SERVER();
    if (! haveTool ("parecord"))
        GTEST_SKIP() << "needs parecord";
    auto& s = openOnPrivateSink();
    ASSERT_NE (s.deviceManager().getCurrentAudioDevice(), nullptr) << s.statusText();
    ASSERT_FALSE (s.statusIsWarning()) << s.statusText();

    const double seconds = 3.0;
    holdTake (s, toneTake (660.0, seconds, 0.5));
    const auto end = s.takeEnd();
    ASSERT_EQ (end, (juce::int64) (seconds * 48000.0));

    // The recording runs before PLAY, so that it hears the take from its first block.
    MonitorRecording capture (sink->name, temp.file ("monitor.raw"));
    ASSERT_TRUE (capture.waitFor (0.2)) << "the monitor delivers nothing";
    s.play();
    ASSERT_EQ (s.state(), TransportState::playing) << s.statusText();

    const bool ended = eventually (
        [&]
        {
            s.timerCallback();
            return s.state() != TransportState::playing;
        },
        60000);
    ASSERT_TRUE (ended) << "playback never ended; the player is at " << s.player().position.load();
    EXPECT_EQ (s.state(), TransportState::stopped);
    EXPECT_EQ (s.playhead(), end);
    EXPECT_EQ (s.playheadPosition(), end);
    EXPECT_FALSE (s.player().playing.load());

    // The last blocks may still be on their way to the sink.
    capture.waitFor (capture.seconds() + 0.5);
    const auto heard = capture.stop();
    // The take once through: at most its 30 windows hold the tone, and, allowing for the edges and
    // a few gaps under load, most of them do.
    const auto windows = windowsHolding (heard, 660.0, 0.5);
    EXPECT_GE (windows.size(), 20u);
    EXPECT_LE (windows.size(), 30u);
}
