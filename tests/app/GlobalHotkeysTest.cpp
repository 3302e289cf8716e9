/*
 * Checks the system-wide REC, PAUSE and MARK keys against a real X server, with xdotool as the
 * keyboard and a second client as the rival program. start() takes the keys, and presses arrive
 * through the callback while the test pumps messages, so each test has to pump before it looks at
 * pressed. registeredKeys and noneTakenBecause are static and describe the latest start or stop,
 * whichever object made it. The last test needs no display and covers sessions where X11 cannot be
 * used.
 */
#include "app/GlobalHotkeys.h"

#include "common/Fixtures.h"
#include "common/MessagePump.h"
#include "common/PrivateDisplay.h"
#include "platform/SystemHotkeys.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <vector>

namespace spoolbox::ui
{
namespace
{

using testing::runTool;

// A Wayland session is turned down even when DISPLAY is set as well, which is usual there because
// of Xwayland.
bool haveDisplay()
{
    return std::getenv ("DISPLAY") != nullptr && std::getenv ("WAYLAND_DISPLAY") == nullptr;
}

// The ASSERT leaves just this function; the calling test goes on after the failure is recorded.
void xdotool (const juce::StringArray& arguments)
{
    juce::StringArray all { "xdotool" };
    all.addArray (arguments);
    ASSERT_EQ (runTool (all), 0) << all.joinIntoString (" ");
}

using testing::pumpFor;

void pump (int milliseconds)
{
    pumpFor (milliseconds);
}

// Pumps until the callback has seen count presses or five seconds have passed, then a little more,
// so that a second, unwanted call would show too.
void pumpUntil (const std::vector<GlobalHotkeys::Key>& pressed, size_t count)
{
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (pressed.size() < count && juce::Time::getMillisecondCounter() < end)
        pump (20);
    pump (300);
}

// Another X11 client that holds combinations, as another program would.
struct OtherProgram
{
    // Opens a connection of its own, so the X server treats it as a different client. To be in the
    // way, it must hold its keys before start() is called.
    OtherProgram() { EXPECT_EQ (keys.open(), ""); }
    void hold (const char* key) { EXPECT_TRUE (keys.grab (1, { key, true, true, true })); }
    SystemHotkeys keys;
};

class GlobalHotkeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveDisplay())
            GTEST_SKIP() << "needs an X11 display";
        // The keys are the whole display's: each test takes them on a display of its own.
        display = std::make_unique<testing::PrivateDisplay>();
        if (! display->ready())
            GTEST_SKIP() << "Xvfb could not start";
    }

    // Returns the names of the keys that could not be taken; an empty text means that all three
    // were.
    juce::String start()
    {
        return hotkeys.start ([this] (GlobalHotkeys::Key key) { pressed.push_back (key); });
    }

    // Declared before hotkeys, so it is destroyed after it: the keys are given up while their X
    // server still runs.
    std::unique_ptr<testing::PrivateDisplay> display;
    GlobalHotkeys hotkeys;
    std::vector<GlobalHotkeys::Key> pressed;
};

TEST_F (GlobalHotkeysTest, TakesTheFirstCombinationsAndEachPressCallsBackOnce)
{
    EXPECT_EQ (start(), "");
    EXPECT_TRUE (hotkeys.isRunning());
    EXPECT_EQ (GlobalHotkeys::registeredKeys, "REC Ctrl+Alt+Shift+R, PAUSE Ctrl+Alt+Shift+P, MARK Ctrl+Alt+Shift+M");

    const struct
    {
        const char* keys;
        GlobalHotkeys::Key expected;
    } presses[] = { { "ctrl+alt+shift+r", GlobalHotkeys::rec },
                    { "ctrl+alt+shift+p", GlobalHotkeys::pause },
                    { "ctrl+alt+shift+m", GlobalHotkeys::mark } };
    for (const auto& press : presses)
    {
        // Emptied for each combination, so that a size of 1 means one call for this press alone.
        pressed.clear();
        xdotool ({ "key", press.keys });
        pumpUntil (pressed, 1);
        ASSERT_EQ (pressed.size(), 1u) << press.keys;
        EXPECT_EQ (pressed[0], press.expected) << press.keys;
    }

    // Without Shift the combination is not ours.
    pressed.clear();
    xdotool ({ "key", "ctrl+alt+r" });
    // Nothing is expected here, so there is no event to wait for; the fixed time gives a wrong
    // call the chance to show.
    pump (300);
    EXPECT_TRUE (pressed.empty());
}

