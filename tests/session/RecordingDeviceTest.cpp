// REC to STOP and the standby pre-roll against the private sound server of
// scripts/with-test-services. Each test records a null sink of its own, so that tests running
// side by side on the one server do not hear each other.

#include "DeviceSessionFixture.h"
#include "EditTestUtil.h"
#include "common/MediaPlayers.h"
#include "engine/EffectsTestUtil.h"

#include <cstdlib>
#include <juce_audio_formats/juce_audio_formats.h>

using namespace spoolbox;
using namespace spoolbox::testing;

using spoolbox::testing::eventually;

namespace
{
juce::String run (const juce::StringArray& args)
{
    return spoolbox::testing::toolOutput (args);
}

// Plays a sine of the given length into the sink and returns when it has been played.
void playTone (const juce::File& folder, const juce::String& sink, double hz, double seconds)
{
    const auto tone = folder.getChildFile ("tone-" + juce::String (hz) + ".wav");
    run ({ "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone.getFullPathName(), "synth", juce::String (seconds),
           "sine", juce::String (hz), "vol", "0.5" });
    run ({ "paplay", "--device=" + sink, "--latency-msec=50", tone.getFullPathName() });
}

double amplitudeIn (const Take& take, double hz, juce::int64 from, juce::int64 to)
{
    std::vector<float> samples ((size_t) std::max<juce::int64> (0, to - from));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = take.sample (0, from + (juce::int64) i);
    return amplitudeAt (samples, hz, take.sampleRate, 0, (int) samples.size());
}

// How many frames of the take (from `from` up to `to`, -1 for its end) carry the tone, in
// windows of 10 ms.
juce::int64 toneFrames (const Take& take, double hz, juce::int64 from = 0, juce::int64 to = -1)
{
    const auto w = (juce::int64) (take.sampleRate / 100.0);
    const auto end = to < 0 ? take.frames() : std::min (to, take.frames());
    juce::int64 loud = 0;
    for (juce::int64 at = from; at + w <= end; at += w)
        if (amplitudeIn (take, hz, at, at + w) > 0.3)
            loud += w;
    return loud;
}

class RecordingDeviceTest : public DeviceSessionTest
{
protected:
    // The test player reports the song by Band, and the Session's reader has seen it.
    static bool playerReports (TestPlayer& player, Session& s, const juce::String& title)
    {
        player.write (R"({"status": "Playing", "title": ")" + title + R"(", "artist": "Band"})");
        return eventually ([&] { return SessionTestAccess::nowPlayingReader (s).current().title == title; });
    }

    // REC; true once the capture runs.
    static bool recordAndHear (Session& s)
    {
        s.record();
        return s.state() == TransportState::recording && eventually ([&] { return s.recorder().take->frames() > 0; });
    }
};
} // namespace

TEST_F (RecordingDeviceTest, RecToStopKeepsTheToneInTheTakeAndTheArchive)
{
    NEED_SERVER();
    PrivateSink sink ("Transport_Test");
    auto& s = openWithAudio (sink);
    const auto before = *s.tape();

    s.record();
    ASSERT_EQ (s.state(), TransportState::recording) << s.statusText();
    EXPECT_EQ (s.statusText(), "Recording what plays on Transport_Test.");
    const auto take = s.recorder().take;
    ASSERT_NE (take, nullptr);
    ASSERT_TRUE (eventually ([&] { return take->frames() > 0; })); // the capture runs

    playTone (temp.path(), sink.name, 701.0, 2.0);
    recordFor (s, 0.3);
    // The clip grows with the take on every tick (which goes on growing while the test looks).
    const auto beforeTick = take->frames();
    s.timerCallback();
    EXPECT_GE (s.tape()->tracks[0].firstClip.edit.trimOut, beforeTick);
    EXPECT_LE (s.tape()->tracks[0].firstClip.edit.trimOut, take->frames());
    EXPECT_GT (s.playheadPosition(), 0);

    s.stop();
    const auto n = take->frames();
    const auto& clip = s.tape()->tracks[0].firstClip;
    EXPECT_EQ (clip.take, take);
    EXPECT_EQ (clip.edit.trimOut, n);
    EXPECT_EQ (clip.edit.length(), n);
    EXPECT_NEAR ((double) toneFrames (*take, 701.0) / take->sampleRate, 2.0, 0.15);
    EXPECT_TRUE (s.statusText().startsWith ("Recorded 00:0")) << s.statusText();
    EXPECT_TRUE (s.statusText().endsWith (". SAVE keeps it as WAV or MP3.")) << s.statusText();
    EXPECT_FALSE (s.statusIsWarning());
    EXPECT_EQ (s.state(), TransportState::moving); // gliding back to the start
    EXPECT_TRUE (clip.takeName.startsWith ("Take 2026-01-02 09.05.07"));

    // The archive holds the same frames.
    const auto archive = s.takesFolder().getChildFile (clip.takeName + ".wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (archive.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr) << archive.getFullPathName();
    EXPECT_EQ (reader->lengthInSamples, n);
    juce::AudioBuffer<float> all (2, (int) n);
    reader->read (&all, 0, (int) n, 0, true, true);
    int differing = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < (int) n; ++i)
            differing += all.getSample (c, i) != take->sample (c, i);
    EXPECT_EQ (differing, 0);
    EXPECT_EQ (run ({ "soxi", "-s", archive.getFullPathName() }), juce::String (n));

    s.undo();
    EXPECT_EQ (*s.tape(), before);
}

