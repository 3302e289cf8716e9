/*
 * Arms a track unless recording; with four tracks, index 9 arms index 3.
 */
#include "Session.h"

namespace spoolbox
{

void Session::armTrack (int index)
{
    if (isRecording())
        return;
    const int last = std::max (0, (int) published->tracks.size() - 1);
    selected.armedTrack = juce::jlimit (0, last, index);
    sendChangeMessage();
}

} // namespace spoolbox
