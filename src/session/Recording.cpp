/*
 * Carries a take from the REC press to a finished, reported clip. record and recordNow decide
 * whether a question or a note is due, and both end in startRecording, which remembers the earlier
 * tape, the undo depth, the track and the start position. growClip then publishes longer versions
 * of the clip while the capture runs. finishRecording reads those remembered values to place the
 * final clip, or to put everything back when no frame arrived. The transport state tells the other
 * methods which phase they are in.
 */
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
// Looks only at the first clip of the first track, which is the whole take on the Simple deck.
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

// With three tracks, 7 becomes 2 and -1 becomes 0. An empty tape also gives 0, so callers must
// make sure there is a track before they index with the result.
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
    // Timeline positions are worked out with the tape's rate. The take may set that rate only
    // while no other track holds audio, since a new rate would shift clips already laid there.
    if (take != nullptr && ! otherTrackHoldsAudio (state, trackIndex))
        state.rate = take->sampleRate;

    auto& track = state.tracks[(size_t) trackIndex];
    track.clearClips();
    track.firstClip.take = take;
    track.firstClip.takeName = name;
    // A take that has just started has few frames or none, so the clip begins about empty and
    // growClip lengthens it. A null take gives a clip of length zero.
    track.firstClip.edit = EditState (take != nullptr ? take->frames() : 0);
    track.firstClip.offset = position;
}

// ---------------------------------------------------------------------------------------------
// REC

void Session::record()
{
    // REC during a pause goes on with the same take: no question, no new undo step and no new
    // clip.
    if (transport == TransportState::recordingPaused)
    {
        capture.standby = false; // the capture keeps audio again
        setTransport (TransportState::recording);
        setStatus ("Recording again.", false);
        return;
    }
    if (transport == TransportState::recording)
        return;
    if (isBusyOrLoading())
    {
        setStatus (juce::String ("One moment - Spoolbox is still ") +
                       (transport == TransportState::loading ? "loading." : "saving."),
                   false);
        return;
    }

    // The question belongs to the Simple deck and needs a confirm handler; without one, recording
    // starts at once. Once the question is asked, this call ends, and only the callback can start
    // the recording.
    if (deck != advancedDeck && takeHoldsAudio (*published) && unsavedTake && confirm)
    {
        const auto question =
            "Record a new take?\n\n" + takeName().quoted() + " has not been saved - UNDO brings it back afterwards.";
        confirm (question,
                 [weak = juce::WeakReference<Session> (this)]
                 {
                     auto* s = weak.get();
                     // The question may stay open for a while, so the state is checked again: by
                     // now the session may be gone, recording, loading or saving.
                     if (s != nullptr && ! s->isRecording() && ! s->isBusyOrLoading())
                         s->startRecording();
                 });
        return;
    }
    startRecording();
}

void Session::recordNow()
{
    // The name is read before startRecording, because afterwards takeName gives the name of the
    // new take. It stays empty during a recording, so a paused one falls through to record and
    // resumes.
    juce::String unsavedName;
    if (deck != advancedDeck && takeHoldsAudio (*published) && unsavedTake && ! isRecording())
        unsavedName = takeName();

    if (unsavedName.isNotEmpty() && ! isBusyOrLoading())
    {
        startRecording();
        // The note is added to the status startRecording has just written. If the start was
        // refused, that message is left alone.
        if (isRecording())
            setStatus (status + " (" + unsavedName.quoted() + " was not saved: UNDO after STOP brings it back.)",
                       false);
        return;
    }
    record();
}

// The callback is never run here. Callers pass it as the way to resume after an answer that comes
// later, and go straight on when the result is true.
bool Session::ensureInputPermission (std::function<void()>)
{
    return true; // access to inputs is always granted here: nothing to ask
}

