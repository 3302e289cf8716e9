// What the mixer of the Advanced deck reads beside the tape: the tracks' level peaks.
#include "Session.h"

namespace spoolbox
{

void Session::takeTrackMeters()
{
    for (int i = 0; i < maxTracks; ++i)
        trackPeakLevels[(size_t) i] = playback.takeTrackPeak (i);
}

bool clipsOverlap (const Track& track, double tapeRate)
{
    for (int i = 0; i < track.clipCount(); ++i)
        if (track.overlaps (track.clip (i), tapeRate, i))
            return true;
    return false;
}

} // namespace spoolbox
