// The Session's background jobs: one worker thread at a time for a save, CLEAN UP or loudness.
#include "formats/NameText.h"
#include "session/Session.h"

#include <utility>

namespace spoolbox
{

// Saves, loudness and CLEAN UP share this entry; the kind selects the wording here and the
// finishing step in jobFinished. Refusals come first, so they leave playback and the previous
// job's details alone.
void Session::startSaving (Job work, const juce::File& target, const juce::String& kind, const juce::String& statusText)
{
    if (isRecording())
    {
        const juce::String action = kind == "loudness" ? "measure." : (kind == "cleanup" ? "CLEAN UP." : "save.");
        setStatus ("Spoolbox is recording: STOP first, then " + action, true);
        return;
    }
    if (transport == TransportState::loading || transport == TransportState::busy)
    {
        setStatus ("One moment - Spoolbox is still " +
                       juce::String (transport == TransportState::busy ? "busy with the tape" : "loading") +
                       ": try again when it is done.",
                   true);
        return;
    }
    if (! hasAudio())
    {
        setStatus ("There is nothing to save yet: record or load a take first.", true);
        return;
    }
    if (transport == TransportState::playing)
        stop();
    // The previous worker must have ended before its target, kind and tape are overwritten.
    job.wait();

    targetOfJob = target;
    kindOfJob = kind;
    // Holds on to the tape as the job begins, so that jobFinished can tell whether it has been
    // replaced since.
    jobTape = published;

    const juce::String action = kind == "loudness" ? "measure" : (kind == "cleanup" ? "clean up" : "save");
    const bool started =
        startGuarded ("the " + kind + " job", [this, &work, &action]
                      { job.start (std::move (work), "There is not enough memory to " + action + " this."); });
    // A job that did not start must not leave the transport busy, since jobFinished is what sets
    // it back.
    if (! started)
        return;

    if (transport != TransportState::busy)
        setTransport (TransportState::busy);
    setStatus (statusText.isNotEmpty() ? statusText : "Saving " + target.getFileName() + "...", false);
}

void Session::jobFinished()
{
    job.wait();
    // The tape as the job began is let go here, so that its takes do not outlive their use.
    const auto startedWith = std::exchange (jobTape, nullptr);
    if (transport != TransportState::stopped)
        setTransport (TransportState::stopped);
    // Handled before the result is looked at, so dragOutFinished is also called after a failed or
    // cancelled drag.
    if (kindOfJob == "drag")
    {
        dragOutFinished (startedWith);
        return;
    }

    // A text here means that the job failed or was cancelled; only a failure is reported as an
    // error.
    if (job.result().isNotEmpty())
    {
        setStatus (job.result(), ! job.cancelRequested());
        return;
    }
    if (kindOfJob == "loudness")
    {
        loudnessFinished();
        return;
    }
    if (kindOfJob == "cleanup")
    {
        cleanUpFinished();
        return;
    }

    // Edits made while the job ran were not in the saved file: they stay unsaved.
    const bool unchangedSince = published == startedWith;
    const auto name = targetOfJob.getFileName();
    const auto where = " in " + targetOfJob.getParentDirectory().getFullPathName() + ".";
    if (kindOfJob == "take")
    {
        if (unchangedSince)
            unsavedTake = false;
        if (published != nullptr && ! published->tracks.empty())
        {
            TapeState renamed = *published;
            renamed.tracks[0].firstClip.takeName = cleanName (targetOfJob.getFileNameWithoutExtension());
            // Published directly, without commit or pushUndo. It must come after the comparison
            // above, because this replaces the tape pointer.
            published = std::make_shared<const TapeState> (std::move (renamed));
            updatePlayer();
        }
        setStatus ("Saved " + name + where, false);
    }
    else if (kindOfJob == "tape")
    {
        if (unchangedSince)
            unsavedTape = false;
        // The file and name are taken over even if later edits keep the tape marked as unsaved.
        fileOfTape = targetOfJob;
        nameOfTape = targetOfJob.getFileNameWithoutExtension();
        setStatus ("Saved the tape " + name + where + " LOAD > Open a tape brings it all back.", false);
    }
    else
        setStatus ("Saved the " + kindOfJob + ": " + name + where, false);
}

double Session::jobProgress() const noexcept
{
    return opening ? openJob.progress() : job.progress();
}

} // namespace spoolbox
