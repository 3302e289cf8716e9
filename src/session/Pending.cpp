#include "Session.h"

#include <cmath>

// Operations of Session areas that are not written yet: recording, the playback transport,
// standby, editing, loading, opening and jobs. Each body here behaves as if its feature were off
// and only brings the transport back to rest, so that the tick and the commands that call them
// work. The area that builds a feature moves its function out of this file.

namespace spoolbox
{

// Recording.

void Session::startRecording() {}

bool Session::ensureInputPermission (std::function<void()>)
{
    return true; // access to inputs is always granted here: nothing to ask
}

void Session::growClip (int) {}

void Session::noteSongChanges() {}

void Session::finishRecording()
{
    timedRecording = false;
    recorder.stop();
    player.stop();
    setTransport (hasAudio() ? TransportState::stopped : TransportState::empty);
}

// Transport.

void Session::stop()
{
    if (isRecording())
    {
        finishRecording();
        return;
    }
    switch (state)
    {
    case TransportState::playing:
        playhead = player.position.load();
        player.stop();
        setTransport (TransportState::stopped);
        break;
    case TransportState::playbackPaused:
    case TransportState::moving:
        setTransport (TransportState::stopped);
        break;
    case TransportState::busy:
        jobCancel = true;
        break;
    default:
        break;
    }
}

void Session::updateStopPosition() {}

void Session::updateStandby() {}

// Editing.

juce::int64 Session::length() const
{
    if (tape->tracks.empty())
        return 0;
    if (mode != advancedDeck)
    {
        const auto& track = tape->tracks[0];
        const double factor = (double) track.firstClip.rateFactor() * (double) track.mix.rateFactor();
        return factor > 0.0 ? (juce::int64) std::ceil ((double) track.firstClip.edit.length() / factor) : 0;
    }
    juce::int64 end = 0;
    for (const auto& track : tape->tracks)
    {
        for (int i = 0; i < track.clipCount(); ++i)
        {
            const auto& c = track.clip (i);
            const double r = c.resampleRatio (tape->rate, track.mix.rateFactor());
            if (r > 0.0)
                end = std::max (end, (juce::int64) std::ceil ((double) c.offset + (double) c.edit.length() / r));
        }
    }
    return end;
}

juce::Range<juce::int64> Session::loopRange() const
{
    return {};
}

SelectionVolume Session::selectionVolume() const
{
    return {};
}

// Loading, opening and jobs.

void Session::finishLoad()
{
    setTransport (hasAudio() ? TransportState::stopped : TransportState::empty);
}

void Session::finishOpening()
{
    if (openThread.joinable())
        openThread.join();
    openingTape = false;
    setTransport (hasAudio() ? TransportState::stopped : TransportState::empty);
}

void Session::cleanUpFinished() {}

void Session::loudnessFinished() {}

} // namespace spoolbox
