/*
 * Checks how the timer panel turns its two groups of keys and two text boxes into a record timer,
 * a summary line and stored settings. The fixture fixes the time zone and the session's clock,
 * because "today", "tomorrow" and the length of a night depend on both. Tests set the clock, open
 * a session, build a panel on it, pick keys with choose() and fill the boxes without notification.
 * They then ask for the summary or the timer. The last two tests cover the settings, which carry
 * choices from one panel to the next.
 */
#include "editor/TimerPanel.h"

#include "common/MessagePump.h"
#include "session/SessionFixture.h"

#include <ctime>
#include <gtest/gtest.h>

namespace spoolbox::ui
{
namespace
{

using testing::SessionTest;

// Local times are those of Berlin, where the clocks change on 29 March and 25 October 2026.
class TimerPanelTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        const char* old = std::getenv ("TZ");
        // Copied into a string, because setenv may invalidate the pointer that getenv returned. An
        // unset variable is kept apart from an empty one.
        savedTz = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
        ::setenv ("TZ", "Europe/Berlin", 1);
        ::tzset();
    }

    void TearDown() override
    {
        // The session closes while the test's zone still applies. The old zone comes back after
        // that, and tzset makes the C library read it.
        SessionTest::TearDown();
        if (savedTz)
            ::setenv ("TZ", savedTz->c_str(), 1);
        else
            ::unsetenv ("TZ");
        ::tzset();
    }

    static juce::Time at (int month, int day, int hours, int minutes)
    {
        // The months of juce::Time count from 0, so callers can pass 6 for June. The final true
        // means local time, which is why the zone must be set first.
        return juce::Time (2026, month - 1, day, hours, minutes, 0, 0, true);
    }

    Session& openAt (juce::Time when)
    {
        // The clock is set before the session opens, so the session never sees the time left by an
        // earlier case.
        now = when;
        return open();
    }

    // Empty when TZ was not set before the test. TearDown then removes the variable instead of
    // setting it to an empty text.
    std::optional<std::string> savedTz;
};

TEST_F (TimerPanelTest, FirstUseStartsAtNineForAnHourTodayOrTomorrow)
{
    auto& s = openAt (at (6, 10, 18, 0));
    TimerPanel panel (s);
    EXPECT_TRUE (panel.atKey.getToggleState());
    EXPECT_TRUE (panel.forKey.getToggleState());
    EXPECT_EQ (panel.startBox.getText(), "21:00");
    EXPECT_EQ (panel.stopBox.getText(), "1:00");
    // Starts as true so that a summary which does not clear it fails the check below.
    bool complaint = true;
    EXPECT_EQ (panel.summary (complaint), "REC at 21:00 today, STOP after 1:00:00 (at 22:00)");
    EXPECT_FALSE (complaint);

    // The same panel gives a new answer, since the summary is worked out from the current clock:
    // at 21:30 the next 21:00 is tomorrow's.
    now = at (6, 10, 21, 30);
    EXPECT_EQ (panel.summary (complaint), "REC at 21:00 tomorrow, STOP after 1:00:00 (at 22:00)");

    // The first argument picks the group, false for the start and true for the stop. Start 0 is
    // now. Stop 0 is by hand, 1 is for a length and 2 is until a time of day.
    panel.choose (false, 0);
    panel.choose (true, 0);
    EXPECT_EQ (panel.summary (complaint), "REC now, STOP by hand");
    EXPECT_FALSE (panel.startBox.isEnabled());
    EXPECT_FALSE (panel.stopBox.isEnabled());
}

