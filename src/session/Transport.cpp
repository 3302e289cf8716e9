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

bool isEmpty (const TimeRange& r)
{
    return r.second <= r.first;
}
} // namespace

TimeRange Session::playableRange() const
{
    if (mode == advancedDeck)
        return tape->extent();
    return { takeStart(), takeEnd() };
}

juce::int64 Session::farLimit() const
{
    auto limit = length();
    if (mode == advancedDeck)
        limit = std::max (limit, tape->extent().second);
    return limit;
}

// ---------------------------------------------------------------------------------------------
// PLAY, PAUSE, STOP

void Session::play()
{
    if (! hasAudio() || isRecording() || isBusyOrLoading())
        return;
    if (state == TransportState::moving)
        playhead = playheadPosition();

    juce::int64 startPoint = playMode == 3 ? cursor : playhead;
    auto [from, to] = playableRange();

    TimeRange range { 0, 0 };
    if (loop)
    {
        const auto r = loopRange();
        range = { r.getStart(), r.getEnd() };
    }
    else if (playMode != 3)
    {
        range = { highlightStart, highlightEnd };
    }
    const bool looping = loop && range.second - range.first > shortestLoop;

    if (! isEmpty (range))
    {
        const auto start = std::max (range.first, mode == advancedDeck ? juce::int64 (0) : takeStart());
        const auto end = mode == advancedDeck ? range.second : std::min (range.second, takeEnd());
        if (start < end)
        {
            if (startPoint < start || startPoint >= end)
                startPoint = start;
            from = start;
            if (! looping)
                to = end;
        }
    }

    if (startPoint >= from && startPoint < to)
        from = startPoint;

    auto stopAt = to;
    if (looping && range.second > to)
        stopAt = range.second;

    if (from >= stopAt)
        return;
    updatePlayer();
    player.play (from, stopAt);
    setTransport (TransportState::playing);
}