TEST_F (GlobalHotkeysTest, NumLockAndCapsLockDoNotBreakTheKeys)
{
    ASSERT_EQ (start(), "");
    // X11 reports the lock keys as modifiers of a press, and a grab matches its modifiers exactly,
    // so the keys have to be taken for the lock states too. Num Lock is not switched off again, so
    // the second half runs with both locks on.
    xdotool ({ "key", "Num_Lock" });
    xdotool ({ "key", "ctrl+alt+shift+r" });
    pumpUntil (pressed, 1);
    EXPECT_EQ (pressed, std::vector<GlobalHotkeys::Key> { GlobalHotkeys::rec });

    pressed.clear();
    xdotool ({ "key", "Caps_Lock" });
    xdotool ({ "key", "ctrl+alt+shift+m" });
    pumpUntil (pressed, 1);
    EXPECT_EQ (pressed, std::vector<GlobalHotkeys::Key> { GlobalHotkeys::mark });
}

TEST_F (GlobalHotkeysTest, AHeldCombinationCallsBackOnce)
{
    ASSERT_EQ (start(), "");
    // A key held this long repeats by itself, and those repeats must not count as further presses.
    xdotool ({ "keydown", "ctrl+alt+shift+p" });
    pump (1500);
    xdotool ({ "keyup", "ctrl+alt+shift+p" });
    pump (300);
    EXPECT_EQ (pressed, std::vector<GlobalHotkeys::Key> { GlobalHotkeys::pause });

    // Once let go, the next press counts again.
    xdotool ({ "key", "ctrl+alt+shift+p" });
    // Waits for 2 because the first press is still in the list.
    pumpUntil (pressed, 2);
    EXPECT_EQ (pressed.size(), 2u);
}

TEST_F (GlobalHotkeysTest, ACombinationHeldByAnotherProgramFallsBackToTheFunctionKey)
{
    OtherProgram other;
    // Takes away the letter for PAUSE alone: that key moves to F10, while REC and MARK keep their
    // letters.
    other.hold ("p");
    EXPECT_EQ (start(), "");
    EXPECT_EQ (GlobalHotkeys::registeredKeys, "REC Ctrl+Alt+Shift+R, PAUSE Ctrl+Alt+Shift+F10, MARK Ctrl+Alt+Shift+M");
    xdotool ({ "key", "ctrl+alt+shift+F10" });
    pumpUntil (pressed, 1);
    EXPECT_EQ (pressed, std::vector<GlobalHotkeys::Key> { GlobalHotkeys::pause });
}

TEST_F (GlobalHotkeysTest, WhenOthersHoldEveryCombinationNothingIsTaken)
{
    OtherProgram other;
    // The first choice and the fallback of all three keys, six combinations in all.
    for (auto key : { "r", "p", "m", "F9", "F10", "F11" })
        other.hold (key);
    EXPECT_EQ (start(), "REC, PAUSE, MARK");
    EXPECT_EQ (GlobalHotkeys::registeredKeys, "");
    EXPECT_EQ (GlobalHotkeys::noneTakenBecause, "other programs hold them");
    // Running does not mean that a key is held. Here X11 itself works, so unavailableReason stays
    // empty and the cause is found in noneTakenBecause.
    EXPECT_TRUE (hotkeys.isRunning());
    EXPECT_EQ (hotkeys.unavailableReason(), "");
}

