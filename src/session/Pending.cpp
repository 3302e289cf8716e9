#include "Session.h"

// Operations of Session areas that are not written yet: recording, the playback transport,
// standby, loading, opening and jobs (the loudness job among them). Each body here behaves as if
// its feature were off and only brings the transport back to rest, so that the tick and the
// commands that call them work. The area that builds a feature moves its function out of this file.

namespace spoolbox
{

// Recording.

void Session::startRecording() {}

void Session::record() {}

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

void Session::updateStandby() {}

// Opening and jobs.

} // namespace spoolbox
