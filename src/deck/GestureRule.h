#pragma once

#include <functional>
#include <juce_core/juce_core.h>

namespace spoolbox
{
class Session;
}

namespace spoolbox::ui
{

// Turns the gestures of a panel's controls (drags, double-click resets, wheel notches, switch
// clicks) into undo steps. A gesture that starts on the same control less than 700 ms after
// that control's last one ended joins the step the run already pushed, but only while that step
// is still the newest on the undo stack; otherwise, or when the run has pushed nothing yet, it
// opens a gesture of its own. A start that arrives while a gesture of the rule is open (a double
// click nested inside its press) belongs to that gesture.
class GestureRule
{
public:
    static constexpr double joinMs = 700.0;

    explicit GestureRule (
        Session& session, std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); });

    void start (const void* control);
    void end (const void* control);

    // The control whose gesture is open, or null.
    const void* activeControl() const noexcept { return active; }

    std::function<double()> clock; // milliseconds

private:
    Session& session;

    const void* active = nullptr;
    int depth = 0;
    bool joined = false;

    const void* lastControl = nullptr;
    double lastEndMs = 0.0;
    bool runPushed = false;      // the last control's run put a step on the undo stack
    juce::uint64 runVersion = 0; // the undo stack's version right after that step
};

} // namespace spoolbox::ui
