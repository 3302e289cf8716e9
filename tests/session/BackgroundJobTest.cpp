/*
 * Checks the life of a BackgroundJob: start runs a function on another thread, done tells when it
 * has ended, and wait collects it so that the job can be started again. The function reports
 * through a progress callback, whose return value tells it whether to go on, and the text it
 * returns becomes the result. Exceptions are turned into result texts as well.
 */
#include "session/BackgroundJob.h"

#include "common/Fixtures.h"

#include <atomic>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

using namespace spoolbox;
using spoolbox::testing::eventually;

TEST (BackgroundJobTest, TheOutcomeAndProgressOfTheWorkAreKeptUntilTheNextStart)
{
    BackgroundJob job;
    EXPECT_FALSE (job.started());
    job.start (
        [] (const BackgroundJob::Progress& progress)
        {
            progress (0.25);
            return juce::String ("Saved half of it.");
        },
        "no memory");
    EXPECT_TRUE (job.started());
    ASSERT_TRUE (eventually ([&] { return job.done(); }));
    job.wait();
    EXPECT_FALSE (job.done()); // collected
    EXPECT_FALSE (job.started());
    EXPECT_EQ (job.result(), "Saved half of it.");
    EXPECT_DOUBLE_EQ (job.progress(), 0.25);
    EXPECT_FALSE (job.cancelRequested());

    // This work does not report progress, so the 0.0 below shows that start clears the value left
    // by the run before.
    job.start ([] (const BackgroundJob::Progress&) { return juce::String(); }, "no memory");
    job.wait();
    EXPECT_TRUE (job.result().isEmpty());
    EXPECT_DOUBLE_EQ (job.progress(), 0.0);
}

TEST (BackgroundJobTest, CancelMakesTheProgressCallbackSayStop)
{
    BackgroundJob job;
    std::atomic<bool> running { false };
    job.start (
        [&] (const BackgroundJob::Progress& progress)
        {
            running = true;
            while (progress (0.5))
                juce::Thread::sleep (1);
            return juce::String ("Stopped.");
        },
        "no memory");
    // Cancelling only after the work has begun makes sure the request reaches a running loop. The
    // flag is atomic because two threads use it.
    ASSERT_TRUE (eventually ([&] { return running.load(); }));
    EXPECT_FALSE (job.done());
    job.cancel();
    job.wait();
    EXPECT_TRUE (job.cancelRequested());
    // A cancelled job still hands over the text its work returned.
    EXPECT_EQ (job.result(), "Stopped.");

    // The next work starts without the request.
    job.start ([] (const BackgroundJob::Progress& progress) { return juce::String (progress (1.0) ? "on" : "off"); },
               "no memory");
    job.wait();
    EXPECT_EQ (job.result(), "on");
}

TEST (BackgroundJobTest, WhatTheWorkThrowsBecomesItsOutcome)
{
    const struct
    {
        std::function<void()> raise;
        const char* outcome;
    } cases[] = {
        { [] { throw std::bad_alloc(); }, "There is not enough memory to open this tape." },
        { [] { throw std::runtime_error ("disk gone"); }, "Spoolbox ran into an error it did not expect: disk gone" },
        { [] { throw 7; }, "Spoolbox ran into an error it did not expect." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.outcome);
        BackgroundJob job;
        job.start (
            [&c] (const BackgroundJob::Progress&) -> juce::String
            {
                c.raise();
                return "never";
            },
            "There is not enough memory to open this tape.");
        ASSERT_TRUE (eventually ([&] { return job.done(); }));
        job.wait();
        EXPECT_EQ (job.result(), c.outcome);
    }
}

TEST (BackgroundJobTest, DestroyingTheJobStopsAndAwaitsTheWork)
{
    // Declared outside the block so that it outlives the job. The loop ends only when progress
    // returns false, so a destructor that did not cancel would hang here, and one that did not
    // wait could leave this false.
    std::atomic<bool> ended { false };
    {
        BackgroundJob job;
        job.start (
            [&] (const BackgroundJob::Progress& progress)
            {
                while (progress (0.0))
                    juce::Thread::sleep (1);
                ended = true;
                return juce::String();
            },
            "no memory");
    }
    EXPECT_TRUE (ended.load());
}