TEST_F (RecordingDeviceTest, ARecordingThatCapturedNothingLeavesTheTapeAsItWas)
{
    NEED_SERVER();
    PrivateSink sink ("Transport_Test");
    auto& s = openWithAudio (sink);
    s.replaceTape (tapeWith (makeTake (4800)), "", Session::simpleDeck);
    SessionTestAccess::undoStack (s).clear();
    s.pushUndo(); // an earlier step that stays
    const auto before = *s.tape();

    s.record();
    ASSERT_EQ (s.state(), TransportState::recording) << s.statusText();
    ASSERT_EQ (s.undoStack().size(), 2u);
    // The capture ends before its first block has come in.
    SessionTestAccess::recorder (s).stop();
    SessionTestAccess::recorder (s).take = Take::create (48000.0, 2, 1.0);
    s.stop();

    EXPECT_EQ (*s.tape(), before);
    EXPECT_EQ (s.undoStack().size(), 1u);
    EXPECT_EQ (s.statusText(), "Nothing was recorded.");
    EXPECT_EQ (s.state(), TransportState::stopped);
}

TEST_F (RecordingDeviceTest, StandbyKeepsTheSoundFromBeforeRec)
{
    NEED_SERVER();
    PrivateSink sink ("Transport_Test");
    auto& s = openWithAudio (sink, 10.0);

    advance (0.6);
    s.timerCallback(); // the standby check starts the listener
    ASSERT_TRUE (s.recorder().isThreadRunning()) << s.statusText();
    ASSERT_TRUE (s.recorder().standby.load());
    ASSERT_TRUE (eventually ([&] { return s.recorder().standbySeconds.load() > 0.2; }));

    playTone (temp.path(), sink.name, 937.0, 3.0);
    const auto listener = s.recorder().take;
    const double held = s.recorder().standbySeconds.load();
    EXPECT_GE (held, 3.0);

    // The limits, asked of the running listener.
    EXPECT_NEAR (s.standbyPreRoll(), std::min (10.0, held), 0.5);
    SessionTestAccess::lastPlayedAt (s) = ms - 2000.0; // this program played on that output 2 s ago
    EXPECT_LE (s.standbyPreRoll(), 2.0);
    SessionTestAccess::lastPlayedAt (s) = 0.0;
    SessionTestAccess::recSetup (s).waitForSound = true;
    EXPECT_EQ (s.standbyPreRoll(), 0.0);
    SessionTestAccess::recSetup (s).waitForSound = false;
    SessionTestAccess::startsFromTimer (s) = true;
    EXPECT_EQ (s.standbyPreRoll(), 0.0);
    SessionTestAccess::startsFromTimer (s) = false;

    s.record();
    ASSERT_EQ (s.state(), TransportState::recording) << s.statusText();
    EXPECT_EQ (s.recorder().take, listener); // the listener became the recording, no restart
    EXPECT_TRUE (s.statusText().contains (" The tape was already rolling: the take starts ")) << s.statusText();
    recordFor (s, 0.5);
    s.stop();

    const auto& take = *s.tape()->tracks[0].firstClip.take;
    EXPECT_NEAR ((double) toneFrames (take, 937.0) / take.sampleRate, 3.0, 0.2);
}

