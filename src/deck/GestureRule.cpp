/*
 * Counts nested starts and ends so that only the outermost pair opens or closes a session gesture,
 * and remembers the last run to decide whether the next one joins it.
 */
#include "GestureRule.h"

#include "SessionReads.h"

namespace spoolbox::ui
{

GestureRule::GestureRule (Session& s, std::function<double()> ms) : clock (std::move (ms)), session (s) {}

void GestureRule::start (const void* control)
{
    if (depth++ > 0)
        return;
    active = control;
    joined = control == lastControl && runPushed && clock() - lastEndMs < joinMs &&
             polled::undoVersion (session) == runVersion && ! session.gestureOpen();
    if (! joined)
    {
        runPushed = false;
        session.beginGesture();
    }
}

void GestureRule::end (const void* control)
{
    // An end without a start is ignored, so depth cannot go below zero.
    if (depth == 0 || --depth > 0)
        return;
    juce::ignoreUnused (control);
    if (! joined && session.endGesture())
    {
        // A joined gesture or one that pushed nothing leaves the recorded version alone.
        runPushed = true;
        runVersion = polled::undoVersion (session);
    }
    lastControl = active;
    lastEndMs = clock();
    active = nullptr;
    joined = false;
}

} // namespace spoolbox::ui
