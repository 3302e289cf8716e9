/*
 * Checks the background jobs that save and measure. startSaving() takes the work as a function,
 * the target file, a kind and a status text; the work runs on another thread while the session is
 * busy, and returns an empty string for success or a message otherwise. finish() then sees the job
 * through to its end, after which names, unsaved flags and status have their final values. Local
 * flags captured by the work must outlive it, so a test ends the job before it returns.
 */
#include "session/SessionFixture.h"

#include <atomic>

using namespace spoolbox;

namespace
{
class JobsTest : public spoolbox::testing::TakeSessionTest
{
protected:
    JobsTest() : TakeSessionTest (48000) {}
};
} // namespace

TEST_F (JobsTest, RefusalsNameTheAction)
{
    auto& s = open();
    SessionTestAccess::startSaving (s, [] (auto&) { return juce::String(); }, folder.getChildFile ("a.wav"), "take",
                                    {});
    EXPECT_EQ (s.statusText(), "There is nothing to save yet: record or load a take first.");
    EXPECT_TRUE (s.statusIsWarning());

    auto& r = withTake();
    // The kind decides how the refusal ends: "loudness" asks to measure, "cleanup" to CLEAN UP,
    // and "mix" to save.
    for (auto [kind, action] : { std::pair { "loudness", "measure." }, { "cleanup", "CLEAN UP." }, { "mix", "save." } })
    {
        SessionTestAccess::state (r) = TransportState::recording;
        SessionTestAccess::startSaving (r, [] (auto&) { return juce::String(); }, {}, kind, {});
        EXPECT_EQ (r.statusText(), "Spoolbox is recording: STOP first, then " + juce::String (action));
    }
    SessionTestAccess::state (r) = TransportState::loading;
    SessionTestAccess::startSaving (r, [] (auto&) { return juce::String(); }, {}, "take", {});
    EXPECT_EQ (r.statusText(), "One moment - Spoolbox is still loading: try again when it is done.");
    SessionTestAccess::state (r) = TransportState::stopped;
    // None of the refused calls may have started a job, whichever state or kind refused it.
    EXPECT_FALSE (SessionTestAccess::runningJob (r).started());
}

TEST_F (JobsTest, SavedTakeIsRenamedWithoutUndoStep)
{
    auto& s = withTake();
    const auto undoDepth = s.undoStack().size();
    std::atomic<bool> release { false };
    SessionTestAccess::startSaving (s,
                                    [&] (auto& progress)
                                    {
                                        // Holds the job until the test sets the flag, so the busy
                                        // state can be checked without a race. The loop does not
                                        // ask progress() about cancelling, so release has to be
                                        // set before finish().
                                        while (! release)
                                            juce::Thread::sleep (1);
                                        progress (0.5);
                                        return juce::String();
                                    },
                                    folder.getChildFile ("Concert.flac"), "take", {});
    EXPECT_EQ (s.state(), TransportState::busy);
    EXPECT_EQ (s.statusText(), "Saving Concert.flac...");
    EXPECT_FALSE (s.statusIsWarning());

    // A second job while the first runs is refused and the first goes on.
    SessionTestAccess::startSaving (s, [] (auto&) { return juce::String ("never"); }, folder.getChildFile ("b.wav"),
                                    "mix", {});
    EXPECT_EQ (s.statusText(), "One moment - Spoolbox is still busy with the tape: try again when it is done.");

    release = true;
    finish (s);
    EXPECT_EQ (s.state(), TransportState::stopped);
    // The take is named after the file without its extension. This changes the tape, yet the undo
    // depth checked below stays the same.
    EXPECT_EQ (s.tape()->tracks[0].firstClip.takeName, "Concert");
    EXPECT_FALSE (s.takeUnsaved());
    EXPECT_EQ (s.undoStack().size(), undoDepth);
    EXPECT_EQ (s.statusText(), "Saved Concert.flac in " + folder.getFullPathName() + ".");
}

TEST_F (JobsTest, EditsDuringASaveStayUnsaved)
{
    auto& s = withTake();
    std::atomic<bool> release { false };
    SessionTestAccess::startSaving (s,
                                    [&] (auto&)
                                    {
                                        while (! release)
                                            juce::Thread::sleep (1);
                                        return juce::String();
                                    },
                                    folder.getChildFile ("Tape.spoolbox"), "tape", {});
    TapeState edited = *s.tape();
    edited.master.volume = -3.0f;
    // The file being written holds the tape as it was when saving began, so finishing the job must
    // not mark this later change as saved.
    s.commit (edited, true);
    release = true;
    finish (s);
    EXPECT_TRUE (s.tapeUnsaved());
    EXPECT_EQ (s.tapeName(), "Tape");
    EXPECT_EQ (s.statusText(), "Saved the tape Tape.spoolbox in " + folder.getFullPathName() +
                                   ". LOAD > Open a tape brings it all back.");

    auto& t = withTake();
    SessionTestAccess::startSaving (t, [] (auto&) { return juce::String(); }, folder.getChildFile ("Tape.spoolbox"),
                                    "tape", {});
    finish (t);
    EXPECT_FALSE (t.tapeUnsaved());
    EXPECT_EQ (t.tapeFile(), folder.getChildFile ("Tape.spoolbox"));
}

TEST_F (JobsTest, StopCancelsAndFailuresWarn)
{
    auto& s = withTake();
    SessionTestAccess::startSaving (
        s,
        [] (auto& progress)
        {
            // progress() returns false once cancelling was asked for; the work has to poll it and
            // return by itself.
            while (progress (0.1))
                juce::Thread::sleep (1);
            return juce::String ("Saving was cancelled.");
        },
        folder.getChildFile ("x.wav"), "mix", "Saving the mix...");
    EXPECT_EQ (s.statusText(), "Saving the mix...");
    // stop() makes the request and finish() waits for the work to notice it. The message that
    // comes back is shown plainly, while the disk error below is a warning.
    s.stop();
    finish (s);
    EXPECT_EQ (s.statusText(), "Saving was cancelled.");
    EXPECT_FALSE (s.statusIsWarning());

    SessionTestAccess::startSaving (s, [] (auto&) { return juce::String ("The disk is full."); },
                                    folder.getChildFile ("x.wav"), "mix and 2 tracks", {});
    finish (s);
    EXPECT_EQ (s.statusText(), "The disk is full.");
    EXPECT_TRUE (s.statusIsWarning());

    SessionTestAccess::startSaving (s, [] (auto&) { return juce::String(); }, folder.getChildFile ("x.wav"),
                                    "mix and 2 tracks", {});
    finish (s);
    EXPECT_EQ (s.statusText(), "Saved the mix and 2 tracks: x.wav in " + folder.getFullPathName() + ".");
}

TEST_F (JobsTest, DestructionCancelsARunningJob)
{
    auto& s = withTake();
    std::atomic<bool> sawCancel { false };
    SessionTestAccess::startSaving (s,
                                    [&] (auto& progress)
                                    {
                                        while (progress (0.2))
                                            juce::Thread::sleep (1);
                                        sawCancel = true;
                                        return juce::String ("Saving was cancelled.");
                                    },
                                    folder.getChildFile ("x.wav"), "mix", {});
    // Destroying the session has to cancel the job and wait for its thread, because the work still
    // writes to sawCancel on this test's stack.
    session.reset();
    EXPECT_TRUE (sawCancel);
}