void Session::pause()
{
    switch (state)
    {
    case TransportState::playing:
        playhead = player.position.load();
        player.stop();
        setTransport (TransportState::playbackPaused);
        break;
    case TransportState::playbackPaused:
        play();
        break;
    case TransportState::recording:
        recorder.standby = true; // the capture goes on, nothing is kept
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
    if (shownSource().kind == RecordSource::kindInput)
    {
        inputPreRoll = 0.0;
        stopStandbyListener();
    }

    switch (state)
    {
    case TransportState::recording:
    case TransportState::recordingPaused:
        finishRecording();
        break;
    case TransportState::playing:
        playhead = player.position.load();
        player.stop();
        setTransport (TransportState::stopped);
        break;
    case TransportState::playbackPaused:
        setTransport (TransportState::stopped);
        break;
    case TransportState::moving:
        playhead = playheadPosition();
        setTransport (TransportState::stopped);
        break;
    case TransportState::loading:
        stopLoading();
        break;
    case TransportState::busy:
        jobCancel = true; // the job reports back when it has ended
        break;
    case TransportState::empty:
    case TransportState::stopped:
        break;
    }
}

void Session::playOrStop()
{
    if (isRecording() || state == TransportState::playing)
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
    const juce::int64 target = start < playheadPosition() ? start : 0;
    cursor = target;
    if (state == TransportState::playing)
        player.setPosition (target);
    else
        moveTo (target);
}

void Session::goToEnd()
{
    if (! hasAudio() || isRecording() || isBusyOrLoading())
        return;
    const auto target = playableRange().second;
    cursor = target;
    if (state == TransportState::playing)
    {
        player.stop();
        playhead = target;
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
    if (p == target)
    {
        playhead = target;
        if (state == TransportState::moving)
            setTransport (TransportState::stopped);
        return;
    }

    moveTarget = target;
    moveFrom = (double) p;
    moveStartMs = clock.milliseconds();
    const double rate = sampleRate() > 0.0 ? sampleRate() : 48000.0;
    const double seconds = std::abs ((double) (target - p)) / rate;
    moveDurationMs = juce::jlimit (250.0, 900.0, 110.0 * std::log2 (seconds + 1.0) + 250.0);

    if (state != TransportState::moving)
        setTransport (TransportState::moving);
}

void Session::skip (double seconds)
{
    if (! hasAudio() || isRecording() || isBusyOrLoading() || ! std::isfinite (seconds))
        return;

    const bool playing = state == TransportState::playing;
    const auto limit = playing ? player.stopPosition.load() : farLimit();
    juce::int64 base = playheadPosition();
    if (playing)
    {
        // A jump the player has not made yet counts, so that quick skips add up.
        const auto queued = player.pendingSeek.load();
        base = queued >= 0 ? queued : player.position.load();
    }

    const double wanted = (double) base + seconds * sampleRate();
    const auto target = roundToSample (juce::jlimit (0.0, (double) std::max<juce::int64> (0, limit), wanted));

    if (playing && target >= limit)
    {
        player.stop();
        cursor = playhead = target;
        setTransport (TransportState::stopped);
        return;
    }
    setPlayhead (target);
}

void Session::setPlayhead (juce::int64 position)
{
    if (! hasAudio() || isRecording())
        return;
    position = juce::jlimit<juce::int64> (0, std::max<juce::int64> (0, farLimit()), position);
    cursor = position;

    if (state == TransportState::playing)
    {
        if (position < player.stopPosition.load())
            player.setPosition (position);
        return;
    }

    playhead = position;
    if (state == TransportState::moving)
        setTransport (TransportState::stopped);
    sendChangeMessage();
}

// ---------------------------------------------------------------------------------------------
// LOOP and the PLAY modes

void Session::setLoop (bool on)
{
    playMode = on ? 1 : 0;
    loop = on;
    updatePlayer();
    sendChangeMessage();
    if (on && highlightStart == highlightEnd)
        setStatus ("LOOP plays a selection round and round: drag across the tape to choose one.", false);
}

void Session::setPlayMode (int newMode)
{
    playMode = newMode;
    loop = newMode == 1 || newMode == 2;
    updatePlayer();
    sendChangeMessage();
    if (newMode == 1 && highlightStart == highlightEnd)
        setStatus ("Highlight a section to loop. Until then, PLAY uses normal playback.", false);
    else if (newMode == 3)
        setStatus ("PLAY returns to the last cursor point. Click the ruler or waveform to move that point.", false);
}

void Session::updateStopPosition()
{
    if (state != TransportState::playing)
        return;

    auto end = playableRange().second;
    const auto loopR = loopRange();
    if (loop && loopR.getLength() > shortestLoop)
    {
        end = std::max (end, loopR.getEnd());
    }
    else
    {
        const TimeRange range =
            loop ? TimeRange { loopR.getStart(), loopR.getEnd() } : TimeRange { highlightStart, highlightEnd };
        if (! isEmpty (range) && range.second < end && playMode != 3)
            end = range.second;
    }
    player.setStopPosition (end);
}

// ---------------------------------------------------------------------------------------------
// What the decks draw

juce::int64 Session::playheadPosition() const
{
    switch (state)
    {
    case TransportState::recording:
    case TransportState::recordingPaused:
    {
        if (tape->tracks.empty())
            return 0;
        const auto& track = tape->tracks[(size_t) juce::jlimit (0, (int) tape->tracks.size() - 1, recordingTrack)];
        const auto& take = track.firstClip.take;
        const auto frames = take != nullptr ? take->frames() : juce::int64 (0);
        if (mode != advancedDeck)
            return frames;
        return roundToSample (track.toTimeline ((double) frames, tape->rate));
    }
    case TransportState::playing:
        return player.position.load();
    case TransportState::moving:
    {
        const double t =
            moveDurationMs > 0.0 ? juce::jlimit (0.0, 1.0, (clock.milliseconds() - moveStartMs) / moveDurationMs) : 1.0;
        return roundToSample (moveFrom + ((double) moveTarget - moveFrom) * t * t * (3.0 - 2.0 * t));
    }
    case TransportState::empty:
    case TransportState::stopped:
    case TransportState::playbackPaused:
    case TransportState::loading:
    case TransportState::busy:
        break;
    }
    return playhead;
}

float Session::reelSpeed() const
{
    if (state == TransportState::recording || state == TransportState::playing)
        return 1.0f;
    if (state == TransportState::moving)
        return moveTarget < (juce::int64) moveFrom ? -14.0f : 14.0f;
    return 0.0f;
}

MeterReading Session::meterLevels()
{
    lastMeter = isRecording() ? recorder.meter.take() : player.meter.take();
    return lastMeter;
}

// ---------------------------------------------------------------------------------------------
// SCRAP and a blank tape

void Session::scrapTake (int track)
{
    if (isRecording() || isBusyOrLoading() || track < 0 || track >= (int) tape->tracks.size() ||
        tape->tracks[(size_t) track].firstClip.take == nullptr)
        return;

    player.stop();
    clearSongNames();
    albumTitleText.clear();
    pushUndo();

    TapeState copy = *tape;
    auto& t = copy.tracks[(size_t) track];
    const auto label = t.firstClip.takeName.isNotEmpty() ? t.firstClip.takeName.quoted() : juce::String ("the take");
    const auto trackName = t.name;
    t.clearClips();

    selectedClip = 0;
    highlightStart = highlightEnd = 0;
    pendingVolume = {};
    commit (copy, true);

    if (mode == advancedDeck)
    {
        state = tape->hasAudio() ? TransportState::stopped : TransportState::empty;
    }
    else
    {
        takeUnsaved = false;
        playhead = cursor = 0;
        state = tape->tracks[0].hasAudio() ? TransportState::stopped : TransportState::empty;
    }
    updatePlayer();
    setStatus ("Scrapped " + label + (mode == advancedDeck ? " from " + trackName : juce::String()) +
                   ". Ctrl+Z brings it back.",
               false);
}

void Session::newTape()
{
    if (isRecording() || isBusyOrLoading())
        return;

    player.stop();
    clearSongNames();
    albumTitleText.clear();
    pushUndo();

    TapeState blank;
    blank.rate = tape->rate;
    commit (withMinimumTracks (blank), true);
    takeUnsaved = tapeUnsaved = false;
    tapeFile = juce::File();
    tapeName.clear();

    selectedTrack = selectedClip = armedTrack = 0;
    highlightStart = highlightEnd = 0;
    pendingVolume = {};
    playhead = cursor = 0;
    state = TransportState::empty;
    updatePlayer();
    setStatus ("A blank tape. Ctrl+Z brings the old one back.", false);
}

} // namespace spoolbox
