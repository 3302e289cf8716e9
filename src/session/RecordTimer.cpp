/*
 * Turns one stored request into a recording that starts and stops by the clock. setTimer keeps the
 * request in recordTimer, and each call of checkRecordTimer makes one decision: fire a request
 * that is due, or end a timed recording that has run long enough. On firing, the length and start
 * time move to timedSeconds and timedStartMs, so another timer can be armed while that recording
 * still runs. timerText describes both at once.
 */
#include "Session.h"
#include "model/TimeText.h"

// The record timer starts a recording at a chosen time of day, optionally for a chosen length,
// and stops it. It starts through startRecording itself, never through REC, so it asks no
// question before an unsaved take is replaced: setTimer warns about that when it is armed.

namespace spoolbox
{

namespace
{
// Compares calendar fields, not elapsed time: 23:50 and 00:10 are twenty minutes apart but fall on
// different dates.
bool sameDate (juce::Time a, juce::Time b)
{
    return a.getYear() == b.getYear() && a.getMonth() == b.getMonth() && a.getDayOfMonth() == b.getDayOfMonth();
}

constexpr double busyPatienceSeconds = 600.0; // how long the timer waits for a save or load
constexpr double clockSlackSeconds = 10.0;    // a pause or a wait for sound may add this much
} // namespace

void Session::setTimer (const RecordTimer& newTimer)
{
    // Turning the timer off skips this check. When the answer is false, the earlier recordTimer
    // stays as it was; the callback holds the session weakly because it may outlive it.
    if (newTimer.on && ! ensureInputPermission (
                           [weak = juce::WeakReference<Session> (this), newTimer]
                           {
                               if (weak != nullptr)
                                   weak->setTimer (newTimer);
                           }))
        return;

    recordTimer = newTimer;
    if (! recordTimer.on)
    {
        setStatus ("The timer is off.", false);
        return;
    }
    if (deck == simpleDeck && hasAudio() && unsavedTake)
        setStatus (timerText() +
                       ". (Unsaved: when it starts, the take now on the deck is replaced - UNDO brings it back.)",
                   false);
    else
        setStatus (timerText() + ". Keep Spoolbox open; the PC is kept awake until then.", false);
}

void Session::checkRecordTimer()
{
    const auto now = clock.now();

    if (recordTimer.on && now >= recordTimer.start)
    {
        if (isRecording())
        {
            recordTimer.on = false;
            setStatus ("The timer's time came while recording: the recording goes on, and the timer is off.", false);
        }
        else if (isBusyOrLoading())
        {
            // recordTimer stays on during the wait, so the next call tries again. Due at 20:00:00,
            // it still waits at exactly 20:10:00 and gives up just after.
            if ((now - recordTimer.start).inSeconds() > busyPatienceSeconds)
            {
                recordTimer.on = false;
                setStatus ("The timer could not start recording: Spoolbox was busy saving or loading for ten minutes.",
                           true);
            }
        }
        else
        {
            // Switched off before the attempt, so that a refused start is not repeated on every
            // call.
            recordTimer.on = false;
            if (transport == TransportState::playing || transport == TransportState::playbackPaused ||
                transport == TransportState::moving)
                stop();
            startingFromTimer = true;
            startRecording();
            startingFromTimer = false;
            // startRecording returns nothing, so success is read from the transport. After a
            // refusal, the message it set is left standing.
            if (isRecording())
            {
                timedRecording = true;
                timedSeconds = recordTimer.seconds;
                timedStartMs = clock.milliseconds();
                juce::String text ("The timer started recording");
                if (timedSeconds > 0.0)
                    text << " for " << formatClock (timedSeconds, false);
                setStatus (text + ". STOP ends it sooner.", false);
            }
        }
        return;
    }

    if (timedRecording && isRecording() && timedSeconds > 0.0)
    {
        const auto& take = capture.take;
        const double recorded =
            take != nullptr && take->sampleRate > 0.0 ? (double) take->frames() / take->sampleRate : 0.0;
        const double elapsed = (clock.milliseconds() - timedStartMs) / 1000.0;
        // Whichever limit comes first ends it. For a length of 60 seconds that is 60 seconds of
        // captured frames, or 70 seconds by the clock when a pause or a wait for sound kept the
        // take shorter.
        if (recorded >= timedSeconds || elapsed >= timedSeconds + clockSlackSeconds)
            stop();
    }
}

juce::String Session::timerText() const
{
    const auto now = clock.now();

    juce::String running;
    if (timedRecording)
    {
        if (timedSeconds <= 0.0)
        {
            running = "TIMER: recording until STOP";
        }
        else
        {
            // With 3600 seconds asked for and 600 gone, 3000 are left, so the text shows the time
            // fifty minutes from now. The slack is not counted in.
            const double left = timedSeconds - (clock.milliseconds() - timedStartMs) / 1000.0;
            running = "TIMER: recording, stops at " + (now + juce::RelativeTime::seconds (left)).formatted ("%H:%M");
        }
    }
    if (! recordTimer.on)
        return running;

    juce::String day;
    if (sameDate (recordTimer.start, nextDay (now)))
        day = " tomorrow";
    else if (! sameDate (recordTimer.start, now))
        day = " on " + recordTimer.start.formatted ("%d %b");

    const auto length =
        recordTimer.seconds > 0.0 ? ", for " + formatClock (recordTimer.seconds, false) : juce::String (", until STOP");
    const auto part = "REC at " + recordTimer.start.formatted ("%H:%M") + day + length;
    // Both parts together read like "TIMER: recording until STOP; next REC at 20:00, until STOP".
    return running.isNotEmpty() ? running + "; next " + part : "TIMER: " + part;
}

} // namespace spoolbox
