// Looks into Xlib's queue every 20 ms and, when events sit there, has the X server send a client
// message to JUCE's hidden window. That message comes back over the socket, which wakes JUCE's own
// reading. The define must stand before the first include of juce_gui_basics, or the X types used
// here are not declared.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "QueuedEventsWaker.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
extern ::Window juce_messageWindowHandle; // JUCE's hidden window, whose messages it passes over
}

namespace spoolbox
{
namespace
{
::Display* juceDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}
} // namespace

QueuedEventsWaker::QueuedEventsWaker()
{
    // Asked only once: without a display at this moment the timer never starts.
    if (juceDisplay() != nullptr)
        startTimer (20);
}

QueuedEventsWaker::~QueuedEventsWaker()
{
    stopTimer();
}

bool QueuedEventsWaker::eventsWait()
{
    auto* display = juceDisplay();
    if (display == nullptr)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // QueuedAlready counts what Xlib has read so far, without touching the socket.
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) > 0;
}

bool QueuedEventsWaker::wakeIfWaiting()
{
    auto* display = juceDisplay();
    if (display == nullptr || juce::juce_messageWindowHandle == 0 || ! eventsWait())
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XEvent message {};
    message.xclient.type = ClientMessage;
    message.xclient.display = display;
    message.xclient.window = juce::juce_messageWindowHandle;
    message.xclient.message_type = XA_INTEGER;
    message.xclient.format = 32;
    auto* x = juce::X11Symbols::getInstance();
    x->xSendEvent (display, juce::juce_messageWindowHandle, False, NoEventMask, &message);
    // xSendEvent only buffers the request; without the flush it could stay unsent.
    x->xFlush (display);
    return true;
}

void QueuedEventsWaker::timerCallback()
{
    wakeIfWaiting();
}

} // namespace spoolbox
