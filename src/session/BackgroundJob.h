#pragma once

#include <atomic>
#include <functional>
#include <juce_core/juce_core.h>
#include <thread>

namespace spoolbox
{

// One piece of long work on a thread of its own: a save, CLEAN UP, a measurement or the opening
// of a tape. The message thread starts it, asks done() on its tick and reads the outcome after
// wait(). Whatever the work throws is caught on its thread and becomes the outcome.
class BackgroundJob
{
public:
    // The work receives a progress callback (fraction 0..1; false = stop) and returns a text:
    // empty on success, else one sentence for the user.
    using Progress = std::function<bool (double)>;
    using Work = std::function<juce::String (const Progress&)>;

    BackgroundJob() = default;
    // Asks a running work to stop and waits for it.
    ~BackgroundJob();

    // Waits for the previous work, then runs this one. outOfMemory is the outcome when the work
    // runs out of memory. Throws std::system_error when the system gives no thread; the job is
    // then idle.
    void start (Work work, const juce::String& outOfMemory);
    // Asks the work to stop: its progress callback returns false from now on.
    void cancel() noexcept { cancelled.store (true); }
    // Waits until the work has ended (at once when none runs); done() is false again after it.
    void wait();

    // True from start() until the next wait().
    bool started() const noexcept { return thread.joinable(); }
    // True from the moment the work has ended until the next wait().
    bool done() const noexcept { return finished.load(); }
    bool cancelRequested() const noexcept { return cancelled.load(); }
    double progress() const noexcept { return fraction.load(); }
    // The outcome of the last work; read it after wait().
    const juce::String& result() const noexcept { return outcome; }

private:
    std::thread thread;
    std::atomic<double> fraction { 0.0 };
    std::atomic<bool> cancelled { false };
    std::atomic<bool> finished { false };
    juce::String outcome; // written by the work's thread before finished, read after it

    JUCE_DECLARE_NON_COPYABLE (BackgroundJob)
};

} // namespace spoolbox
