/*
 * Tests of Session's record timer that need no waiting: a test arms a timer, moves the fixture's
 * clock with advance(), and runs checkRecordTimer() or timerCallback() by hand. The clock alone
 * does nothing, so a change shows up only after such a call. Tests about wording or firing arm
 * through setTimer(), which also writes the status line; others write the session's fields through
 * SessionTestAccess to reach states that REC cannot reach here without audio devices. The last
 * test stands outside the fixture and runs on the real clock.
 */
#include "SessionFixture.h"

using namespace spoolbox;
using spoolbox::testing::makeClip;
using spoolbox::testing::makeTake;
using spoolbox::testing::SessionTest;

namespace
{
// The fixture's clock stands at 2 January 2026, 09:05:07.
juce::Time at (int day, int hours, int minutes)
{
    // juce::Time counts months from 0, so 0 is January; the final true means local time.
    return juce::Time (2026, 0, day, hours, minutes, 0, 0, true);
}

// A length of 0 seconds stands for "until STOP".
Session::RecordTimer armed (juce::Time start, double seconds = 0.0)
{
    return { true, start, seconds };
}
} // namespace

TEST_F (SessionTest, TimerTextDescribesTheArmedTimer)
{
    auto& s = open();
    EXPECT_EQ (s.timerText(), "");

    // The wording depends on the distance in days from 2 January: the same day gives only the
    // time, the 3rd gives "tomorrow", the 4th gives the date. 5400 s reads as 1:30:00.
    SessionTestAccess::timer (s) = armed (at (2, 21, 30));
    EXPECT_EQ (s.timerText(), "TIMER: REC at 21:30, until STOP");
    SessionTestAccess::timer (s) = armed (at (3, 7, 0), 5400);
    EXPECT_EQ (s.timerText(), "TIMER: REC at 07:00 tomorrow, for 1:30:00");
    SessionTestAccess::timer (s) = armed (at (4, 7, 0));
    // The month's name follows the locale, so the expected text is formatted the same way; the
    // next check pins the day on its own.
    EXPECT_EQ (s.timerText(), "TIMER: REC at 07:00 on " + at (4, 7, 0).formatted ("%d %b") + ", until STOP");
    EXPECT_TRUE (at (4, 7, 0).formatted ("%d %b").startsWith ("04 "));
}

TEST_F (SessionTest, TimerTextPutsTheRunningRecordingFirst)
{
    auto& s = open();
    SessionTestAccess::state (s) = TransportState::recording;
    SessionTestAccess::timedRecordingOn (s) = true;
    SessionTestAccess::timedLength (s) = 1800;
    // Started at 08:55:07 with 1800 s to run, it ends at 09:25:07, shown as 09:25.
    SessionTestAccess::timedStartAt (s) = ms - 600'000; // ten minutes in: twenty to go
    EXPECT_EQ (s.timerText(), "TIMER: recording, stops at 09:25");
    SessionTestAccess::timer (s) = armed (at (3, 7, 0));
    EXPECT_EQ (s.timerText(), "TIMER: recording, stops at 09:25; next REC at 07:00 tomorrow, until STOP");
    SessionTestAccess::timedLength (s) = 0;
    SessionTestAccess::timer (s) = {};
    EXPECT_EQ (s.timerText(), "TIMER: recording until STOP");
}

TEST_F (SessionTest, SetTimerSaysWhatHappens)
{
    auto& s = open();
    s.setTimer (armed (at (2, 21, 30)));
    EXPECT_TRUE (s.timer().on);
    EXPECT_EQ (s.statusText(), "TIMER: REC at 21:30, until STOP. Keep Spoolbox open; the PC is kept awake until then.");
    EXPECT_FALSE (s.statusIsWarning());

    // With an unsaved take on the deck, the note about replacing it takes the place of the one
    // about keeping the PC awake.
    auto t = *s.tape();
    t.tracks[0].firstClip = makeClip (makeTake (4800));
    s.commit (t, true);
    s.setTimer (armed (at (2, 21, 30)));
    EXPECT_EQ (s.statusText(), "TIMER: REC at 21:30, until STOP. (Unsaved: when it starts, the take now on the deck is "
                               "replaced - UNDO brings it back.)");

    s.setTimer ({});
    EXPECT_FALSE (s.timer().on);
    EXPECT_EQ (s.statusText(), "The timer is off.");
    EXPECT_EQ (s.timerText(), "");
}

TEST_F (SessionTest, TimerFiresOnTheTickAtItsTime)
{
    auto& s = open();
    // 59.9 s must leave the timer armed and 60 s must fire it, so the start time itself already
    // counts as due.
    s.setTimer (armed (now + juce::RelativeTime::seconds (60)));
    const auto armedText = s.statusText();
    advance (59.9);
    s.timerCallback();
    EXPECT_TRUE (s.timer().on);
    advance (0.1);
    s.timerCallback();
    EXPECT_FALSE (s.timer().on);
    // Without audio devices nothing can be recorded: no timed recording, no claim that one started.
    EXPECT_FALSE (SessionTestAccess::timedRecordingOn (s));
    EXPECT_EQ (s.statusText(), armedText);
}

