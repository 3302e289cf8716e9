#include "Session.h"

namespace spoolbox
{

// The 30 Hz tick: the record timer first, then keeping the computer awake and the standby
// check, then whatever the transport state asks for.
void Session::timerCallback()
{
    checkRecordTimer();

    if (withAudio)
    {
        const bool wantAwake = isRecording() || timer.on;
        if (wantAwake != awake)
        {
            keepAwake (wantAwake);
            awake = wantAwake;
        }

        const double now = clock.milliseconds();
        if (state == TransportState::playing)
            lastPlayingMs = now;
        if (now - lastStandbyCheckMs > 500.0)
        {
            lastStandbyCheckMs = now;
            updateStandby();
        }
    }

    switch (state)
    {
    case TransportState::recording:
    case TransportState::recordingPaused:
        if (recorder.isThreadRunning())
        {
            growClip (recordingTrack);
            noteSongChanges();
            if (const auto warning = recorder.takeWarning(); warning.isNotEmpty())
                setStatus (warning, true);
        }
        else
        {
            finishRecording();
        }
        break;

    case TransportState::playing:
        if (player.reachedEnd.exchange (false))
        {
            playhead = player.stopPosition.load();
            setTransport (TransportState::stopped);
        }
        break;

    case TransportState::moving:
        if (clock.milliseconds() - moveStartMs >= moveDurationMs)
        {
            playhead = moveTarget;
            setTransport (TransportState::stopped);
        }
        break;

    case TransportState::loading:
        if (openingTape)
        {
            if (openDone.load())
                finishOpening();
        }
        else if (! loader.isThreadRunning())
        {
            finishLoad();
        }
        else if (! importing)
        {
            growClip (loadTrack);
        }
        break;

    case TransportState::busy:
        if (jobDone.load())
            jobFinished();
        break;

    case TransportState::empty:
    case TransportState::stopped:
    case TransportState::playbackPaused:
        break;
    }
}

} // namespace spoolbox
