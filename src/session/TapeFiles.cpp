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
    const bool unsavedWork = hasAudio() && (mode == advancedDeck ? tapeUnsaved : takeUnsaved);
    if (unsavedWork && confirm)
    {
        const juce::String what = mode == advancedDeck ? "tape" : "take";
        confirm ("Open " + file.getFileName() + "?\n\nThe " + what + " you have has not been saved. (Ctrl+Z won't bring it back.)",
                 [weak = juce::WeakReference<Session> (this), file] {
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
    player.stop();
    clearSongNames();
    albumTitleText.clear();
    if (openThread.joinable())
        openThread.join();

    openingTape = true;
    openDone.exchange (false);
    openError.clear();
    openFile = file;
    jobProgress.exchange (0.0);

    const bool started = startGuarded ("opening the tape", [this, file] {
        openThread = std::thread ([this, file] {
            TapeState read;
            const auto error = TapeFile::open (file, read, [this] (double fraction) {
                jobProgress.exchange (fraction);
                return true;
            });
            openError = error;
            openedTape = std::move (read);
            openDone.exchange (true);
        });
    });
    if (! started)
    {
        openingTape = false;
        return;
    }
    if (state != TransportState::loading)
        setTransport (TransportState::loading);
    setStatus ("Opening " + file.getFileName() + "...", false);
}

void Session::finishOpening()
{
    if (openThread.joinable())
        openThread.join();
    openingTape = false;

    if (openError.isNotEmpty())
    {
        setTransport (hasAudio() ? TransportState::stopped : TransportState::empty);
        updatePlayer();
        setStatus (openError, true);
        return;
    }

    mode = advancedDeck;
    recSetup.waitForSound = autoRecordAdvanced;
    scissorsOn = false;
    settings->setValue ("view", "advanced");
    tape = std::make_shared<const TapeState> (withMinimumTracks (openedTape));
    openedTape = TapeState {};
    undoStack.clear();
    ++undoChanges;
    redoStack.clear();
    selectedTrack = selectedClip = armedTrack = 0;
    highlightStart = highlightEnd = 0;
    pendingVolume = {};
    const auto start = tape->extent().first;
    playhead = cursor = start < 1 ? 0 : start;
    tapeFile = openFile;
    tapeName = openFile.getFileNameWithoutExtension();
    takeUnsaved = tapeUnsaved = false;
    state = tape->hasAudio() ? TransportState::stopped : TransportState::empty;
    updatePlayer();
    updateNowPlaying();
    setStatus ("Opened the tape " + openFile.getFileName() + ": " + juce::String ((int) tape->tracks.size()) + " tracks.", false);
}

void Session::saveTape (const juce::File& file)
{
    settings->setValue ("tapeFolder", file.getParentDirectory().getFullPathName());
    const TapeState::Ptr snapshot = tape;
    startSaving ([snapshot, file] (const JobProgress& progress) { return TapeFile::save (snapshot, file, progress); }, file, "tape", {});
}

} // namespace spoolbox