TEST_F (GlobalHotkeysTest, StopGivesTheKeysBackAndIsHarmlessTwice)
{
    GlobalHotkeys never;
    // Stopping an object that was not started must do nothing.
    never.stop();
    EXPECT_FALSE (never.isRunning());

    ASSERT_EQ (start(), "");
    hotkeys.stop();
    hotkeys.stop();
    EXPECT_FALSE (hotkeys.isRunning());
    EXPECT_EQ (GlobalHotkeys::registeredKeys, "");
    EXPECT_EQ (GlobalHotkeys::noneTakenBecause, "");

    // The proof that the keys were released: hold() expects each grab to succeed, which X11 would
    // refuse if the stopped object still had them.
    OtherProgram other;
    for (auto key : { "r", "p", "m" })
        other.hold (key);
}

TEST_F (GlobalHotkeysTest, ASecondStartTakesTheKeysAnew)
{
    ASSERT_EQ (start(), "");
    // Starts again without stop() between. If the first set of keys stayed active beside the
    // second, one press would call back twice.
    ASSERT_EQ (start(), "");
    xdotool ({ "key", "ctrl+alt+shift+r" });
    pumpUntil (pressed, 1);
    EXPECT_EQ (pressed.size(), 1u);
}

TEST_F (GlobalHotkeysTest, ACallbackThatStopsTheKeysEndsCleanly)
{
    hotkeys.start (
        [this] (GlobalHotkeys::Key key)
        {
            pressed.push_back (key);
            // Ends the keys from inside the very call that reports the press, so the object must
            // cope with being stopped while it is still handing out that press.
            hotkeys.stop();
        });
    xdotool ({ "key", "ctrl+alt+shift+r" });
    pumpUntil (pressed, 1);
    EXPECT_EQ (pressed.size(), 1u);
    EXPECT_FALSE (hotkeys.isRunning());
}

// Without X11 nothing is grabbed; the object still runs, so it is not started again and again.
TEST (GlobalHotkeysWithoutX11, NothingIsTakenAndTheReasonIsKnown)
{
    // In the second case DISPLAY is set, yet the Wayland session decides.
    struct Case
    {
        const char* display;
        const char* wayland;
        const char* reason;
    } cases[] = { { nullptr, nullptr, "no X11 display" }, { ":0", "wayland-0", "a Wayland session" } };

    // The environment belongs to the whole process, so both variables are noted here and put back
    // after the loop for the tests that follow.
    const juce::String savedDisplay = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    const juce::String savedWayland = juce::SystemStats::getEnvironmentVariable ("WAYLAND_DISPLAY", {});
    for (const auto& c : cases)
    {
        if (c.display == nullptr)
            unsetenv ("DISPLAY");
        else
            setenv ("DISPLAY", c.display, 1);
        if (c.wayland == nullptr)
            unsetenv ("WAYLAND_DISPLAY");
        else
            setenv ("WAYLAND_DISPLAY", c.wayland, 1);

        GlobalHotkeys hotkeys;
        // This wording, with "and", is for keys that cannot be had at all; when other programs
        // hold them, the names come back separated by commas.
        EXPECT_EQ (hotkeys.start ([] (GlobalHotkeys::Key) {}), "REC, PAUSE and MARK");
        EXPECT_TRUE (hotkeys.isRunning());
        EXPECT_EQ (hotkeys.unavailableReason(), c.reason);
        EXPECT_EQ (GlobalHotkeys::registeredKeys, "");
        EXPECT_EQ (GlobalHotkeys::noneTakenBecause, c.reason);
        hotkeys.stop();
        EXPECT_EQ (hotkeys.unavailableReason(), "");
        EXPECT_EQ (GlobalHotkeys::noneTakenBecause, "");
    }
    // A variable that was not set reads as empty here and is removed again, not set to an empty
    // text.
    if (savedDisplay.isEmpty())
        unsetenv ("DISPLAY");
    else
        setenv ("DISPLAY", savedDisplay.toRawUTF8(), 1);
    if (savedWayland.isEmpty())
        unsetenv ("WAYLAND_DISPLAY");
    else
        setenv ("WAYLAND_DISPLAY", savedWayland.toRawUTF8(), 1);
}

} // namespace
} // namespace spoolbox::ui
