// Opening a whole tape from a project file on a thread of its own, and saving it as a job.
#include "formats/ProjectFile.h"
#include "session/Session.h"

namespace spoolbox
{

void Session::openTape (const juce::File& file)
{
    if (refuseOpening())
        return;
    // Opening replaces the tape with no way back: ask first when unsaved work would go, on the
    // Simple deck (an unsaved take) as on the Advanced deck (an unsaved tape). The unsaved marks
    // stay until the file has opened, so a file that fails leaves the work counted as unsaved.
    const bool unsavedWork = hasAudio() && (deck == advancedDeck ? unsavedTape : unsavedTake);
    if (unsavedWork && confirm)
    {
        const juce::String what = deck == advancedDeck ? "tape" : "take";
        confirm ("Open " + file.getFileName() + "?\n\nThe " + what +
                     " you have has not been saved. (Ctrl+Z won't bring it back.)",
                 [weak = juce::WeakReference<Session> (this), file]
                 {
                     if (auto* s = weak.get(); s != nullptr && ! s->refuseOpening())
                         s->startOpening (file);
                 });
        return;
    }
    startOpening (file);
}

bool Session::refuseOpening()
{
    if (! isRecording() && ! isBusyOrLoading())
        return false;
    setStatus ("Stop first, then open the tape.", false);
    return true;
}

void Session::startOpening (const juce::File& file)
{
    playback.stop();
    clearSongNames();
    albumTitleText.clear();
    openJob.wait();
    opening = true;
    openFile = file;

    const bool started = startGuarded ("opening the tape",
                                       [this, file]
                                       {
                                           // The tape read so far is handed over only when the whole file has been
                                           // read.
                                           openJob.start (
                                               [this, file] (const BackgroundJob::Progress& progress)
                                               {
                                                   TapeState read;
                                                   auto error = TapeFile::open (file, read,
                                                                                [&progress] (double fraction)
                                                                                {
                                                                                    progress (fraction);
                                                                                    return true;
                                                                                });
                                                   openedTape = std::move (read);
                                                   return error;
                                               },
                                               "There is not enough memory to open this tape.");
                                       });
    if (! started)
    {
        opening = false;
        return;
    }
    if (transport != TransportState::loading)
        setTransport (TransportState::loading);
    setStatus ("Opening " + file.getFileName() + "...", false);
}

void Session::finishOpening()
{
    openJob.wait();
    opening = false;

    if (openJob.result().isNotEmpty())
    {
        openedTape = TapeState {};
        setTransport (hasAudio() ? TransportState::stopped : TransportState::empty);
        updatePlayer();
        setStatus (openJob.result(), true);
        return;
    }

    deck = advancedDeck;
    setup.waitForSound = autoRecordAdvanced;
    scissors = false;
    storedSettings->setValue ("view", "advanced");
    published = std::make_shared<const TapeState> (withMinimumTracks (openedTape));
    openedTape = TapeState {};
    undoSteps.clear();
    ++undoChanges;
    redoSteps.clear();
    selected.track = selected.clip = selected.armedTrack = 0;
    clearHighlight();
    const auto start = published->extent().first;
    playheadAt = cursorAt = start < 1 ? 0 : start;
    fileOfTape = openFile;
    nameOfTape = openFile.getFileNameWithoutExtension();
    unsavedTake = unsavedTape = false;
    transport = published->hasAudio() ? TransportState::stopped : TransportState::empty;
    updatePlayer();
    updateNowPlaying();
    setStatus ("Opened the tape " + openFile.getFileName() + ": " + juce::String ((int) published->tracks.size()) +
                   " tracks.",
               false);
}

void Session::saveTape (const juce::File& file)
{
    storedSettings->setValue ("tapeFolder", file.getParentDirectory().getFullPathName());
    const TapeState::Ptr snapshot = published;
    startSaving ([snapshot, file] (const JobProgress& progress) { return TapeFile::save (snapshot, file, progress); },
                 file, "tape", {});
}

} // namespace spoolbox
