/*
 * Turns key presses into player calls, transport states and playhead positions. The position lives
 * in a different place in each state: in the player while playing, in the take's length while
 * recording, in a formula over the clock while moving, and in playheadAt otherwise.
 * playheadPosition() picks the right one, and code that leaves playing or moving must first store
 * the position in playheadAt. cursorAt is kept apart as the point from which play mode 3 starts.
 */
#include "Session.h"

#include <cmath>

// The transport keys and the values the decks read to draw the playhead, the reels and the
// meters. Everything runs on the message thread and drives the player. Going to the start or
// the end while not playing glides the playhead there (the moving state) instead of jumping.

namespace spoolbox
{

namespace
{
constexpr juce::int64 shortestLoop = 384; // a loop range must be longer than this to loop

// To the nearest sample, halves away from zero.
juce::int64 roundToSample (double position)
{
    return (juce::int64) std::llround (position);
}

// Ranges are half open, so equal ends, and also reversed ones, count as empty.
bool isEmpty (const TimeRange& r)
{
    return r.second <= r.first;
}
} // namespace

TimeRange Session::playableRange() const
{
    if (deck == advancedDeck)
        return published->extent();
    return { takeStart(), takeEnd() };
}

// On the Advanced deck this can lie beyond length(), as the last clip's end counts too.
juce::int64 Session::farLimit() const
{
    auto limit = length();
    if (deck == advancedDeck)
        limit = std::max (limit, published->extent().second);
    return limit;
}

// ---------------------------------------------------------------------------------------------
// PLAY, PAUSE, STOP

void Session::play()
{
    if (! hasAudio() || isRecording() || isBusyOrLoading())
        return;
    // A glide is frozen where it is now. This must come before playheadAt is read as the start
    // point.
    if (transport == TransportState::moving)
        playheadAt = playheadPosition();

    juce::int64 startPoint = playModeIndex == 3 ? cursorAt : playheadAt;
    auto [from, to] = playableRange();

    TimeRange range { 0, 0 };
    // Looping takes the loop range and otherwise the highlight limits playback, except in mode 3,
    // which ignores it and leaves the range empty.
    if (looping)
    {
        const auto r = loopRange();
        range = { r.getStart(), r.getEnd() };
    }
    else if (playModeIndex != 3)
    {
        range = { selected.highlightStart, selected.highlightEnd };
    }
    // A loop range of 384 samples or less is played once to its end instead of repeating.
    const bool loops = looping && range.second - range.first > shortestLoop;

    if (! isEmpty (range))
    {
        const auto start = std::max (range.first, deck == advancedDeck ? juce::int64 (0) : takeStart());
        const auto end = deck == advancedDeck ? range.second : std::min (range.second, takeEnd());
        if (start < end)
        {
            // A start point outside the range snaps to its beginning: with 1000 to 5000, a
            // playhead at 7000 starts at 1000, while one at 2000 stays there.
            if (startPoint < start || startPoint >= end)
                startPoint = start;
            from = start;
            if (! loops)
                to = end;
        }
    }

    // Otherwise playback begins at the start of the range, so PLAY with the playhead at the very
    // end of the tape plays it from the beginning.
    if (startPoint >= from && startPoint < to)
        from = startPoint;

    auto stopAt = to;
    // A loop may reach past the last audio, and playback then runs on to the loop's end.
    if (loops && range.second > to)
        stopAt = range.second;

    if (from >= stopAt)
        return;
    updatePlayer();
    playback.play (from, stopAt);
    setTransport (TransportState::playing);
}

void Session::pause()
{
    switch (transport)
    {
    case TransportState::playing:
        // Stored before the state changes, because playheadPosition() returns playheadAt from then
        // on.
        playheadAt = playback.position.load();
        playback.stop();
        setTransport (TransportState::playbackPaused);
        break;
    case TransportState::playbackPaused:
        play();
        break;
    case TransportState::recording:
        // The thread has to keep running: a tick that finds it stopped in the paused state
        // finishes the recording.
        capture.standby = true; // the capture goes on, nothing is kept
        setTransport (TransportState::recordingPaused);
        setStatus ("Paused: nothing is kept until you press PAUSE or REC again.", false);
        break;
    case TransportState::recordingPaused:
        record();
        break;
    default:
        break;
    }
}

void Session::stop()
{
    // STOP in any state also ends listening on an input. With the pre-roll at 0, updateStandby()
    // does not start it again.
    if (shownSource().kind == RecordSource::kindInput)
    {
        inputPreRollSeconds = 0.0;
        stopStandbyListener();
    }

    switch (transport)
    {
    case TransportState::recording:
    case TransportState::recordingPaused:
        finishRecording();
        break;
    case TransportState::playing:
        playheadAt = playback.position.load();
        playback.stop();
        setTransport (TransportState::stopped);
        break;
    case TransportState::playbackPaused:
        // pause() has already stored the position.
        setTransport (TransportState::stopped);
        break;
    case TransportState::moving:
        playheadAt = playheadPosition();
        setTransport (TransportState::stopped);
        break;
    case TransportState::loading:
        stopLoading();
        break;
    case TransportState::busy:
        job.cancel(); // the job reports back when it has ended
        break;
    case TransportState::empty:
    case TransportState::stopped:
        break;
    }
}

void Session::playOrStop()
{
    if (isRecording() || transport == TransportState::playing)
        stop();
    else
        play();
}

// ---------------------------------------------------------------------------------------------
// Going to the start and the end, skipping, clicking

void Session::goToStart()
{
    if (! hasAudio() || isRecording() || isBusyOrLoading())
        return;
    const auto start = playableRange().first;
    // A second press goes further back: with audio from 96000, a playhead at 200000 goes to 96000
    // and the next press to 0.
    const juce::int64 target = start < playheadPosition() ? start : 0;
    cursorAt = target;
    if (transport == TransportState::playing)
        playback.setPosition (target);
    else
        moveTo (target);
}

void Session::goToEnd()
{
    if (! hasAudio() || isRecording() || isBusyOrLoading())
        return;
    const auto target = playableRange().second;
    cursorAt = target;
    if (transport == TransportState::playing)
    {
        playback.stop();
        playheadAt = target;
        setTransport (TransportState::stopped);
    }
    else
    {
        moveTo (target);
    }
}

void Session::moveTo (juce::int64 target)
{
    const auto p = playheadPosition();
    // With no distance to cover there is no glide, and one already under way ends here.
    if (p == target)
    {
        playheadAt = target;
        if (transport == TransportState::moving)
            setTransport (TransportState::stopped);
        return;
    }

    moveTarget = target;
    // Starting from the position shown now lets a press during a glide change direction without a
    // jump.
    moveFrom = (double) p;
    moveStartMs = clock.milliseconds();
    const double rate = sampleRate() > 0.0 ? sampleRate() : 48000.0;
    const double seconds = std::abs ((double) (target - p)) / rate;
    // Longer ways take longer, but only slowly: 1 second of tape takes 360 ms, 7 seconds take 580
    // ms, and 63 seconds would take 910 ms but are held to 900.
    moveDurationMs = juce::jlimit (250.0, 900.0, 110.0 * std::log2 (seconds + 1.0) + 250.0);

    if (transport != TransportState::moving)
        setTransport (TransportState::moving);
}

void Session::skip (double seconds)
{
    if (! hasAudio() || isRecording() || isBusyOrLoading() || ! std::isfinite (seconds))
        return;

    const bool playing = transport == TransportState::playing;
    const auto limit = playing ? playback.stopPosition.load() : farLimit();
    juce::int64 base = playheadPosition();
    if (playing)
    {
        // A jump the player has not made yet counts, so that quick skips add up.
        const auto queued = playback.pendingSeek.load();
        // A negative pendingSeek means that no jump is waiting. At 48000 Hz, two quick skips of 10
        // seconds from 0 thus reach 960000, even if the player has not made the first one yet.
        base = queued >= 0 ? queued : playback.position.load();
    }

    const double wanted = (double) base + seconds * sampleRate();
    // Limited while still a double, so a huge skip cannot overflow the sample count.
    const auto target = roundToSample (juce::jlimit (0.0, (double) std::max<juce::int64> (0, limit), wanted));

    // Skipping to or past the stop position ends playback there.
    if (playing && target >= limit)
    {
        playback.stop();
        cursorAt = playheadAt = target;
        setTransport (TransportState::stopped);
        return;
    }
    setPlayhead (target);
}

void Session::setPlayhead (juce::int64 position)
{
    if (! hasAudio() || isRecording())
        return;
    // Limited to the tape, and to 0 when the tape has no length.
    position = juce::jlimit<juce::int64> (0, std::max<juce::int64> (0, farLimit()), position);
    cursorAt = position;

    if (transport == TransportState::playing)
    {
        // At or past the stop position just the cursor moves, and playback goes on undisturbed.
        if (position < playback.stopPosition.load())
            playback.setPosition (position);
        return;
    }

    playheadAt = position;
    // The glide has to end here, or the tick would put the playhead on moveTarget afterwards.
    if (transport == TransportState::moving)
        setTransport (TransportState::stopped);
    sendChangeMessage();
}

// ---------------------------------------------------------------------------------------------
// LOOP and the PLAY modes

void Session::setLoop (bool on)
{
    // The key knows just modes 0 and 1, so it also replaces mode 2 or 3.
    playModeIndex = on ? 1 : 0;
    looping = on;
    updatePlayer();
    sendChangeMessage();
    if (on && selected.highlightStart == selected.highlightEnd)
        setStatus ("LOOP plays a selection round and round: drag across the tape to choose one.", false);
}

void Session::setPlayMode (int newMode)
{
    playModeIndex = newMode;
    looping = newMode == 1 || newMode == 2;
    updatePlayer();
    sendChangeMessage();
    if (newMode == 1 && selected.highlightStart == selected.highlightEnd)
        setStatus ("Highlight a section to loop. Until then, PLAY uses normal playback.", false);
    else if (newMode == 3)
        setStatus ("PLAY returns to the last cursor point. Click the ruler or waveform to move that point.", false);
}

// Works out the end again for playback that is already running, by the same rules as play(); the
// two must agree. With audio up to 480000, a highlight from 48000 to 96000 stops at 96000, while a
// loop from 384000 to 600000 moves the end out to 600000.
void Session::updateStopPosition()
{
    if (transport != TransportState::playing)
        return;

    auto end = playableRange().second;
    const auto loopR = loopRange();
    if (looping && loopR.getLength() > shortestLoop)
    {
        end = std::max (end, loopR.getEnd());
    }
    else
    {
        const TimeRange range = looping ? TimeRange { loopR.getStart(), loopR.getEnd() }
                                        : TimeRange { selected.highlightStart, selected.highlightEnd };
        if (! isEmpty (range) && range.second < end && playModeIndex != 3)
            end = range.second;
    }
    playback.setStopPosition (end);
}

// ---------------------------------------------------------------------------------------------
// What the decks draw

juce::int64 Session::playheadPosition() const
{
    switch (transport)
    {
    case TransportState::recording:
    case TransportState::recordingPaused:
    {
        if (published->tracks.empty())
            return 0;
        // The index is limited to the tracks there are, so drawing cannot read outside the list.
        const auto& track =
            published->tracks[(size_t) juce::jlimit (0, (int) published->tracks.size() - 1, trackBeingRecorded)];
        const auto& take = track.firstClip.take;
        const auto frames = take != nullptr ? take->frames() : juce::int64 (0);
        if (deck != advancedDeck)
            return frames;
        // The take counts frames at its own rate, so the Advanced deck converts them to a place on
        // the tape.
        return roundToSample (track.toTimeline ((double) frames, published->rate));
    }
    case TransportState::playing:
        return playback.position.load();
    case TransportState::moving:
    {
        const double t =
            moveDurationMs > 0.0 ? juce::jlimit (0.0, 1.0, (clock.milliseconds() - moveStartMs) / moveDurationMs) : 1.0;
        // Eases in and out: gliding from 0 to 1000, a quarter of the time gives 156, half gives
        // 500 and the full time exactly 1000.
        return roundToSample (moveFrom + ((double) moveTarget - moveFrom) * t * t * (3.0 - 2.0 * t));
    }
    case TransportState::empty:
    case TransportState::stopped:
    case TransportState::playbackPaused:
    case TransportState::loading:
    case TransportState::busy:
        break;
    }
    return playheadAt;
}

float Session::reelSpeed() const
{
    if (transport == TransportState::recording || transport == TransportState::playing)
        return 1.0f;
    // The sign gives the direction: negative turns the reels backwards.
    if (transport == TransportState::moving)
        return moveTarget < (juce::int64) moveFrom ? -14.0f : 14.0f;
    return 0.0f;
}

MeterReading Session::meterLevels()
{
    lastReading = isRecording() ? capture.meter.take() : playback.meter.take();
    return lastReading;
}

// ---------------------------------------------------------------------------------------------
// SCRAP and a blank tape

void Session::scrapTake (int track)
{
    // The index is checked before it is used, and a track without a take is left alone, so no
    // empty undo step is added.
    if (isRecording() || isBusyOrLoading() || track < 0 || track >= (int) published->tracks.size() ||
        published->tracks[(size_t) track].firstClip.take == nullptr)
        return;

    playback.stop();
    clearSongNames();
    albumTitleText.clear();
    // Must come before the commit, as the undo step has to hold the tape with the take still on
    // it.
    pushUndo();

    TapeState copy = *published;
    auto& t = copy.tracks[(size_t) track];
    // The label is copied before clearClips() because the status text needs it afterwards.
    const auto label = t.firstClip.takeName.isNotEmpty() ? t.firstClip.takeName.quoted() : juce::String ("the take");
    const auto trackName = t.name;
    t.clearClips();

    selected.clip = 0;
    clearHighlight();
    commit (copy, true);

    if (deck == advancedDeck)
    {
        // Other tracks may still hold audio, so the whole tape is asked; the Simple deck looks at
        // its first track alone.
        transport = published->hasAudio() ? TransportState::stopped : TransportState::empty;
    }
    else
    {
        unsavedTake = false;
        playheadAt = cursorAt = 0;
        transport = published->tracks[0].hasAudio() ? TransportState::stopped : TransportState::empty;
    }
    updatePlayer();
    setStatus ("Scrapped " + label + (deck == advancedDeck ? " from " + trackName : juce::String()) +
                   ". Ctrl+Z brings it back.",
               false);
}

void Session::newTape()
{
    if (isRecording() || isBusyOrLoading())
        return;

    playback.stop();
    clearSongNames();
    albumTitleText.clear();
    pushUndo();

    TapeState blank;
    // The sample rate is all that the blank tape takes over from the old one.
    blank.rate = published->rate;
    commit (withMinimumTracks (blank), true);
    // With both marks cleared, opening a tape next does not ask about unsaved work.
    unsavedTake = unsavedTape = false;
    fileOfTape = juce::File();
    nameOfTape.clear();

    // Old selections could point at tracks or clips that the blank tape does not have.
    selected.track = selected.clip = selected.armedTrack = 0;
    clearHighlight();
    playheadAt = cursorAt = 0;
    transport = TransportState::empty;
    updatePlayer();
    setStatus ("A blank tape. Ctrl+Z brings the old one back.", false);
}

} // namespace spoolbox
