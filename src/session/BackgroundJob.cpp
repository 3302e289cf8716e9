/*
 * Runs one piece of work on its own thread and carries its outcome back. start() resets the shared
 * state before the thread exists; the work then reports through the progress callback, and its
 * text is stored before finished is set. wait() joins the thread.
 */
#include "session/BackgroundJob.h"

#include <new>
#include <utility>

namespace spoolbox
{

BackgroundJob::~BackgroundJob()
{
    // Destroying a std::thread that is still joinable would end the program.
    cancel();
    wait();
}

void BackgroundJob::start (Work work, const juce::String& outOfMemory)
{
    wait();
    fraction.store (0.0);
    cancelled.store (false);
    finished.store (false);
    outcome.clear();

    thread = std::thread (
        [this, body = std::move (work), outOfMemory]
        {
            juce::String text;
            try
            {
                text = body (
                    [this] (double f)
                    {
                        // Cancelling takes effect only when the work calls this and heeds the
                        // answer.
                        fraction.store (f);
                        return ! cancelled.load();
                    });
            }
            catch (const std::bad_alloc&)
            {
                text = outOfMemory;
            }
            catch (const std::exception& e)
            {
                text = "Spoolbox ran into an error it did not expect: " + juce::String (e.what());
            }
            catch (...)
            {
                text = "Spoolbox ran into an error it did not expect.";
            }
            outcome = std::move (text);
            finished.store (true);
        });
}

void BackgroundJob::wait()
{
    if (thread.joinable())
        thread.join();
    finished.store (false);
}

} // namespace spoolbox