void Session::startRecording()
{
    // Checked here as well as in record, because the timer and the confirm callback arrive without
    // passing through record's own checks.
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
    if (deck == advancedDeck)
    {
        track = clampedTrack (*published, selected.armedTrack);
        // While playing, the player's live position counts, since playheadAt is brought up to date
        // only further down. A position before the tape's start becomes 0.
        start = std::max<juce::int64> (0, transport == TransportState::playing ? playback.position.load() : playheadAt);
        // A recording of an output would pick up the other tracks as they play there, so they stay
        // silent for that kind of source.
        playAlong = source.kind != RecordSource::kindOutput && otherTrackHoldsAudio (*published, track);
    }

    loader.stop();
    pruneTakes();
    nowPlaying.setSourceProgram (source.kind == RecordSource::kindProgram ? source.program : juce::String());

    const auto name = newTakeName();
    const auto archive = takesFolder().getChildFile (name + ".wav");

    double preRoll = 0.0;
    // A listener already running on the same source is taken over instead of restarted, so the
    // sound it has kept from before REC can open the take. A different source takes the ordinary
    // start.
    if (listeningInStandby() && capture.isThreadRunning() && standbySource == source)
    {
        preRoll = standbyPreRoll();
        capture.leaveStandby (archive, setup, setup.waitForSound ? 0.0 : preRoll);
    }
    else
    {
        // The capture starts before the tape or the undo steps are touched, so a refusal can
        // return with both as they were.
        const auto refusal = capture.start (source, archive, false, setup, 0.0);
        if (refusal.isNotEmpty())
        {
            setStatus (refusal, true);
            return;
        }
    }

    if (transport == TransportState::playing)
        playheadAt = playback.position.load();
    playback.stop();

    // finishRecording needs both: the tape to put back, and the depth counted with this step
    // included, so that it can tell which step to drop.
    tapeBeforeTake = *published;
    pushUndo();
    undoDepthAtRec = undoSteps.size();
    trackBeingRecorded = track;
    recordStart = start;
    recordBeganWaiting = setup.waitForSound;
    clearHighlight();

    TapeState copy = *published;
    placeTake (copy, track, capture.take, name, start);
    // The track now has a single clip, so an index left over from its earlier clips would point
    // past it.
    if (deck != advancedDeck || track == selected.track)
        selected.clip = 0;
    clearSongNames();
    albumTitleText.clear();
    notedMarkers.clear();

    // Set before commit, whose updatePlayer asks isRecording whether to leave the recorded track
    // out. trackBeingRecorded has to be in place by then too.
    transport = TransportState::recording;
    commit (copy, true);

    if (playAlong)
    {
        // The range runs an hour beyond the last clip or the REC position, 172,800,000 frames at
        // 48000, so that it does not end with the backing tracks while the take goes on.
        const auto end = std::max (start, published->extent().second);
        playback.play (start, (juce::int64) ((double) end + published->rate * 3600.0));
    }

    // The status line.
    const auto& sourceText = capture.sourceName;
    const auto& trackText = published->tracks[(size_t) track].name;
    juce::String line;
    if (source.kind == RecordSource::kindInput)
    {
        line = "Recording input " + sourceText + (deck == advancedDeck ? " onto " + trackText : juce::String()) +
               (playAlong ? ". Use headphones to keep the backing tracks out of the microphone." : ".");
    }
    else if (deck == advancedDeck && source.kind != RecordSource::kindOutput)
    {
        line = "Recording " + sourceText + " onto " + trackText +
               (playAlong ? " - the other tracks play along, and Spoolbox is left out of the take." : ".");
    }
    else if (deck == advancedDeck)
    {
        line = "Recording onto " + trackText + " from " + sourceText +
               ". The other tracks stay silent: to hear them, record from 'Everything the PC plays'.";
    }
    else
    {
        line = "Recording what plays on " + sourceText + ".";
    }

    const auto silence =
        setup.stopAfterSilence > 0.0 ? describeDuration (setup.stopAfterSilence) + " of silence" : juce::String();
    if (setup.waitForSound)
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
    if (published->tracks.empty())
        return;
    const int index = clampedTrack (*published, track);
    const auto& clip = published->tracks[(size_t) index].firstClip;
    const auto frames = clip.take != nullptr ? clip.take->frames() : juce::int64 (0);
    // Without new frames there is nothing to publish, which spares a copy of the tape and an
    // update of the player.
    if (frames == clip.edit.trimOut)
        return;

    TapeState copy = *published;
    copy.tracks[(size_t) index].firstClip.edit = EditState (frames);
    // Uses publish, not commit: startRecording has already marked the tape as unsaved, and growth
    // alone sends no change message. The player still needs its own update.
    publish (std::move (copy));
    updatePlayer();
}

