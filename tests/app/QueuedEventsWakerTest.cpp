// Events that an X call pulled into Xlib's queue outside JUCE's read still reach the window.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/QueuedEventsWaker.h"

#include "TestDisplay.h"
#include "common/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct KeyCatcher : juce::Component
{
    int presses = 0;
    bool keyPressed (const juce::KeyPress&) override
    {
        ++presses;
        return true;
    }
};

// Sends the window a key press and waits for the server's answer to a round trip, which reads
// the press into Xlib's queue without JUCE seeing it.
void sendKeyAndRoundTrip (juce::Component& window)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto* x = juce::X11Symbols::getInstance();
    const auto handle = (::Window) window.getPeer()->getNativeHandle();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XEvent press {};
    press.xkey.type = 2; // KeyPress, a name that JUCE takes for its own class
    press.xkey.display = display;
    press.xkey.window = handle;
    press.xkey.root = x->xDefaultRootWindow (display);
    press.xkey.keycode = x->xKeysymToKeycode (display, XK_a);
    press.xkey.same_screen = True;
    x->xSendEvent (display, handle, False, KeyPressMask, &press);
    x->xSync (display, False);
}
} // namespace

TEST (QueuedEventsWaker, AKeyPressLeftInXlibsQueueReachesTheWindow)
{
    if (! spoolbox::testing::prepareTestDisplay())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";

    KeyCatcher window;
    window.setSize (120, 80);
    window.addToDesktop (0);
    window.setVisible (true);
    spoolbox::testing::pumpFor (300);
    ASSERT_NE (window.getPeer(), nullptr);

    sendKeyAndRoundTrip (window);
    ASSERT_TRUE (spoolbox::QueuedEventsWaker::eventsWait());
    spoolbox::testing::pumpFor (300);
    EXPECT_EQ (window.presses, 0) << "JUCE alone leaves the queued press waiting";

    spoolbox::QueuedEventsWaker waker;
    EXPECT_TRUE (spoolbox::testing::pumpUntil ([&] { return window.presses == 1; }, 3000));
    EXPECT_FALSE (spoolbox::QueuedEventsWaker::eventsWait());
}
