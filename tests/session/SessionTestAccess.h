/*
 * Hands tests references to the fields inside a Session, so one function serves both to read a
 * field and to assign it. An assignment through such a reference runs none of the Session's
 * operations: whatever a setter or a commit does besides storing the value does not happen. A test
 * that pretends a state must therefore set each field which that state depends on. The references
 * point into the Session object itself and dangle once it is destroyed, which the fixture's open()
 * does to the previous one. The exception is startSaving, which calls the Session's own operation.
 */
#pragma once

#include "session/Session.h"

namespace spoolbox
{

// The tests' one way into the Session's own state, for setting up a state that no operation
// reaches directly (a recording in the middle, a job that runs) and for looking at what no view
// needs. Each function gives that part of the Session under the name the views know it by.
struct SessionTestAccess
{
    // Sets the field alone, where setTransport is a call into the Session. To pretend a recording,
    // a test also gives the recorder a take, because mark() works out its position from that take.
    static TransportState& state (Session& s) noexcept { return s.transport; }
    static int& mode (Session& s) noexcept { return s.deck; }
    // This is the pointer to the current tape, so assigning it replaces the whole tape without
    // going through commit(). To change a tape the usual way, copy *s.tape(), edit the copy and
    // commit it.
    static TapeState::Ptr& tape (Session& s) noexcept { return s.published; }
    // The whole selection in one object. The functions below that return parts of s.selected refer
    // into this same object, so assigning a new Selection here overwrites what was set through
    // them.
    static Selection& selection (Session& s) noexcept { return s.selected; }
    static int& selectedTrack (Session& s) noexcept { return s.selected.track; }
    static int& selectedClip (Session& s) noexcept { return s.selected.clip; }
    static int& armedTrack (Session& s) noexcept { return s.selected.armedTrack; }
    static juce::int64& highlightStart (Session& s) noexcept { return s.selected.highlightStart; }
    static juce::int64& highlightEnd (Session& s) noexcept { return s.selected.highlightEnd; }
    static bool& clipPicked (Session& s) noexcept { return s.selected.clipPicked; }
    static std::vector<juce::int64>& albumDividers (Session& s) noexcept { return s.selected.albumDividers; }
    static bool& scissorsOn (Session& s) noexcept { return s.scissors; }
    static juce::int64& playhead (Session& s) noexcept { return s.playheadAt; }
    static juce::int64& cursor (Session& s) noexcept { return s.cursorAt; }
    static bool& loop (Session& s) noexcept { return s.looping; }
    static int& playMode (Session& s) noexcept { return s.playModeIndex; }
    static std::deque<UndoStep>& undoStack (Session& s) noexcept { return s.undoSteps; }
    static std::deque<UndoStep>& redoStack (Session& s) noexcept { return s.redoSteps; }
    static juce::String& statusText (Session& s) noexcept { return s.status; }
    static bool& statusIsWarning (Session& s) noexcept { return s.statusWarning; }
    static bool& takeUnsaved (Session& s) noexcept { return s.unsavedTake; }
    static bool& tapeUnsaved (Session& s) noexcept { return s.unsavedTape; }
    static juce::File& tapeFile (Session& s) noexcept { return s.fileOfTape; }
    static juce::String& tapeName (Session& s) noexcept { return s.nameOfTape; }
    // Assigning a source here skips setSource, so no settings key is written and the input
    // pre-roll is not reset. The same holds for the Advanced deck's source below.
    static RecordSource& simpleSource (Session& s) noexcept { return s.simpleDeckSource; }
    static RecordSource& advancedSource (Session& s) noexcept { return s.advancedDeckSource; }
    static RecSetup& recSetup (Session& s) noexcept { return s.setup; }
    static int& recordingTrack (Session& s) noexcept { return s.trackBeingRecorded; }
    static bool& recordingWaitedForSound (Session& s) noexcept { return s.recordBeganWaiting; }
    // Filling this list only stores the marks. That suits a test that calls markersToDividers
    // itself with a track of its choice, whereas setSongMarkers leaves the list empty again when
    // it returns.
    static std::vector<SongMarker>& songMarkers (Session& s) noexcept { return s.notedMarkers; }
    // Flips the flag and nothing else, so a now-playing reader that is already running goes on
    // reading. A test can thus turn naming off for one step and on again without a restart.
    static bool& nameSongs (Session& s) noexcept { return s.namingSongs; }
    static bool& splitAtSilence (Session& s) noexcept { return s.splittingAtSilence; }
    static double& alreadyRolling (Session& s) noexcept { return s.alreadyRollingSetting; }
    static double& inputPreRoll (Session& s) noexcept { return s.inputPreRollSeconds; }
    static Session::RecordTimer& timer (Session& s) noexcept { return s.recordTimer; }
    static MeterReading& lastMeter (Session& s) noexcept { return s.lastReading; }
    static Player& player (Session& s) noexcept { return s.playback; }
    // The recorder as a whole, whose members a test sets directly: take for the length recorded so
    // far, waitingForSound for AUTO REC that has not begun, sourceName for the name shown while
    // recording.
    static LoopbackRecorder& recorder (Session& s) noexcept { return s.capture; }
    static std::vector<SongInfo>& songNameEntries (Session& s) noexcept { return s.songNameList; }
    static juce::String& albumTitleEntry (Session& s) noexcept { return s.albumTitleText; }
    static SelectionVolume& pendingVolumeOf (Session& s) noexcept { return s.pendingVolume; }
    static std::deque<TapeState::Ptr>& retiredSnapshots (Session& s) noexcept { return s.retiredStates; }
    static juce::int64& glideTarget (Session& s) noexcept { return s.moveTarget; }
    static double& glideFrom (Session& s) noexcept { return s.moveFrom; }
    static double& glideStartMs (Session& s) noexcept { return s.moveStartMs; }
    static double& glideDurationMs (Session& s) noexcept { return s.moveDurationMs; }
    static TapeState& tapeBeforeRecording (Session& s) noexcept { return s.tapeBeforeTake; }
    static size_t& undoDepthAtRecording (Session& s) noexcept { return s.undoDepthAtRec; }
    static juce::int64& recordingStart (Session& s) noexcept { return s.recordStart; }
    static bool& importRunning (Session& s) noexcept { return s.importing; }
    static juce::int64& nextImport (Session& s) noexcept { return s.importIndex; }
    static std::vector<juce::File>& filesToImport (Session& s) noexcept { return s.importQueue; }
    static std::vector<std::pair<juce::File, Take::Ptr>>& importedSoFar (Session& s) noexcept
    {
        return s.importedTakes;
    }
    static double& standbyRetryAt (Session& s) noexcept { return s.standbyRetryMs; }
    static double& lastPlayedAt (Session& s) noexcept { return s.lastPlayingMs; }
    static bool& timedRecordingOn (Session& s) noexcept { return s.timedRecording; }
    static bool& startsFromTimer (Session& s) noexcept { return s.startingFromTimer; }
    static double& timedStartAt (Session& s) noexcept { return s.timedStartMs; }
    static double& timedLength (Session& s) noexcept { return s.timedSeconds; }
    static bool& keptAwake (Session& s) noexcept { return s.awake; }
    static TapeState::Ptr& tapeAtJobStart (Session& s) noexcept { return s.jobTape; }
    static Take::Ptr& cleanUpResult (Session& s) noexcept { return s.cleanedTake; }
    static Take::Ptr& cleanUpSource (Session& s) noexcept { return s.cleanSourceTake; }
    static bool& advancedAutoRecord (Session& s) noexcept { return s.autoRecordAdvanced; }
    static bool& simpleAutoRecord (Session& s) noexcept { return s.autoRecordSimple; }
    static NowPlaying& nowPlayingReader (Session& s) noexcept { return s.nowPlaying; }
    static TakeLoader& takeLoader (Session& s) noexcept { return s.loader; }
    static BackgroundJob& runningJob (Session& s) noexcept { return s.job; }
    static BackgroundJob& openingJob (Session& s) noexcept { return s.openJob; }

    // A job of the test's own making, started the way the saves start theirs.
    static void startSaving (Session& s, Session::Job job, const juce::File& target, const juce::String& kind,
                             const juce::String& statusText)
    {
        // The job is taken by value and moved on, so it may own what it captures.
        s.startSaving (std::move (job), target, kind, statusText);
    }
};

} // namespace spoolbox