TEST_F (TimerPanelTest, TypedTextsBuildTimersOrComplain)
{
    const auto startComplaint = "Type the time to start as 21:30.";
    const auto forComplaint = "Type how long as 1:30 (an hour and a half) or 45 (minutes).";
    const auto untilComplaint = "Type the time to stop as 23:00.";
    const auto dayComplaint = "A recording can be up to 24 hours: type 24:00 or less.";
    // An empty complaint marks a row that must build a timer. Stop 1 reads its text as a length,
    // where a bare number is minutes, and stop 2 as a time of day. The start is the next such time
    // after now, so 9:05 typed at noon falls on the following day.
    const struct
    {
        juce::Time now;
        const char* start;
        int stop;
        const char* stopText;
        const char* complaint;
        juce::Time expectedStart;
        // Real time from start to stop. Until 23:00 from 23:30 runs into the next day, 23.5 hours,
        // and equal times mean 24 hours, not zero. From 01:00 to 05:00 is four hours by the clock,
        // but three in the spring night and five in the autumn one.
        double seconds;
    } cases[] = {
        { at (6, 10, 12, 0), "2130", 1, "45", "", at (6, 10, 21, 30), 2700 },
        { at (6, 10, 12, 0), "21.30", 1, "1:30", "", at (6, 10, 21, 30), 5400 },
        { at (6, 10, 12, 0), "9:05", 1, "1:30:15", "", at (6, 11, 9, 5), 5415 },
        { at (6, 10, 12, 0), "9:5", 1, "45", startComplaint, {}, 0 },
        { at (6, 10, 12, 0), "24:00", 1, "45", startComplaint, {}, 0 },
        { at (6, 10, 12, 0), "21:60", 1, "45", startComplaint, {}, 0 },
        { at (6, 10, 12, 0), "21:00", 1, "0", forComplaint, {}, 0 },
        { at (6, 10, 12, 0), "21:00", 1, "1:60", forComplaint, {}, 0 },
        { at (6, 10, 12, 0), "21:00", 1, "", forComplaint, {}, 0 },
        { at (6, 10, 12, 0), "21:00", 1, "24:00", "", at (6, 10, 21, 0), 86400 },
        { at (6, 10, 12, 0), "21:00", 1, "24:01", dayComplaint, {}, 0 },
        { at (6, 10, 12, 0), "21:00", 1, "9999", dayComplaint, {}, 0 },
        { at (6, 10, 12, 0), "23:30", 2, "23:00", "", at (6, 10, 23, 30), 23.5 * 3600 },
        { at (6, 10, 12, 0), "23:30", 2, "23:30", "", at (6, 10, 23, 30), 24 * 3600 },
        { at (6, 10, 12, 0), "23:30", 2, "25:00", untilComplaint, {}, 0 },
        { at (6, 10, 23, 0), "00:30", 2, "01:00", "", at (6, 11, 0, 30), 1800 },
        // The nights the clocks change: an hour less in spring, an hour more in autumn.
        { at (3, 28, 22, 0), "01:00", 2, "05:00", "", at (3, 29, 1, 0), 3 * 3600 },
        { at (10, 24, 22, 0), "01:00", 2, "05:00", "", at (10, 25, 1, 0), 5 * 3600 },
    };
    for (const auto& c : cases)
    {
        auto& s = openAt (c.now);
        TimerPanel panel (s);
        panel.startBox.setText (c.start, juce::dontSendNotification);
        panel.choose (true, c.stop);
        // Written after choose(), because choosing a stop key puts that key's own text into this
        // box and would replace it.
        panel.stopBox.setText (c.stopText, juce::dontSendNotification);
        Session::RecordTimer timer;
        juce::String complaint;
        const bool built = panel.buildTimer (timer, complaint);
        const auto label = juce::String (c.start) + " / " + c.stopText;
        EXPECT_EQ (complaint, c.complaint) << label;
        // The two results must agree: a timer is built exactly when there is no complaint.
        EXPECT_EQ (built, juce::String (c.complaint).isEmpty()) << label;
        if (built)
        {
            EXPECT_TRUE (timer.on);
            EXPECT_EQ (timer.start.toMilliseconds(), c.expectedStart.toMilliseconds()) << label;
            EXPECT_DOUBLE_EQ (timer.seconds, c.seconds) << label;
        }
    }
}

TEST_F (TimerPanelTest, TheSummaryNamesTheStopAndComplaintsStayUntilAKeyIsClicked)
{
    auto& s = openAt (at (6, 10, 12, 0));
    TimerPanel panel (s);
    panel.stopBox.setText ("45", juce::dontSendNotification);
    bool complaint = true;
    EXPECT_EQ (panel.summary (complaint), "REC at 21:00 today, STOP after 45:00 (at 21:45)");

    panel.stopBox.setText ("0", juce::dontSendNotification);
    // A text that cannot be used leaves the timer off and keeps the complaint as the hint.
    panel.setTimer();
    EXPECT_EQ (panel.hintText(), "Type how long as 1:30 (an hour and a half) or 45 (minutes).");
    EXPECT_FALSE (s.timer().on);
    // The text is valid again, yet the summary still shows the hint. Only choosing a key clears
    // it, even the key that is already chosen.
    panel.stopBox.setText ("45", juce::dontSendNotification);
    EXPECT_EQ (panel.summary (complaint), panel.hintText());
    EXPECT_TRUE (complaint);
    panel.choose (true, 1);
    EXPECT_EQ (panel.hintText(), "");
}

TEST_F (TimerPanelTest, ForAndUntilKeepTheirOwnTexts)
{
    auto& s = openAt (at (6, 10, 12, 0));
    TimerPanel panel (s);
    panel.stopBox.setText ("7:00", juce::dontSendNotification);
    panel.choose (true, 2);
    EXPECT_EQ (panel.stopBox.getText(), "23:00");
    // Leaving a key stores its text only if it can be read, so coming back brings up the last good
    // one, 23:00.
    panel.stopBox.setText ("nonsense", juce::dontSendNotification);
    panel.choose (true, 1);
    EXPECT_EQ (panel.stopBox.getText(), "7:00");
    panel.choose (true, 2);
    EXPECT_EQ (panel.stopBox.getText(), "23:00"); // the unreadable text is not shown

    panel.stopBox.setText ("abc", juce::dontSendNotification);
    // Goes through the by-hand key, which uses no text, to show that the length typed earlier
    // survives the detour.
    panel.choose (true, 0);
    panel.choose (true, 1);
    EXPECT_EQ (panel.stopBox.getText(), "7:00");
}

