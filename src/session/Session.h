#pragma once

// The recorder header also brings the capture-source records and queries (outputs, inputs,
// volumes, keeping the computer awake).
#include "engine/CleanUp.h"
#include "engine/LoopbackRecorder.h"
#include "engine/Loudness.h"
#include "engine/NowPlaying.h"
#include "engine/Player.h"
#include "engine/RecordSource.h"
#include "formats/SaveFormat.h"
#include "formats/TakeLoader.h"
#include "model/TapeModel.h"
#include "session/BackgroundJob.h"

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace spoolbox
{

enum class TransportState : int
{
    empty = 0,
    stopped = 1,
    recording = 2,
    recordingPaused = 3,
    playing = 4,
    playbackPaused = 5,
    moving = 6,  // an animated move of the playhead to a new position
    loading = 7, // also while a project file opens
    busy = 8     // a job (save, CLEAN UP, loudness) runs
};

// What belongs to the tape in one undo step beside its tracks: the selected track and clip, the
// armed track, the highlight and the album dividers.
struct Selection
{
    int track = 0;
    int clip = 0; // 0 the track's first clip, n its further clip n - 1
    int armedTrack = 0;
    juce::int64 highlightStart = 0;
    juce::int64 highlightEnd = 0;
    bool clipPicked = false;
    std::vector<juce::int64> albumDividers; // timeline positions inside the selected take
};

// One undo step: the whole tape (sharing its takes) and the selection that belongs to it. A step
// pushed because the album of the selected take was about to be thrown away also holds its song
// names and album title, so that going back to it brings the album back.
struct UndoStep
{
    TapeState tape;
    Selection selection;
    bool holdsAlbum = false;
    std::vector<SongInfo> songNames;
    juce::String albumTitle;
};

// A song change noted while recording: MARK (no names), or a new song from the player.
struct SongMarker
{
    juce::int64 position = 0; // frames from the start of the take being recorded
    SongInfo info;
};

// The tape session: the one object every view talks to. It owns the engines and the settings,
// publishes immutable TapeState snapshots, runs the transport and keeps the status line. Every
// operation runs on the message thread; changes are announced with change messages.
//
// The class is spread over several files, one per area: Session.cpp (life, settings, mode,
// selection, publication), Tick.cpp (the 30 Hz timer), Undo.cpp, Sources.cpp, RecordTimer.cpp,
// TakesFolder.cpp, Editing.cpp, ClipCommands.cpp, Transport.cpp, Recording.cpp, Standby.cpp,
// Loading.cpp, Jobs.cpp, Saving.cpp, Album.cpp, TapeFiles.cpp, CleanUpJobs.cpp and SongMarks.cpp
// (song changes noted while recording).
class Session : public juce::ChangeBroadcaster, public juce::Timer
{
public:
    static constexpr int simpleDeck = 0;
    static constexpr int advancedDeck = 1;
    static constexpr size_t maxUndoSteps = 300;
    static constexpr size_t keptSnapshots = 24;

    // The record timer: start recording at a time of day, optionally for a length.
    struct RecordTimer
    {
        bool on = false;
        juce::Time start;
        double seconds = 0.0; // 0 or less = until STOP
    };

    // Where the Session reads the time; tests put their own clock in.
    struct Clock
    {
        std::function<juce::Time()> now = [] { return juce::Time::getCurrentTime(); };
        std::function<double()> milliseconds = [] { return juce::Time::getMillisecondCounterHiRes(); };
    };

    // withAudio false: no device is opened, nothing is recorded, no standby, no now-playing
    // reader; nothing then needs a sound server or a display. An empty settings file means the
    // default place.
    Session (bool withAudio, const juce::File& settingsFile);
    ~Session() override;

    // --- What the views read -------------------------------------------------------------------
    TransportState state() const noexcept { return transport; }
    int mode() const noexcept { return deck; }
    const TapeState::Ptr& tape() const noexcept { return published; }
    const Selection& selection() const noexcept { return selected; }
    int selectedTrack() const noexcept { return selected.track; }
    int selectedClip() const noexcept { return selected.clip; }
    int armedTrack() const noexcept { return selected.armedTrack; }
    juce::int64 highlightStart() const noexcept { return selected.highlightStart; }
    juce::int64 highlightEnd() const noexcept { return selected.highlightEnd; }
    bool clipPicked() const noexcept { return selected.clipPicked; }
    const std::vector<juce::int64>& albumDividers() const noexcept { return selected.albumDividers; }
    bool scissorsOn() const noexcept { return scissors; }
    juce::int64 playhead() const noexcept { return playheadAt; }
    juce::int64 cursor() const noexcept { return cursorAt; }
    bool loop() const noexcept { return looping; }
    int playMode() const noexcept { return playModeIndex; }
    const std::deque<UndoStep>& undoStack() const noexcept { return undoSteps; }
    const std::deque<UndoStep>& redoStack() const noexcept { return redoSteps; }

    const juce::String& statusText() const noexcept { return status; }
    bool statusIsWarning() const noexcept { return statusWarning; }
    bool takeUnsaved() const noexcept { return unsavedTake; }
    bool tapeUnsaved() const noexcept { return unsavedTape; }
    // The project file the tape was last opened from or saved to, and its name.
    const juce::File& tapeFile() const noexcept { return fileOfTape; }
    const juce::String& tapeName() const noexcept { return nameOfTape; }

    const RecordSource& simpleSource() const noexcept { return simpleDeckSource; }
    const RecordSource& advancedSource() const noexcept { return advancedDeckSource; }
    const RecSetup& recSetup() const noexcept { return setup; }
    // AUTO REC of the shown deck.
    bool autoRecord() const noexcept { return deck == advancedDeck ? autoRecordAdvanced : autoRecordSimple; }
    // True while a recording runs that began by waiting for sound (AUTO REC).
    bool recordingWaitedForSound() const noexcept { return isRecording() && recordBeganWaiting; }
    int recordingTrack() const noexcept { return trackBeingRecorded; }
    const std::vector<SongMarker>& songMarkers() const noexcept { return notedMarkers; }
    bool nameSongs() const noexcept { return namingSongs; }
    bool splitAtSilence() const noexcept { return splittingAtSilence; }
    // The "alreadyRolling" setting (the pre-roll for outputs and programs).
    double alreadyRolling() const noexcept { return alreadyRollingSetting; }
    // REC SETUP's pre-roll for an input device (not kept in the settings).
    double inputPreRoll() const noexcept { return inputPreRollSeconds; }
    // The "globalHotkeys" setting: whether the system-wide hotkeys are wanted.
    bool globalHotkeysSetting() const noexcept { return globalHotkeys; }
    void setGlobalHotkeys (bool on);
    const RecordTimer& timer() const noexcept { return recordTimer; }
    // True while a recording started by the record timer runs.
    bool timedRecordingRunning() const noexcept { return timedRecording; }
    // The last meter reading, for the channel strips.
    const MeterReading& lastMeter() const noexcept { return lastReading; }
    // Each track's peak (linear) since the previous deck tick, as takeTrackMeters left it.
    const std::array<float, maxTracks>& trackMeter() const noexcept { return trackPeakLevels; }
    // The Advanced deck's tick, before its lanes and strips read trackMeter: takes the player's
    // track peaks (Mixing.cpp).
    void takeTrackMeters();

    // The job or the opening that runs: its progress (0..1); the job's kind ("take", "tape",
    // "mix", "mix and 2 tracks", "album of 5 tracks", "cleanup", "loudness") and target file.
    double jobProgress() const noexcept;
    const juce::String& jobKind() const noexcept { return kindOfJob; }
    const juce::File& jobTarget() const noexcept { return targetOfJob; }
    bool openingTape() const noexcept { return opening; }

    // False for a Session made without audio devices.
    bool withAudioDevices() const noexcept { return withAudio; }
    juce::PropertiesFile& settings() noexcept { return *storedSettings; }
    const juce::PropertiesFile& settings() const noexcept { return *storedSettings; }
    const juce::AudioDeviceManager& deviceManager() const noexcept { return devices; }
    // The engines, for the meters and gain-reduction readings of the views.
    const Player& player() const noexcept { return playback; }
    const LoopbackRecorder& recorder() const noexcept { return capture; }

    // The scissors tool of the Advanced deck.
    void setScissors (bool on);
    // Where the Session reads the time, and the seconds without user input (for the standby).
    void setClock (Clock newClock) { clock = std::move (newClock); }
    // The time of day by the Session's clock.
    juce::Time now() const { return clock.now(); }
    void setIdleClock (std::function<double()> seconds) { idleNow = std::move (seconds); }
    // Asks the user a question and runs the continuation on yes; none set means yes.
    void setConfirm (std::function<void (const juce::String& question, std::function<void()> continuation)> ask)
    {
        confirm = std::move (ask);
    }
    // Asks the installed question and runs the continuation on yes; none installed runs it now.
    void askFirst (const juce::String& question, std::function<void()> continuation)
    {
        if (confirm)
            confirm (question, std::move (continuation));
        else if (continuation)
            continuation();
    }

    // --- Mode and selection (Session.cpp) ------------------------------------------------------
    void setMode (int newMode);
    bool hasAudio() const;
    Take::Ptr selectedTake() const;
    int selectedClipIndex() const;
    // The selected clip of a tape state (the published one or an edited copy); null without tracks.
    const Clip* selectedClipOf (const TapeState& state) const;
    Clip* selectedClipOf (TapeState& state) const;
    void selectTrack (int index);
    // R on a track header: that track (held to the tracks) takes the next recording; nothing while
    // recording (TrackArming.cpp).
    void armTrack (int index);
    void selectClip (int track, int clip, bool picked);
    void clearSongNames();
    juce::String takeName() const;

    // --- Status and publication (Session.cpp) --------------------------------------------------
    void setStatus (const juce::String& text, bool warning);
    void commit (const TapeState& newState, bool markUnsaved);
    void updatePlayer();
    void setTransport (TransportState newState);
    TapeState withMinimumTracks (TapeState state) const;
    void replaceTape (const TapeState& newTape, const juce::String& name, int newMode);
    bool isRecording() const noexcept;
    bool isBusyOrLoading() const noexcept;
    // Runs something that starts a thread; a refused thread becomes a warning in the status line
    // and the result is false. Nothing is thrown out of a Session operation.
    bool startGuarded (const juce::String& what, const std::function<void()>& action);

    // --- Undo and redo (Undo.cpp) --------------------------------------------------------------
    UndoStep undoStep() const;
    // The step with the song names and album title as well, when the selected take has an album.
    UndoStep undoStepWithAlbum() const;
    bool albumPresent() const;
    void pushUndo();
    void beginGesture();
    // Closes the gesture; true when it pushed an undo step (the tape changed during it).
    bool endGesture();
    // Moves whenever the undo stack changes (a push, an undo, a redo, a clear).
    juce::uint64 undoVersion() const noexcept { return undoChanges; }
    void undo();
    void redo();
    void restoreUndoStep (const UndoStep& step);
    bool gestureOpen() const noexcept { return gestureStep.has_value(); }
    void forgetAlbumIfTakeChanged (const Take::Ptr& previous);

    // --- Recording sources (Sources.cpp) -------------------------------------------------------
    void readSourceSettings();
    void writeSourceSettings();
    void setSource (const RecordSource& source);
    juce::String sourceName() const;
    OutputVolume sourceOutputVolume() const;
    void setRestoreFullLevel (bool on);
    void setNameSongs (bool on);
    // The source of the shown deck.
    const RecordSource& shownSource() const noexcept
    {
        return deck == advancedDeck ? advancedDeckSource : simpleDeckSource;
    }

    // --- Record timer (RecordTimer.cpp) --------------------------------------------------------
    void setTimer (const RecordTimer& newTimer);
    void checkRecordTimer();
    juce::String timerText() const;

    // --- Takes folder (TakesFolder.cpp) --------------------------------------------------------
    juce::File takesFolder() const;
    juce::String newTakeName() const;
    juce::Array<juce::File> recentTakes() const;
    void pruneTakes();

    // --- Selection and edit commands (Editing.cpp) ----------------------------------------------
    // The edited clip is the selected clip: on the Simple deck the first clip of the first track.
    // Edited positions count frames of a clip's edited audio at its take's rate.
    bool canEdit() const;
    const EditState& currentEdit() const;
    double sampleRate() const;
    juce::int64 takeStart() const;
    juce::int64 takeEnd() const;
    // clip -1: the selected clip when the track is the selected one, else the track's first clip.
    double timelineToEdited (int track, double position, int clip = -1) const;
    double editedToTimeline (int track, double position, int clip = -1) const;
    // The highlight as an edited range of the edited clip.
    TimeRange highlightInClip() const;
    float selectionGain() const;
    // Clamps the range, writes it back and makes it the highlight.
    void setSelection (TimeRange& range);
    void selectAll();
    // Clamps the volume in place and makes it the pending volume of the highlight.
    void setSelectionVolume (SelectionVolume& volume);
    // Both return false when the edit was refused (nothing to edit, or a trim into a neighbour).
    bool setEdit (const EditState& edit);
    bool applyEdit (const EditState& edit);
    void cutSelection();
    void keepSelection();
    void reverseSelection();
    void changeSelectionGain (float change);
    void normalize();
    void normalizeLoudness (float target);
    void measureLoudness();
    // Where the playhead is now, in every state (Transport.cpp).
    juce::int64 playheadPosition() const;

    // --- Clip and track commands (ClipCommands.cpp) --------------------------------------------
    bool splitClip (int track, int clip, juce::int64 position);
    void splitAtPlayhead();
    void deleteClip (int track, int clip);
    void deleteSelection();
    bool moveClip (int fromTrack, int toTrack, juce::int64 newOffset, int clip);
    void setClipPosition (int track, juce::int64 newOffset, int clip);
    void addTrack();
    void removeTrack (int index);
    void renameTrack (int index, const juce::String& text);
    void moveTrack (int from, int to);
    void setTrackMix (int index, const TrackMix& mix);
    void setMasterMix (const MasterMix& mix);
    void setClipPitch (float pitch, bool keepTempo, float speed);

private:
    // The loudness job (CleanUpJobs.cpp).
    void startLoudness (float target, bool normalise);

public:
    // --- Transport, recording and editing (Transport.cpp, Recording.cpp, Editing.cpp) ----------
    void stop();
    void finishRecording();
    juce::int64 length() const;
    juce::Range<juce::int64> loopRange() const;
    SelectionVolume selectionVolume() const;
    void updateStopPosition();

    // --- Playback transport, recording, standby (Transport.cpp, Recording.cpp, Standby.cpp) ---
    // The transport keys. Refused keys do nothing; STOP is always accepted.
    void play();
    void pause();
    void playOrStop();
    void goToStart();
    void goToEnd();
    void skip (double seconds);
    // A click on the ruler or the waveform.
    void setPlayhead (juce::int64 position);
    // Glides the playhead to the target in 250 to 900 ms; its callers check the state.
    void moveTo (juce::int64 target);
    void setLoop (bool on);
    void setPlayMode (int newMode);
    // 1 = normal playback speed, negative = backwards, 0 = the reels stand.
    float reelSpeed() const;
    // The levels since the last call (of the recorder while recording, else of the player).
    MeterReading meterLevels();
    void scrapTake (int track);
    void newTape();
    // Advanced: the tape's extent; Simple: the take's start to its end.
    TimeRange playableRange() const;
    // The furthest the playhead may go.
    juce::int64 farLimit() const;

    // REC on the deck, and from the system-wide hotkey (which asks nothing).
    void record();
    void recordNow();
    void setAutoRecord (bool on);
    void setStopAfterSilence (double seconds);
    void setSplitAtSilence (bool on);
    // Makes the take the only clip of the track, over its frames so far, at the position; the tape
    // takes the take's rate when no other track holds audio.
    static void placeTake (TapeState& state, int trackIndex, const Take::Ptr& take, const juce::String& name,
                           juce::int64 position);

    // REC SETUP's pre-roll length for the shown deck's source.
    void setAlreadyRolling (double seconds);
    // The seconds of standby audio a recording that starts now receives.
    double standbyPreRoll() const;

    // --- Background jobs (Jobs.cpp) -----------------------------------------------------------
    // A job receives a progress callback (fraction 0..1, false = stop) and returns a text:
    // empty on success, else one sentence for the user.
    using JobProgress = std::function<bool (double)>;
    using Job = std::function<juce::String (const JobProgress&)>;

    // --- Opening and saving the tape (TapeFiles.cpp) ---------------------------------------------
    void openTape (const juce::File& file);
    void saveTape (const juce::File& file);

    // --- CLEAN UP and loudness jobs (CleanUpJobs.cpp) -------------------------------------------
    void cleanUp (CleanUpSettings settings);
    // The clean-up panel's settings from its rows: hum (0 off, 1 auto, 2 50 Hz, 3 60 Hz), clicks
    // (0 off to 3 strong) and hiss (0 off, 1 -6 dB, 2 -12 dB, 3 -18 dB).
    static CleanUpSettings cleanUpSettingsFor (int humRow, int clicksRow, int hissRow);

    // --- Loading and importing files (Loading.cpp) ---------------------------------------------
    // LOAD: Simple deck replaces the take, Advanced deck fills the selected track.
    void loadFile (const juce::File& file);
    // LOAD on the Advanced deck: the selected track when it is empty, else a new track.
    void importFile (const juce::File& file);
    // Files dropped on the lanes or the window: imported one after another onto the free tracks
    // from trackIndex on, starting at the given time in seconds.
    void dropFiles (const std::vector<juce::File>& files, int trackIndex, double seconds);
    // The loading half of STOP: a plain load keeps what was read, an import is dropped whole.
    // Nothing while a project file opens.
    void stopLoading();

    static constexpr int maxDroppedFiles = 16;

private:
    void startLoad (const juce::File& file, bool asNewTrack);
    void startImport();
    void finishImport();
    void rememberLoadFolder (const juce::File& file);

public:
    // --- Saving takes, mixes and stems (Saving.cpp) ---------------------------------------------
    // Simple deck: the take with its edits and effects; Advanced deck: the mix and, withStems,
    // one file per audible track beside it. Runs as a job; the outcome shows in the status line.
    void saveTo (const juce::File& target, const SaveOptions& options, bool withStems);
    // The format and bit rate of the last save, the stems choice and folder of the last save.
    SaveOptions savedOptions() const;
    bool savedStems() const;
    // The files saveTo would write for the target: the target, and with stems its stem files.
    std::vector<juce::File> filesSaveWrites (const juce::File& target, bool withStems) const;
    juce::File saveFolder() const;
    // The stretch a save of the take covers, in take-scope positions: the trimmed take at the
    // track's pitch and speed, with the reverb's ring-out after it.
    juce::Range<juce::int64> takeRange() const;
    // DRAG grips (DragOut.cpp): the whole mix (trackIndex not a track) or one track as a WAV
    // 24-bit file in the drag folder. A file written for the same tape and track is handed back at
    // once; otherwise a drag-out job starts and the result is the empty file with error empty (the
    // file comes later: readyDragOut). A refusal is the empty file with error set.
    juce::File dragOutMix (int trackIndex, juce::String& error);
    // The file of the finished drag-out of that mix or track while the tape is as it was, else none.
    juce::File readyDragOut (int trackIndex) const;
    // True while the drag-out job of that mix or track runs.
    bool dragOutRunning (int trackIndex) const;
    // The highlighted part, written at once (it is short).
    juce::File dragOutSelection (juce::String& error);

    // --- Album (Album.cpp) ----------------------------------------------------------------------
    // Dividers are timeline positions inside the selected take; the songs lie between them.
    // Returns the number of songs, 0 when nothing was done.
    int splitAtSilences (float thresholdDb, double minimumGap, double minimumSong);
    void addDivider (juce::int64 position);
    void moveDivider (int index, juce::int64 position);
    void removeDivider (int index);
    void removeAllDividers();
    std::vector<TimeRange> songRanges() const;
    // For each song of songRanges, the index of its entry in the song-name list.
    std::vector<int> songNameIndices() const;
    // The song-name list sized to the dividers + 1 (new entries empty).
    std::vector<SongInfo> songNames() const;
    // Nothing happens for an index outside the list.
    void setSongName (int index, const SongInfo& info);
    // Every song's album artist, in one change.
    void setAlbumArtist (const juce::String& artist);
    // The album title the user typed (empty: albumTitle falls back to the songs' or the take's).
    void setCustomAlbumTitle (const juce::String& title);
    juce::String albumTitle() const;
    SongTags albumSongTags (int song, const juce::String& fallbackAlbum) const;
    void saveAlbum (const juce::File& chosenFolder, const juce::String& name, const SaveOptions& options);
    juce::File albumFolder() const;
    // The song files saveAlbum would write into its album folder inside the chosen folder.
    std::vector<juce::File> albumFiles (const juce::File& chosenFolder, const juce::String& name,
                                        const SaveOptions& options) const;
    // One bit per window of the kept range: true when its RMS (both channels) is above the threshold.
    static std::vector<bool> loudWindows (const Take& take, const EditState& edit, int windowFrames, float thresholdDb);

    // --- Song marks of a recording (SongMarks.cpp) -----------------------------------------------
    // MARK: while recording, a new song starts here.
    void mark();
    // Replaces the noted marks and turns them into dividers and song names on the selected take.
    void setSongMarkers (const std::vector<SongMarker>& markers);
    // Turns the noted marks into album dividers and song names on the track's first clip (its take
    // holds length frames), and empties them.
    void markersToDividers (int track, juce::int64 length);
    // On each tick while recording: notes a new song reported by the player.
    void noteSongChanges();

    // --- The 30 Hz tick (Tick.cpp) -------------------------------------------------------------
    void timerCallback() override;

private:
    friend struct SessionTestAccess; // the tests' one way to set up states no operation reaches

    void startSaving (Job job, const juce::File& target, const juce::String& kind, const juce::String& statusText);
    // A selection change is about to drop the album: it goes on the undo stack first (Undo.cpp).
    void keepAlbumForUndo();
    void dragOutFinished (const TapeState::Ptr& startedWith);
    void clearHighlight() noexcept;
    void clearPendingVolume() noexcept { pendingVolume = {}; }

    Clock clock;
    std::function<void (const juce::String& question, std::function<void()> continuation)> confirm;
    std::function<double()> idleNow = [] { return idleSeconds(); }; // seconds without user input
    const bool withAudio;
    std::unique_ptr<juce::PropertiesFile> storedSettings;
    juce::AudioDeviceManager devices;
    juce::AudioSourcePlayer sourcePlayer;
    Player playback;
    LoopbackRecorder capture;
    TakeLoader loader;

    int deck = simpleDeck;
    TransportState transport = TransportState::empty;
    TapeState::Ptr published;
    std::deque<TapeState::Ptr> retiredStates; // the snapshots handed to the player most recently

    std::deque<UndoStep> undoSteps;      // oldest first
    std::deque<UndoStep> redoSteps;      // oldest first
    std::optional<UndoStep> gestureStep; // present exactly while a gesture is open
    juce::uint64 undoChanges = 0;        // see undoVersion

    Selection selected;
    bool scissors = false;
    juce::int64 playheadAt = 0;
    bool looping = false;
    int playModeIndex = 0;
    juce::int64 cursorAt = 0;
    SelectionVolume pendingVolume; // the pending volume of the highlight (selectionVolume fits it)

    // The animated move of the playhead.
    juce::int64 moveTarget = 0;
    double moveFrom = 0.0;
    double moveStartMs = 0.0;
    double moveDurationMs = 0.0;

    // The recording.
    int trackBeingRecorded = 0;
    TapeState tapeBeforeTake;
    size_t undoDepthAtRec = 0;
    juce::int64 recordStart = 0;
    bool recordBeganWaiting = false;      // the recording started waiting for sound
    std::vector<SongMarker> notedMarkers; // in the order they were noted

    // Loading and importing.
    int loadTrack = 0;
    juce::File loadingFile;
    bool importing = false;
    int importTrack = 0;             // the first track still to try for the next imported take
    double importStartSeconds = 0.0; // where imported clips start, 0..86400 s
    juce::int64 importIndex = 0;     // the next file of importQueue
    std::vector<juce::File> importQueue;
    std::vector<std::pair<juce::File, Take::Ptr>> importedTakes;
    juce::StringArray importFailures;

    // Opening a project file: the opening job reads the file into openedTape.
    BackgroundJob openJob;
    bool opening = false;
    TapeState openedTape;
    juce::File openFile;

    juce::String status;
    bool statusWarning = false;
    bool unsavedTake = false;
    bool unsavedTape = false;
    juce::File fileOfTape;
    juce::String nameOfTape;

    RecordSource simpleDeckSource;
    RecordSource advancedDeckSource;
    RecSetup setup;
    bool autoRecordSimple = false;
    bool autoRecordAdvanced = false;
    NowPlaying nowPlaying;
    bool namingSongs = true;
    std::vector<SongInfo> songNameList; // one entry per song between the album dividers
    juce::String albumTitleText;
    bool splittingAtSilence = false;
    double alreadyRollingSetting = 30.0;
    bool globalHotkeys = true;
    MeterReading lastReading;
    std::array<float, maxTracks> trackPeakLevels {};

    // The drag-out job's scope (-1 the mix, else the track's id) and the last file it finished.
    int dragScope = -1;
    juce::File readyDragFile;
    juce::int64 readyDragSize = 0;
    int readyDragScope = -1;
    std::weak_ptr<const TapeState> readyDragTape; // the tape it was written from, not kept alive

    // Standby pre-roll.
    double inputPreRollSeconds = 0.0;
    RecordSource standbySource;
    double lastPlayingMs = 0.0;
    double lastStandbyCheckMs = 0.0;
    double standbyRetryMs = 0.0;

    // Record timer.
    RecordTimer recordTimer;
    bool timedRecording = false;
    bool startingFromTimer = false;
    double timedStartMs = 0.0;
    double timedSeconds = 0.0;

    bool awake = false;

    // Background jobs (save, CLEAN UP, loudness).
    BackgroundJob job;
    juce::String kindOfJob;
    juce::File targetOfJob;
    TapeState::Ptr jobTape; // the tape as it was when the job started

    // CLEAN UP: what the job made and what it worked on.
    Take::Ptr cleanedTake;
    CleanUpReport cleanReport;
    int cleanTrackId = 0;
    int cleanClipIndex = 0;
    Take::Ptr cleanSourceTake;

    // The loudness job: what it measured and what it should do with it.
    float loudnessTarget = -14.0f;
    bool loudnessNormalise = false;
    int loudnessTrackId = 0;
    int loudnessClipIndex = 0;
    LoudnessResult loudnessResult;

    void readSettings();
    void publish (TapeState newState);
    void updateNowPlaying();
    bool listeningInStandby() const;
    void stopStandbyListener();

    // Recording, loading, opening and job completion (their area files).
    void startRecording();
    bool ensureInputPermission (std::function<void()> continuation);
    void growClip (int track);
    void updateStandby();
    void finishLoad();
    bool refuseOpening(); // says so when the transport cannot open a tape now
    void startOpening (const juce::File& file);
    void finishOpening();
    void jobFinished();
    // The outcomes of the CLEAN UP and loudness jobs, by their own area.
    void cleanUpFinished();
    void loudnessFinished();

    JUCE_DECLARE_WEAK_REFERENCEABLE (Session)
    JUCE_DECLARE_NON_COPYABLE (Session)
};

// The artist, " - " and the title, or the title alone when the artist is empty.
juce::String songDisplayName (const SongInfo& song);
// The track the deck edits: the selected track on the Advanced deck (not clamped), 0 on Simple.
int activeTrackIndex (const Session& session);
// That clip of the published tape, by the rule of Track::clip (std::out_of_range for a clip index
// out of range); callers check the track index.
const Clip& clipAt (const Session& session, int track, int clip);
// The pre-roll in effect for the shown deck's source: the input pre-roll for an input device,
// else the "alreadyRolling" setting.
double alreadyRollingSeconds (const Session& session);
// The input devices, or none when the Session has no audio devices.
std::vector<InputDevice> availableInputs (const Session& session);
// Whether two clips of the track overlap at its rate factor (Mixing.cpp).
bool clipsOverlap (const Track& track, double tapeRate);

} // namespace spoolbox
