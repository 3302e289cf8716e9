#include "Session.h"

#include <cmath>

// "The tape was already rolling": while the deck is idle the recorder listens in standby on the
// shown deck's source, so that its ring holds the last seconds of sound. REC on the same source
// takes the listener over, and the take starts up to that many seconds before the key press.

namespace spoolbox
{

namespace
{
constexpr double idleLimitSeconds = 1800.0; // no listening after this long without user input
constexpr double retryDelayMs = 15000.0;    // after a failed start
} // namespace

void Session::updateStandby()
{
    const double now = clock.milliseconds();
    const bool deckIdle = transport == TransportState::empty || transport == TransportState::stopped ||
                          transport == TransportState::playing || transport == TransportState::playbackPaused ||
                          transport == TransportState::moving;
    const double preRoll = alreadyRollingSeconds (*this);
    const bool wanted = preRoll > 0.0 && deckIdle && idleNow() < idleLimitSeconds;
    const RecordSource source = shownSource();

    if (listeningInStandby() && capture.isThreadRunning())
    {
        if (wanted && standbySource == source)
            return;
        capture.stop();
    }

    if (! wanted || capture.isThreadRunning() || now < standbyRetryMs)
        return;

    const auto refusal = capture.start (source, juce::File(), true, setup, preRoll);
    if (refusal.isEmpty())
    {
        standbySource = source;
        return;
    }
    standbyRetryMs = now + retryDelayMs;
    if (source.kind == RecordSource::kindInput)
        setStatus (refusal, true);
}

void Session::setAlreadyRolling (double seconds)
{
    if (isRecording())
        return;
    if (! std::isfinite (seconds))
        seconds = 0.0;

    const bool input = shownSource().kind == RecordSource::kindInput;
    if (input && seconds > 0.0 &&
        ! ensureInputPermission (
            [weak = juce::WeakReference<Session> (this), seconds]
            {
                if (auto* s = weak.get())
                    s->setAlreadyRolling (seconds);
            }))
        return;

    if (input)
    {
        inputPreRollSeconds = juce::jlimit (0.0, 60.0, seconds);
    }
    else
    {
        alreadyRollingSetting = seconds > 0.0 ? seconds : 0.0;
        storedSettings->setValue ("alreadyRolling", alreadyRollingSetting);
    }

    standbyRetryMs = 0.0;
    lastStandbyCheckMs = 0.0;
    stopStandbyListener();
    sendChangeMessage();
}

double Session::standbyPreRoll() const
{
    double seconds = alreadyRollingSeconds (*this);
    if (shownSource().kind == RecordSource::kindOutput)
    {
        // Never reach back into our own playback on that output.
        if (transport == TransportState::playing)
            seconds = 0.0;
        else if (lastPlayingMs > 0.0)
            seconds = std::min (seconds, (clock.milliseconds() - lastPlayingMs) / 1000.0);
    }
    if (setup.waitForSound || startingFromTimer)
        seconds = 0.0;
    seconds = std::min (seconds, capture.standbySeconds.load());
    return std::max (0.0, seconds);
}

} // namespace spoolbox
