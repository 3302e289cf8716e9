#include "Session.h"
#include "model/TimeText.h"

#include <algorithm>
#include <cmath>

// The recording road: REC (from the deck and from the hotkey) asks before an unsaved take is
// replaced, starts the recorder (or takes over the standby listener), puts the growing take on
// its track as the only clip and keeps the tape from before REC. Each tick grows the clip; STOP
// or the recorder's own end gives the take its final length and reports it. A recording that
// captured nothing brings the earlier tape back and removes its own undo step.

namespace spoolbox
{

namespace
{
bool takeHoldsAudio (const TapeState& tape)
{
    return ! tape.tracks.empty() && tape.tracks[0].firstClip.take != nullptr &&
           tape.tracks[0].firstClip.take->frames() >= 1;
}

bool otherTrackHoldsAudio (const TapeState& tape, int track)
{
    for (size_t i = 0; i < tape.tracks.size(); ++i)
        if ((int) i != track && tape.tracks[i].hasAudio())
            return true;
    return false;
}

int clampedTrack (const TapeState& tape, int track)
{
    return juce::jlimit (0, std::max (0, (int) tape.tracks.size() - 1), track);
}
} // namespace

void Session::placeTake (TapeState& state, int trackIndex, const Take::Ptr& take, const juce::String& name,
                         juce::int64 position)
{
    if (trackIndex < 0 || trackIndex >= (int) state.tracks.size())
        return;
    if (take != nullptr && ! otherTrackHoldsAudio (state, trackIndex))
        state.rate = take->sampleRate;

    auto& track = state.tracks[(size_t) trackIndex];
    track.clearClips();
    track.firstClip.take = take;
    track.firstClip.takeName = name;
    track.firstClip.edit = EditState (take != nullptr ? take->frames() : 0);
    track.firstClip.offset = position;
}

// ---------------------------------------------------------------------------------------------
// REC

void Session::record()
{
    if (state == TransportState::recordingPaused)
    {
        recorder.standby = false; // the capture keeps audio again
        setTransport (TransportState::recording);
        setStatus ("Recording again.", false);
        return;
    }
    if (state == TransportState::recording)
        return;
    if (isBusyOrLoading())
    {
        setStatus (juce::String ("One moment - Spoolbox is still ") +
                       (state == TransportState::loading ? "loading." : "saving."),
                   false);
        return;
    }

    if (mode != advancedDeck && takeHoldsAudio (*tape) && takeUnsaved && confirm)
    {
        const auto question =
            "Record a new take?\n\n" + takeName().quoted() + " has not been saved - UNDO brings it back afterwards.";
        confirm (question,
                 [weak = juce::WeakReference<Session> (this)]
                 {
                     auto* s = weak.get();
                     if (s != nullptr && ! s->isRecording() && ! s->isBusyOrLoading())
                         s->startRecording();
                 });
        return;
    }
    startRecording();
}

void Session::recordNow()
{
    juce::String unsavedName;
    if (mode != advancedDeck && takeHoldsAudio (*tape) && takeUnsaved && ! isRecording())
        unsavedName = takeName();

    if (unsavedName.isNotEmpty() && ! isBusyOrLoading())
    {
        startRecording();
        if (isRecording())
            setStatus (statusText + " (" + unsavedName.quoted() + " was not saved: UNDO after STOP brings it back.)",
                       false);
        return;
    }
    record();
}

bool Session::ensureInputPermission (std::function<void()>)
{
    return true; // access to inputs is always granted here: nothing to ask
}

void Session::startRecording()
{
    if (! withAudio || isRecording() || isBusyOrLoading())
        return;

    const RecordSource source = shownSource();
    if (! ensureInputPermission (
            [weak = juce::WeakReference<Session> (this)]
            {
                if (auto* s = weak.get())
                    s->startRecording();
            }))
        return;

    // Where the take goes, and whether the other tracks play along.
    int track = 0;
    juce::int64 start = 0;
    bool playAlong = false;
    if (mode == advancedDeck)
    {
        track = clampedTrack (*tape, armedTrack);
        start = std::max<juce::int64> (0, state == TransportState::playing ? player.position.load() : playhead);
        playAlong = source.kind != RecordSource::kindOutput && otherTrackHoldsAudio (*tape, track);
    }

    loader.stop();
    pruneTakes();
    nowPlaying.setSourceProgram (source.kind == RecordSource::kindProgram ? source.program : juce::String());

    const auto name = newTakeName();
    const auto archive = takesFolder().getChildFile (name + ".wav");

    double preRoll = 0.0;
    if (listeningInStandby() && recorder.isThreadRunning() && standbySource == source)
    {
        preRoll = standbyPreRoll();
        recorder.leaveStandby (archive, recSetup, recSetup.waitForSound ? 0.0 : preRoll);
    }
    else
    {
        const auto refusal = recorder.start (source, archive, false, recSetup, 0.0);
        if (refusal.isNotEmpty())
        {
            setStatus (refusal, true);
            return;
        }
    }

    if (state == TransportState::playing)
        playhead = player.position.load();
    player.stop();

    tapeBeforeTake = *tape;
    pushUndo();
    undoDepthAtRec = undoStack.size();
    recordingTrack = track;
    recordStart = start;
    highlightStart = highlightEnd = 0;
    pendingVolume = {};

    TapeState copy = *tape;
    placeTake (copy, track, recorder.take, name, start);
    if (mode != advancedDeck || track == selectedTrack)
        selectedClip = 0;
    clearSongNames();
    albumTitleText.clear();
    songMarkers.clear();

    state = TransportState::recording;
    commit (copy, true);

    if (playAlong)
    {
        const auto end = std::max (start, tape->extent().second);
        player.play (start, (juce::int64) ((double) end + tape->rate * 3600.0));
    }

    // The status line.
    const auto& sourceText = recorder.sourceName;
    const auto& trackText = tape->tracks[(size_t) track].name;
    juce::String line;
    if (source.kind == RecordSource::kindInput)
    {
        line = "Recording input " + sourceText + (mode == advancedDeck ? " onto " + trackText : juce::String()) +
               (playAlong ? ". Use headphones to keep the backing tracks out of the microphone." : ".");
    }
    else if (mode == advancedDeck && source.kind != RecordSource::kindOutput)
    {
        line = "Recording " + sourceText + " onto " + trackText +
               (playAlong ? " - the other tracks play along, and Spoolbox is left out of the take." : ".");
    }
    else if (mode == advancedDeck)
    {
        line = "Recording onto " + trackText + " from " + sourceText +
               ". The other tracks stay silent: to hear them, record from 'Everything the PC plays'.";
    }
    else
    {
        line = "Recording what plays on " + sourceText + ".";
    }

    const auto silence =
        recSetup.stopAfterSilence > 0.0 ? describeDuration (recSetup.stopAfterSilence) + " of silence" : juce::String();
    if (recSetup.waitForSound)
        line = "Waiting for sound... (AUTO: recording starts with the sound" +
               (silence.isNotEmpty() ? ", and stops after " + silence : juce::String()) + ".) " + line;
    else if (silence.isNotEmpty())
        line << " It stops by itself after " << silence << ".";
    if (preRoll >= 1.0)
        line << " The tape was already rolling: the take starts " << describeDuration (preRoll) << " before REC.";
    setStatus (line, false);
}

// ---------------------------------------------------------------------------------------------
// The growing clip, and the end of a recording

void Session::growClip (int track)
{
    if (tape->tracks.empty())
        return;
    const int index = clampedTrack (*tape, track);
    const auto& clip = tape->tracks[(size_t) index].firstClip;
    const auto frames = clip.take != nullptr ? clip.take->frames() : juce::int64 (0);
    if (frames == clip.edit.trimOut)
        return;

    TapeState copy = *tape;
    copy.tracks[(size_t) index].firstClip.edit = EditState (frames);
    publish (std::move (copy));
    updatePlayer();
}

void Session::finishRecording()
{
    if (shownSource().kind == RecordSource::kindInput)
        inputPreRoll = 0.0;
    timedRecording = false;

    // Everything the recorder reports is read after its thread has ended, so that nothing it
    // noted on the way out is missed.
    recorder.stop();
    player.stop();
    const auto error = recorder.takeError();
    const bool stoppedForSilence = recorder.stoppedForSilence.exchange (false);
    const auto silenceLength = recorder.silenceLength.load();
    const auto skips = recorder.skips.load();
    const auto take = recorder.take;
    const auto frames = take != nullptr ? take->frames() : juce::int64 (0);

    if (frames < 1)
    {
        publish (tapeBeforeTake);
        if (undoDepthAtRec > 0 && undoStack.size() >= undoDepthAtRec)
            undoStack.resize (undoDepthAtRec - 1);
        redoStack.clear();
        state = hasAudio() ? TransportState::stopped : TransportState::empty;
        updatePlayer();
        if (error.isEmpty())
            setStatus ("Nothing was recorded.", false);
        else
            setStatus (error, true);
        return;
    }

    TapeState copy = *tape;
    const int track = clampedTrack (copy, recordingTrack);
    auto& edit = copy.tracks[(size_t) track].firstClip.edit;
    edit = EditState (frames);
    if (stoppedForSilence)
    {
        // Cut the silence that ended the recording, all but its first half second.
        const auto kept = (juce::int64) (take->sampleRate * 0.5);
        edit.trimOut = std::max<juce::int64> (1, frames - std::max<juce::int64> (0, silenceLength - kept));
        edit.normalise();
    }
    state = TransportState::stopped;
    commit (copy, true);
    markersToDividers (track, frames);

    const auto& clip = tape->tracks[(size_t) track].firstClip;
    const auto& trackName = tape->tracks[(size_t) track].name;
    if (mode == advancedDeck)
        playhead = (juce::int64) std::llround (
            tape->tracks[(size_t) track].toTimeline ((double) clip.edit.trimOut, tape->rate));
    else
        playhead = takeEnd();
    moveTo (mode == advancedDeck ? recordStart : 0);

    juce::String report =
        "Recorded " + formatClock ((double) (clip.edit.trimOut - clip.edit.trimIn) / take->sampleRate, true) +
        (mode == advancedDeck ? " onto " + trackName + "." : juce::String (". SAVE keeps it as WAV or MP3."));

    const auto songs = songNames();
    if (songs.size() >= 2)
        report << " " << (int) songs.size()
               << " songs, divided and named from what was playing: ALBUM > Save as an album writes each one.";
    else if (songs.size() == 1 && songs[0].title.isNotEmpty())
        report << " The song: " << songDisplayName (songs[0]) << ".";

    if (stoppedForSilence)
        report << " (It stopped by itself after " << describeDuration (recSetup.stopAfterSilence) << " of silence.)";
    const bool named =
        std::any_of (songs.begin(), songs.end(), [] (const SongInfo& i) { return i.title.isNotEmpty(); });
    if (splitAtSilence && albumDividers.empty() && ! named && canEdit())
    {
        if (mode == advancedDeck)
            selectedTrack = clampedTrack (*tape, recordingTrack);
        const int parts = splitAtSilences (-45.0f, 1.0, 20.0);
        if (parts > 1)
            report << " Split at the silences into " << parts << " songs: ALBUM > Save as an album writes each one.";
    }
    if (skips > 0)
        report << " (The sound server skipped audio " << skips << " times - the PC was busy.)";

    if (error.isEmpty())
        setStatus (report, false);
    else
        setStatus (error + " " + report, true);
}

// ---------------------------------------------------------------------------------------------
// REC SETUP

void Session::setAutoRecord (bool on)
{
    recSetup.waitForSound = on;
    (mode == advancedDeck ? autoRecordAdvanced : autoRecordSimple) = on;
    sendChangeMessage();
}

void Session::setStopAfterSilence (double seconds)
{
    const double value = seconds > 0.0 ? seconds : 0.0;
    recSetup.stopAfterSilence = value;
    settings->setValue ("stopAfterSilence", value);
    sendChangeMessage();
}

void Session::setSplitAtSilence (bool on)
{
    splitAtSilence = on;
    settings->setValue ("splitAtSilence", on);
    sendChangeMessage();
}

} // namespace spoolbox
