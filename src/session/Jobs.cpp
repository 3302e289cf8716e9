// The Session's background jobs: one worker thread at a time for a save, CLEAN UP or loudness.
#include "session/Session.h"

#include <utility>

namespace spoolbox
{

void Session::startSaving (Job job, const juce::File& target, const juce::String& kind, const juce::String& savingText)
{
    if (isRecording())
    {
        const juce::String action = kind == "loudness" ? "measure." : (kind == "cleanup" ? "CLEAN UP." : "save.");
        setStatus ("Spoolbox is recording: STOP first, then " + action, true);
        return;
    }
    if (state == TransportState::loading || state == TransportState::busy)
    {
        setStatus ("One moment - Spoolbox is still " + juce::String (state == TransportState::busy ? "busy with the tape" : "loading")
                       + ": try again when it is done.",
                   true);
        return;
    }
    if (! hasAudio())
    {
        setStatus ("There is nothing to save yet: record or load a take first.", true);
        return;
    }
    if (state == TransportState::playing)
        stop();
    if (jobThread.joinable())
        jobThread.join();

    jobTarget = target;
    jobKind = kind;
    jobTape = tape;
    jobProgress.exchange (0.0);
    jobCancel.exchange (false);
    jobDone.exchange (false);
    jobResult.clear();

    const bool started = startGuarded ("the " + kind + " job", [this, &job] {
        jobThread = std::thread ([this, body = std::move (job)] {
            const JobProgress progress = [this] (double fraction) {
                jobProgress.exchange (fraction);
                return ! jobCancel.load();
            };
            auto result = body (progress);
            jobResult = std::move (result);
            jobDone.exchange (true);
        });
    });
    if (! started)
        return;

    if (state != TransportState::busy)
        setTransport (TransportState::busy);
    setStatus (savingText.isNotEmpty() ? savingText : "Saving " + target.getFileName() + "...", false);
}

void Session::jobFinished()
{
    if (jobThread.joinable())
        jobThread.join();
    jobDone.exchange (false);
    // The tape as the job began is let go here, so that its takes do not outlive their use.
    const auto startedWith = std::exchange (jobTape, nullptr);
    if (state != TransportState::stopped)
        setTransport (TransportState::stopped);

    if (jobResult.isNotEmpty())
    {
        setStatus (jobResult, ! jobCancel.load());
        return;
    }
    if (jobKind == "loudness")
    {
        loudnessFinished();
        return;
    }
    if (jobKind == "cleanup")
    {
        cleanUpFinished();
        return;
    }

    // Edits made while the job ran were not in the saved file: they stay unsaved.
    const bool unchangedSince = tape == startedWith;
    const auto name = jobTarget.getFileName();
    const auto where = " in " + jobTarget.getParentDirectory().getFullPathName() + ".";
    if (jobKind == "take")
    {
        if (unchangedSince)
            takeUnsaved = false;
        if (tape != nullptr && ! tape->tracks.empty())
        {
            TapeState renamed = *tape;
            renamed.tracks[0].firstClip.takeName = jobTarget.getFileNameWithoutExtension();
            tape = std::make_shared<const TapeState> (std::move (renamed));
            updatePlayer();
        }
        setStatus ("Saved " + name + where, false);
    }
    else if (jobKind == "tape")
    {
        if (unchangedSince)
            tapeUnsaved = false;
        tapeFile = jobTarget;
        tapeName = jobTarget.getFileNameWithoutExtension();
        setStatus ("Saved the tape " + name + where + " LOAD > Open a tape brings it all back.", false);
    }
    else
        setStatus ("Saved the " + jobKind + ": " + name + where, false);
}

} // namespace spoolbox
