/*
 * Drives everything that has to be noticed rather than called: worker threads and the player
 * finish on their own, and the tick sees it and moves the transport on. Each state has its own
 * check, so one tick handles at most one such ending.
 */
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
        const bool wantAwake = isRecording() || recordTimer.on;
        if (wantAwake != awake)
        {
            keepAwake (wantAwake);
            awake = wantAwake;
        }

        const double now = clock.milliseconds();
        // standbyPreRoll() measures from this moment, so that a take does not reach back into our
        // own playback.
        if (transport == TransportState::playing)
            lastPlayingMs = now;
        if (now - lastStandbyCheckMs > 500.0)
        {
            lastStandbyCheckMs = now;
            updateStandby();
        }
    }

    switch (transport)
    {
    case TransportState::recording:
    case TransportState::recordingPaused:
        if (capture.isThreadRunning())
        {
            growClip (trackBeingRecorded);
            noteSongChanges();
        }
        else
        {
            finishRecording();
        }
        break;

    case TransportState::playing:
        // Reading and clearing the flag in one step handles each end once.
        if (playback.reachedEnd.exchange (false))
        {
            playheadAt = playback.stopPosition.load();
            setTransport (TransportState::stopped);
        }
        break;

    case TransportState::moving:
        if (clock.milliseconds() - moveStartMs >= moveDurationMs)
        {
            playheadAt = moveTarget;
            setTransport (TransportState::stopped);
        }
        break;

    case TransportState::loading:
        // Tested before the loader, which does not run for a tape: otherwise finishLoad() would be
        // called while the tape is still being read.
        if (opening)
        {
            if (openJob.done())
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
        if (job.done())
            jobFinished();
        break;

    case TransportState::empty:
    case TransportState::stopped:
    case TransportState::playbackPaused:
        break;
    }
}

} // namespace spoolbox