TEST_F (SessionTest, TimerStopsPlaybackBeforeItStarts)
{
    auto& s = open();
    auto t = *s.tape();
    t.tracks[0].firstClip = makeClip (makeTake (48000));
    s.commit (t, false);
    SessionTestAccess::state (s) = TransportState::playing;
    // Due at once, so a single check without advance() is enough.
    SessionTestAccess::timer (s) = armed (now);
    s.checkRecordTimer();
    EXPECT_FALSE (s.timer().on);
    EXPECT_EQ (s.state(), TransportState::stopped);
}

TEST_F (SessionTest, TimerThatComesWhileRecordingSwitchesOff)
{
    auto& s = open();
    // timedRecordingOn stays unset: this is a recording the timer did not start, and the timer
    // must not cut it short.
    SessionTestAccess::state (s) = TransportState::recording;
    SessionTestAccess::timer (s) = armed (now);
    s.checkRecordTimer();
    EXPECT_FALSE (s.timer().on);
    EXPECT_EQ (s.state(), TransportState::recording);
    EXPECT_EQ (s.statusText(), "The timer's time came while recording: the recording goes on, and the timer is off.");
    EXPECT_FALSE (s.statusIsWarning());
}

TEST_F (SessionTest, TimerWaitsTenMinutesForASaveOrLoad)
{
    {
        // The block keeps this reference away from the second open() below.
        auto& s = open();
        SessionTestAccess::state (s) = TransportState::busy;
        SessionTestAccess::timer (s) = armed (now);
        advance (9 * 60);
        s.checkRecordTimer();
        EXPECT_TRUE (s.timer().on);
        SessionTestAccess::state (s) = TransportState::stopped; // the save ended: the first free tick fires
        s.checkRecordTimer();
        EXPECT_FALSE (s.timer().on);
    }
    auto& s = open();
    SessionTestAccess::state (s) = TransportState::loading;
    SessionTestAccess::timer (s) = armed (now);
    advance (600);
    s.checkRecordTimer();
    EXPECT_TRUE (s.timer().on); // ten minutes exactly: still waiting
    // 601 s is past the limit of 600 s, so the timer gives up although the state is still loading.
    advance (1);
    s.checkRecordTimer();
    EXPECT_FALSE (s.timer().on);
    EXPECT_EQ (s.state(), TransportState::loading);
    EXPECT_EQ (s.statusText(),
               "The timer could not start recording: Spoolbox was busy saving or loading for ten minutes.");
    EXPECT_TRUE (s.statusIsWarning());
}

TEST_F (SessionTest, TimedRecordingStopsAfterItsLength)
{
    auto& s = open();
    const auto startTimed = [&]
    {
        SessionTestAccess::state (s) = TransportState::recording;
        SessionTestAccess::timedRecordingOn (s) = true;
        SessionTestAccess::timedLength (s) = 10;
        SessionTestAccess::timedStartAt (s) = ms;
    };

    startTimed();
    // The clock stands still here: the length is measured in recorded frames, 9 s and then 10 s at
    // 48000 Hz.
    SessionTestAccess::recorder (s).take = makeTake (9 * 48000);
    s.checkRecordTimer();
    EXPECT_EQ (s.state(), TransportState::recording);
    SessionTestAccess::recorder (s).take = makeTake (10 * 48000);
    s.checkRecordTimer();
    EXPECT_NE (s.state(), TransportState::recording);
    EXPECT_FALSE (SessionTestAccess::timedRecordingOn (s));

    // Waiting for a sound that never comes: the clock ends it 10 s after its length.
    SessionTestAccess::recorder (s).take = nullptr;
    startTimed();
    // With no take there are no frames to count, so the limit is 10 s + 10 s = 20 s on the clock.
    advance (19.9);
    s.checkRecordTimer();
    EXPECT_EQ (s.state(), TransportState::recording);
    advance (0.1);
    s.checkRecordTimer();
    EXPECT_NE (s.state(), TransportState::recording);

    // Until STOP: never stops by itself.
    startTimed();
    // Set after startTimed(), which would put the length back to 10.
    SessionTestAccess::timedLength (s) = 0;
    advance (3600);
    s.checkRecordTimer();
    EXPECT_EQ (s.state(), TransportState::recording);
}

TEST (SessionWithAudio, KeepsTheComputerAwakeWhileTheTimerIsArmed)
{
    spoolbox::testing::TempFolder temp;
    Session s (true, temp.file ("test.settings"));
    EXPECT_TRUE (s.statusText().isNotEmpty());
    // Two hours ahead on the real clock, so the timer cannot come due during the test and start a
    // recording.
    SessionTestAccess::timer (s) = { true, juce::Time::getCurrentTime() + juce::RelativeTime::hours (2), 0 };
    s.timerCallback();
    EXPECT_TRUE (SessionTestAccess::keptAwake (s));
    // Switching the timer off releases nothing by itself; the next tick does.
    SessionTestAccess::timer (s).on = false;
    s.timerCallback();
    EXPECT_FALSE (SessionTestAccess::keptAwake (s));
}