TEST_F (RecordingDeviceTest, TheListenerStopsAfterTheIdleLimitAndComesBack)
{
    NEED_SERVER();
    PrivateSink sink ("Transport_Test");
    auto& s = openWithAudio (sink, 30.0);
    advance (0.6);
    s.timerCallback();
    ASSERT_TRUE (s.recorder().isThreadRunning()) << s.statusText();

    idle = 1799.0;
    advance (0.6);
    s.timerCallback();
    EXPECT_TRUE (s.recorder().isThreadRunning());

    idle = 1800.0;
    advance (0.6);
    s.timerCallback();
    EXPECT_FALSE (s.recorder().isThreadRunning());

    idle = 1.0; // the user is back
    advance (0.3);
    s.timerCallback();
    EXPECT_FALSE (s.recorder().isThreadRunning()); // the next check is not due yet
    advance (0.3);
    s.timerCallback();
    EXPECT_TRUE (s.recorder().isThreadRunning());

    // A new length stops the listener at once; the next check starts it again.
    s.setAlreadyRolling (10.0);
    EXPECT_FALSE (s.recorder().isThreadRunning());
    s.timerCallback();
    EXPECT_TRUE (s.recorder().isThreadRunning());
    EXPECT_EQ (s.recorder().preRollSeconds, 10.0);

    // No pre-roll, no listener.
    s.setAlreadyRolling (-5.0);
    advance (0.6);
    s.timerCallback();
    EXPECT_FALSE (s.recorder().isThreadRunning());
    EXPECT_EQ (s.settings().getDoubleValue ("alreadyRolling", 99.0), 0.0);
}

TEST_F (RecordingDeviceTest, ASongThatPlayedAllThroughNamesTheTake)
{
    NEED_SERVER();
    PrivateBus bus;
    if (! bus.ok)
        GTEST_SKIP() << "needs dbus-daemon";
    TestPlayer player (temp, "spoolrecord");
    PrivateSink sink ("Transport_Test");
    auto& s = openWithAudio (sink);
    ASSERT_TRUE (playerReports (player, s, "Long Song"));

    ASSERT_TRUE (recordAndHear (s)) << s.statusText();
    recordFor (s, 0.5);
    ASSERT_EQ (s.songMarkers().size(), 1u);
    EXPECT_EQ (s.statusText(), "Recording: Band - Long Song.");
    s.mark();

    s.stop();
    EXPECT_TRUE (s.songMarkers().empty());
    EXPECT_TRUE (s.albumDividers().empty()); // the MARK came too soon after the start
    EXPECT_EQ (s.tape()->tracks[0].firstClip.takeName, "Band - Long Song");
    EXPECT_TRUE (s.statusText().contains (". The song: Band - Long Song.")) << s.statusText();

    // The next recording starts without the marks of the last one.
    SessionTestAccess::songMarkers (s).push_back ({});
    s.record();
    EXPECT_TRUE (s.songMarkers().empty());
    s.stop();
}

TEST_F (RecordingDeviceTest, ASongChangeWhileRecordingDividesTheTakeAndNamesBothSongs)
{
    NEED_SERVER();
    PrivateBus bus;
    if (! bus.ok)
        GTEST_SKIP() << "needs dbus-daemon";
    TestPlayer player (temp, "spoolchange");
    PrivateSink sink ("Transport_Test");
    auto& s = openWithAudio (sink);
    ASSERT_TRUE (playerReports (player, s, "First Song"));

    ASSERT_TRUE (recordAndHear (s)) << s.statusText();
    const auto take = s.recorder().take;
    s.timerCallback();
    ASSERT_EQ (s.songMarkers().size(), 1u);

    // Each song is longer than the shortest one that is split off.
    playTone (temp.path(), sink.name, 613.0, 6.0);
    ASSERT_TRUE (playerReports (player, s, "Second Song"));
    s.timerCallback();
    ASSERT_EQ (s.songMarkers().size(), 2u);
    const auto change = s.songMarkers()[1].position;
    EXPECT_EQ (s.statusText(), "Recording: Band - Second Song (song 2).");
    playTone (temp.path(), sink.name, 1009.0, 6.0);
    recordFor (s, 0.3);

    s.stop();
    EXPECT_TRUE (s.songMarkers().empty());
    ASSERT_EQ (s.albumDividers().size(), 1u);
    const auto divider = s.albumDividers()[0];
    const auto rate = take->sampleRate;
    EXPECT_LE (std::abs ((double) (divider - change)) / rate, 4.0); // at the quiet point near the change
    // The first song's tone lies before the divider, the second's after it.
    EXPECT_NEAR ((double) toneFrames (*take, 613.0, 0, divider) / rate, 6.0, 0.2);
    EXPECT_EQ (toneFrames (*take, 613.0, divider), 0);
    EXPECT_EQ (toneFrames (*take, 1009.0, 0, divider), 0);
    EXPECT_NEAR ((double) toneFrames (*take, 1009.0, divider) / rate, 6.0, 0.2);

    const auto names = s.songNames();
    ASSERT_EQ (names.size(), 2u);
    EXPECT_EQ (names[0].title, "First Song");
    EXPECT_EQ (names[1].title, "Second Song");
    EXPECT_EQ (names[0].artist, "Band");
    EXPECT_EQ (names[1].artist, "Band");
    EXPECT_TRUE (s.statusText().contains (
        " 2 songs, divided and named from what was playing: ALBUM > Save as an album writes each one."))
        << s.statusText();
}
