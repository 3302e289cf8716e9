#pragma once

#include <juce_events/juce_events.h>

namespace spoolbox
{

// JUCE reads the X connection only when its socket becomes readable. Any X call that waits for a
// reply on the message thread outside that read (a repaint waiting for its shared-memory
// completion, a focus query) pulls the events that arrived meanwhile into Xlib's own queue, where
// they sit, a key press among them, until the next event comes in. This timer sees such waiting
// events and sends the program an empty message of its own, so that the socket becomes readable
// and JUCE handles them in their order. Without an X display it does nothing.
class QueuedEventsWaker : private juce::Timer
{
public:
    QueuedEventsWaker();
    ~QueuedEventsWaker() override;

    // Whether events wait in the queue now (for tests).
    static bool eventsWait();

    // Sends the empty message when events wait; true when it did.
    static bool wakeIfWaiting();

private:
    void timerCallback() override;
};

} // namespace spoolbox
