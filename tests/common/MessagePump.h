#pragma once

#include <functional>
#include <juce_events/juce_events.h>

namespace juce
{
// The message loop's one step (juce_events defines it; modal loops are off in this build).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace spoolbox::testing
{

// Runs the message loop for a while.
inline void pumpFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
}

// Runs the message loop until the condition holds or the time-out has passed; the result is the
// condition's.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 8000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
    }
    return true;
}

} // namespace spoolbox::testing