TEST_F (TimerPanelTest, StoredChoicesAreClampedAndOldStopValuesStillRead)
{
    // A null pointer means the key is missing from the settings. Choice 5 is limited to 2, until,
    // and -3 to 0, by hand. The length comes from timerForValue if present, else from the older
    // timerStopValue, and a text that cannot be read gives 1:00.
    const struct
    {
        const char* stopChoice;
        const char* forValue;
        const char* stopValue;
        bool untilStop, until;
        const char* box;
    } cases[] = {
        { "5", nullptr, nullptr, false, true, "23:00" },   { "-3", nullptr, nullptr, true, false, "1:00" },
        { "1", nullptr, "2:00", false, false, "2:00" },    { "1", "3:00", "2:00", false, false, "3:00" },
        { "1", "garbage", nullptr, false, false, "1:00" },
    };
    for (const auto& c : cases)
    {
        // The old session is closed before its settings file is replaced, and the new one opens
        // only after the keys are written, so each case reads just its own.
        session.reset();
        settingsFile.deleteFile();
        juce::StringPairArray stored;
        stored.set ("timerStopChoice", c.stopChoice);
        if (c.forValue != nullptr)
            stored.set ("timerForValue", c.forValue);
        if (c.stopValue != nullptr)
            stored.set ("timerStopValue", c.stopValue);
        writeSettings (stored);
        auto& s = openAt (at (6, 10, 12, 0));
        TimerPanel panel (s);
        // Both keys off means that the remaining one, for a length, is chosen.
        EXPECT_EQ (panel.untilStopKey.getToggleState(), c.untilStop) << c.stopChoice;
        EXPECT_EQ (panel.untilKey.getToggleState(), c.until) << c.stopChoice;
        EXPECT_EQ (panel.stopBox.getText(), c.box) << c.stopChoice;
    }
}

TEST_F (TimerPanelTest, SetTheTimerStoresItsKeysAndTurnItOffLeavesThem)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display for the call-out box";
    auto& s = openAt (at (6, 10, 12, 0));
    juce::Component target;
    {
        auto& box = TimerPanel::launch (s, target);
        // Becomes null when the box is deleted, so the wait below can notice the closing without
        // touching a dead object.
        juce::Component::SafePointer<juce::CallOutBox> watch (&box);
        // The panel is the box's first child and goes away with it, so it must not be used after
        // the wait.
        auto* panel = dynamic_cast<TimerPanel*> (box.getChildComponent (0));
        ASSERT_NE (panel, nullptr);
        // No timer is set yet, so there is nothing to turn off.
        EXPECT_FALSE (panel->offKey.isEnabled());
        panel->startBox.setText ("22:15", juce::dontSendNotification);
        panel->choose (true, 2);
        panel->stopBox.setText ("23:45", juce::dontSendNotification);
        panel->setTimer();
        EXPECT_TRUE (testing::pumpUntil ([&] { return watch == nullptr; }, 4000));
    }
    EXPECT_TRUE (s.timer().on);
    // From 22:15 until 23:45 is 90 minutes, held in seconds.
    EXPECT_DOUBLE_EQ (s.timer().seconds, 90 * 60);
    EXPECT_EQ (s.settings().getIntValue ("timerStartChoice", -1), 1);
    EXPECT_EQ (s.settings().getIntValue ("timerStopChoice", -1), 2);
    EXPECT_EQ (s.settings().getValue ("timerStartAt"), "22:15");
    EXPECT_EQ (s.settings().getValue ("timerUntilValue"), "23:45");
    // The length is stored too, although the other key was chosen, so both texts are there for the
    // next panel.
    EXPECT_EQ (s.settings().getValue ("timerForValue"), "1:00");

    // A second panel on the same session has to find the stored text and the running timer.
    auto& box = TimerPanel::launch (s, target);
    juce::Component::SafePointer<juce::CallOutBox> watch (&box);
    auto* panel = dynamic_cast<TimerPanel*> (box.getChildComponent (0));
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->stopBox.getText(), "23:45");
    EXPECT_TRUE (panel->offKey.isEnabled());
    panel->turnOff();
    EXPECT_TRUE (testing::pumpUntil ([&] { return watch == nullptr; }, 4000));
    EXPECT_FALSE (s.timer().on);
    EXPECT_EQ (s.statusText(), "The timer is off.");
    // Turning the timer off clears the timer itself but leaves the typed time for the next use.
    EXPECT_EQ (s.settings().getValue ("timerUntilValue"), "23:45");
}

} // namespace
} // namespace spoolbox::ui