void Session::finishRecording()
{
    if (shownSource().kind == RecordSource::kindInput)
        inputPreRollSeconds = 0.0;
    timedRecording = false;

    // Everything the recorder reports is read after its thread has ended, so that nothing it
    // noted on the way out is missed.
    capture.stop();
    playback.stop();
    const auto error = capture.takeError();
    // Reading also clears the flag, so the next recording does not inherit this one's reason for
    // stopping.
    const bool stoppedForSilence = capture.stoppedForSilence.exchange (false);
    const auto silenceLength = capture.silenceLength.load();
    const auto skips = capture.skips.load();
    const auto take = capture.take;
    const auto frames = take != nullptr ? take->frames() : juce::int64 (0);

    if (frames < 1)
    {
        publish (tapeBeforeTake);
        // With three steps before REC the depth was 4, so the list is cut back to 3 and UNDO does
        // not offer a take that never existed. A list already shorter than that depth is left
        // alone.
        if (undoDepthAtRec > 0 && undoSteps.size() >= undoDepthAtRec)
            undoSteps.resize (undoDepthAtRec - 1);
        redoSteps.clear();
        transport = hasAudio() ? TransportState::stopped : TransportState::empty;
        updatePlayer();
        if (error.isEmpty())
            setStatus ("Nothing was recorded.", false);
        else
            setStatus (error, true);
        return;
    }

    TapeState copy = *published;
    const int track = clampedTrack (copy, trackBeingRecorded);
    auto& edit = copy.tracks[(size_t) track].firstClip.edit;
    edit = EditState (frames);
    if (stoppedForSilence)
    {
        // Cut the silence that ended the recording, all but its first half second.
        const auto kept = (juce::int64) (take->sampleRate * 0.5);
        // At 48000, a take of 480000 frames ending in 144000 silent ones keeps 24000 of them:
        // 120000 are cut and trimOut becomes 360000. Silence shorter than half a second cuts
        // nothing, and at least one frame stays. Only the trim moves; the take keeps its frames.
        edit.trimOut = std::max<juce::int64> (1, frames - std::max<juce::int64> (0, silenceLength - kept));
        edit.normalise();
    }
    // Changed before commit, so that updatePlayer no longer leaves out the recorded track and the
    // new take can be played.
    transport = TransportState::stopped;
    commit (copy, true);
    markersToDividers (track, frames);

    const auto& clip = published->tracks[(size_t) track].firstClip;
    const auto& trackName = published->tracks[(size_t) track].name;
    // The playhead is set to the take's end first, then moveTo takes it back to where the
    // recording began.
    if (deck == advancedDeck)
        playheadAt = (juce::int64) std::llround (
            published->tracks[(size_t) track].toTimeline ((double) clip.edit.trimOut, published->rate));
    else
        playheadAt = takeEnd();
    moveTo (deck == advancedDeck ? recordStart : 0);

    juce::String report =
        "Recorded " + formatClock ((double) (clip.edit.trimOut - clip.edit.trimIn) / take->sampleRate, true) +
        (deck == advancedDeck ? " onto " + trackName + "." : juce::String (". SAVE keeps it as WAV or MP3."));

    const auto songs = songNames();
    if (songs.size() >= 2)
        report << " " << (int) songs.size()
               << " songs, divided and named from what was playing: ALBUM > Save as an album writes each one.";
    else if (songs.size() == 1 && songs[0].title.isNotEmpty())
        report << " The song: " << songDisplayName (songs[0]) << ".";

    if (stoppedForSilence)
        report << " (It stopped by itself after " << describeDuration (setup.stopAfterSilence) << " of silence.)";
    const bool named =
        std::any_of (songs.begin(), songs.end(), [] (const SongInfo& i) { return i.title.isNotEmpty(); });
    // Splitting is for takes that nothing else has divided or named; dividers or titles already
    // gathered during the recording take precedence.
    if (splittingAtSilence && selected.albumDividers.empty() && ! named && canEdit())
    {
        // The field is set directly because selectTrack would also clear the highlight and the
        // song names.
        if (deck == advancedDeck)
            selected.track = clampedTrack (*published, trackBeingRecorded);
        const int parts = splitAtSilences (-45.0f, 1.0, 20.0);
        if (parts > 1)
            report << " Split at the silences into " << parts << " songs: ALBUM > Save as an album writes each one.";
    }
    if (skips > 0)
        report << " (The sound server skipped audio " << skips << " times - the PC was busy.)";

    // An error does not discard what was captured: the take stays on the tape, and the error is
    // put in front of the report as a warning.
    if (error.isEmpty())
        setStatus (report, false);
    else
        setStatus (error + " " + report, true);
}

// ---------------------------------------------------------------------------------------------
// REC SETUP

void Session::setAutoRecord (bool on)
{
    // Each deck remembers its own choice, and setMode copies the right one back into setup.
    // Neither is written to the settings.
    setup.waitForSound = on;
    (deck == advancedDeck ? autoRecordAdvanced : autoRecordSimple) = on;
    sendChangeMessage();
}

void Session::setStopAfterSilence (double seconds)
{
    // Zero means no automatic stop. A negative value, or one that is not a number, fails the
    // comparison and becomes zero too.
    const double value = seconds > 0.0 ? seconds : 0.0;
    setup.stopAfterSilence = value;
    storedSettings->setValue ("stopAfterSilence", value);
    sendChangeMessage();
}

void Session::setSplitAtSilence (bool on)
{
    splittingAtSilence = on;
    storedSettings->setValue ("splitAtSilence", on);
    sendChangeMessage();
}

} // namespace spoolbox
