#include "Session.h"
#include "formats/NameText.h"

#include <cmath>

// The arrangement of the tape: splitting, moving and deleting clips; adding, removing, renaming
// and reordering tracks; the mixer settings and a clip's pitch and speed.

namespace spoolbox
{

namespace
{
// Recording, loading or running a job: the tape is not to be rearranged.
bool transportBusy (const Session& s)
{
    return s.isRecording() || s.isBusyOrLoading();
}

bool isTrack (const Session& s, int track)
{
    return track >= 0 && track < (int) s.tape->tracks.size();
}

bool isClip (const Session& s, int track, int clip)
{
    return isTrack (s, track) && clip >= 0 && clip < s.tape->tracks[(size_t) track].clipCount();
}

double usableRatio (double r)
{
    return std::isfinite (r) && r > 0.0 ? r : 1.0;
}

// Halves away from zero.
juce::int64 nearestFrame (double x)
{
    return (juce::int64) std::llround (x);
}

// The smallest offset at which the clip's audible part starts at or after timeline 0.
juce::int64 lowestOffset (const Clip& clip, double ratio)
{
    return (juce::int64) std::ceil (-(double) clip.edit.trimIn / ratio);
}

// "One moment" for the states in which tracks cannot be removed or reordered; empty otherwise.
juce::String stillBusyText (const Session& s)
{
    if (s.state == TransportState::loading)
        return "One moment - Spoolbox is still loading.";
    if (s.state == TransportState::busy)
        return "One moment - Spoolbox is still busy with the tape.";
    return {};
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Clips

bool Session::splitClip (int t, int c, juce::int64 x)
{
    if (mode != advancedDeck || gestureOpen() || transportBusy (*this) || ! isClip (*this, t, c))
        return false;
    const auto& track = tape->tracks[(size_t) t];
    const Clip& clip = track.clip (c);
    const double r = usableRatio (clip.resampleRatio (tape->rate, track.mix.rateFactor()));
    const juce::int64 h = nearestFrame (r * (double) (x - clip.offset));
    if (! (clip.edit.trimIn < h && h < clip.edit.trimOut))
    {
        setStatus ("Place the playhead inside the clip to split it.", false);
        return false;
    }
    if (tape->clipCount() >= maxClips)
    {
        setStatus ("This tape has reached its " + juce::String (maxClips) + "-clip limit.", true);
        return false;
    }

    pushUndo();
    TapeState copy = *tape;
    auto& target = copy.tracks[(size_t) t];
    Clip& left = target.clip (c);
    // Fades stay where they sound now, whichever half they end up in.
    if (left.edit.fadeInOrigin < 0)
        left.edit.fadeInOrigin = left.edit.trimIn;
    if (left.edit.fadeOutOrigin < 0)
        left.edit.fadeOutOrigin = left.edit.trimOut;
    Clip right = left;
    left.edit.trimOut = h;
    right.edit.trimIn = h;
    const int index = target.addClip (std::move (right));

    selectedTrack = t;
    selectedClip = index;
    clipPicked = true;
    highlightStart = highlightEnd = 0;
    pendingVolume = {};
    clearSongNames();
    commit (copy, true);
    setStatus ("Split clip. Drag either title to move it; Ctrl+Z rejoins the split.", false);
    return true;
}

void Session::splitAtPlayhead()
{
    if (mode != advancedDeck)
    {
        setStatus ("Switch to Advanced to split clips.", false);
        return;
    }
    if (! tape->tracks.empty())
    {
        const int t = juce::jlimit (0, (int) tape->tracks.size() - 1, selectedTrack);
        const auto& track = tape->tracks[(size_t) t];
        const juce::int64 p = playheadPosition();
        for (int i = 0; i < track.clipCount(); ++i)
        {
            const auto range = track.clipRange (i, tape->rate);
            if (range.first <= p && p < range.second)
            {
                splitClip (t, i, p);
                return;
            }
        }
    }
    setStatus ("Place the playhead inside a clip on the selected track to split it.", false);
}

void Session::deleteClip (int t, int c)
{
    if (mode != advancedDeck || gestureOpen() || transportBusy (*this) || ! isClip (*this, t, c))
        return;

    pushUndo();
    TapeState copy = *tape;
    copy.tracks[(size_t) t].removeClip (c); // the undo step keeps the take alive
    highlightStart = highlightEnd = 0;
    pendingVolume = {};
    clearSongNames();
    selectedTrack = t;
    selectedClip = c >= 2 ? c - 1 : 0;
    clipPicked = true;
    commit (copy, true);

    if (! hasAudio())
    {
        player.stop();
        setTransport (TransportState::empty);
    }
    setStatus ("Deleted clip. Source audio is kept. Ctrl+Z brings it back.", false);
}

void Session::deleteSelection()
{
    if (mode != advancedDeck || (! clipPicked && highlightStart != highlightEnd))
    {
        cutSelection();
        return;
    }
    if (tape->tracks.empty())
        return;
    const int t = juce::jlimit (0, (int) tape->tracks.size() - 1, selectedTrack);
    deleteClip (t, juce::jlimit (0, (int) tape->tracks[(size_t) t].furtherClips.size(), selectedClip));
}

bool Session::moveClip (int a, int b, juce::int64 o, int c)
{
    const int tracks = (int) tape->tracks.size();
    if (mode != advancedDeck || transportBusy (*this) || ! isClip (*this, a, c) || b < 0 || b > tracks)
        return false;
    const bool newTrack = b == tracks;
    if (newTrack && tracks >= maxTracks)
        return false;

    const Clip& clip = clipAt (*this, a, c);
    const float factor = newTrack ? 1.0f : tape->tracks[(size_t) b].mix.rateFactor();
    const double rNew = usableRatio (clip.resampleRatio (tape->rate, factor));
    const double rOld = usableRatio (clip.resampleRatio (tape->rate, tape->tracks[(size_t) a].mix.rateFactor()));
    Clip candidate = clip;
    candidate.offset = std::max (o, lowestOffset (clip, rNew));

    if (! newTrack && tape->tracks[(size_t) b].overlaps (candidate, tape->rate, b == a ? c : -1))
    {
        setStatus ("That position overlaps another clip. Choose a gap or an empty track.", true);
        return false;
    }
    if (b == a && candidate.offset == clip.offset)
        return false;

    const bool wasSelected = a == selectedTrack && c == selectedClipIndex();
    const juce::int64 oldOffset = clip.offset, newOffset = candidate.offset;

    pushUndo();
    TapeState copy = *tape;
    if (newTrack)
        copy.addTrack();
    int index = c;
    if (b == a)
        copy.tracks[(size_t) a].clip (c) = std::move (candidate);
    else
    {
        copy.tracks[(size_t) a].removeClip (c);
        index = copy.tracks[(size_t) b].addClip (std::move (candidate));
    }

    if (wasSelected)
    {
        // The highlight and the dividers stay on the audio they marked.
        const auto follow = [=] (juce::int64 p)
        { return nearestFrame ((double) newOffset + (double) (p - oldOffset) * rOld / rNew); };
        if (highlightStart != highlightEnd)
        {
            const juce::int64 start = std::max<juce::int64> (0, follow (highlightStart));
            highlightEnd = std::max (start, follow (highlightEnd));
            highlightStart = start;
        }
        for (auto& divider : albumDividers)
            divider = follow (divider);
    }
    else
    {
        highlightStart = highlightEnd = 0;
        pendingVolume = {};
        clearSongNames();
    }

    selectedTrack = b;
    selectedClip = index;
    clipPicked = true;
    commit (copy, true);
    setStatus ("Moved clip to " + copy.tracks[(size_t) b].name + ". Ctrl+Z undoes the move.", false);
    return true;
}

void Session::setClipPosition (int t, juce::int64 o, int c)
{
    if (transportBusy (*this) || ! isClip (*this, t, c))
        return;
    const auto& track = tape->tracks[(size_t) t];
    const Clip& clip = track.clip (c);
    const double r = usableRatio (clip.resampleRatio (tape->rate, track.mix.rateFactor()));
    o = std::max (o, lowestOffset (clip, r));
    if (o == clip.offset)
        return;
    Clip moved = clip;
    moved.offset = o;
    if (track.overlaps (moved, tape->rate, c))
        return; // a drag keeps the clip at its last allowed place
    TapeState copy = *tape;
    copy.tracks[(size_t) t].clip (c).offset = o;
    commit (copy, true);
}

// ---------------------------------------------------------------------------------------------
// Tracks

void Session::addTrack()
{
    if (transportBusy (*this))
        return;
    if ((int) tape->tracks.size() >= maxTracks)
    {
        setStatus ("A tape can have up to " + juce::String (maxTracks) + " tracks.", false);
        return;
    }
    pushUndo();
    TapeState copy = *tape;
    const juce::String name = copy.addTrack().name;
    selectedTrack = (int) copy.tracks.size() - 1;
    selectedClip = 0;
    commit (copy, false);
    tapeUnsaved = true;
    setStatus ("Added " + name + ".", false);
}

void Session::removeTrack (int i)
{
    if (isRecording() || ! isTrack (*this, i))
        return;
    if (const auto busyText = stillBusyText (*this); busyText.isNotEmpty())
    {
        setStatus (busyText, false);
        return;
    }
    if (tape->tracks.size() == 1)
    {
        setStatus ("A tape needs at least one track.", false);
        return;
    }

    pushUndo();
    const juce::String name = tape->tracks[(size_t) i].name;
    if (i == selectedTrack)
    {
        selectedClip = 0;
        highlightStart = highlightEnd = 0;
        pendingVolume = {};
        clearSongNames();
        clipPicked = false;
    }
    TapeState copy = *tape;
    copy.tracks.erase (copy.tracks.begin() + i);
    const int last = (int) copy.tracks.size() - 1;
    selectedTrack = juce::jlimit (0, last, selectedTrack >= i ? selectedTrack - 1 : selectedTrack);
    armedTrack = juce::jlimit (0, last, armedTrack >= i ? armedTrack - 1 : armedTrack);
    commit (copy, true);

    if (! hasAudio() && state != TransportState::empty)
    {
        player.stop();
        setTransport (TransportState::empty);
    }
    setStatus ("Removed " + name + ". Ctrl+Z brings it back.", false);
}

void Session::renameTrack (int i, const juce::String& text)
{
    if (! isTrack (*this, i))
        return;
    const auto& track = tape->tracks[(size_t) i];
    juce::String name = cleanName (text).trim().substring (0, 40);
    if (name.isEmpty())
        name = "Track " + juce::String (track.id);
    if (name == track.name)
        return;
    pushUndo();
    TapeState copy = *tape;
    copy.tracks[(size_t) i].name = name;
    commit (copy, false);
    tapeUnsaved = true;
}

void Session::moveTrack (int i, int j)
{
    if (! isTrack (*this, i) || isRecording())
        return;
    if (const auto busyText = stillBusyText (*this); busyText.isNotEmpty())
    {
        setStatus (busyText, false);
        return;
    }
    const int last = (int) tape->tracks.size() - 1;
    j = juce::jlimit (0, last, j);
    if (j == i)
        return;

    pushUndo();
    const int armedId = tape->tracks[(size_t) juce::jlimit (0, last, armedTrack)].id;
    TapeState copy = *tape;
    Track moved = std::move (copy.tracks[(size_t) i]);
    copy.tracks.erase (copy.tracks.begin() + i);
    copy.tracks.insert (copy.tracks.begin() + j, std::move (moved));
    selectedTrack = j;
    selectedClip = 0;
    armedTrack = std::max (0, copy.trackIndexById (armedId));
    highlightStart = highlightEnd = 0;
    pendingVolume = {};
    clearSongNames();
    commit (copy, false);
    tapeUnsaved = true;
}

// ---------------------------------------------------------------------------------------------
// Mixer settings and the clip's pitch and speed (continuous: the callers open a gesture)

void Session::setTrackMix (int i, const TrackMix& m)
{
    if (! isTrack (*this, i) || m == tape->tracks[(size_t) i].mix)
        return;
    TapeState copy = *tape;
    copy.tracks[(size_t) i].mix = m;
    commit (copy, true);
}

void Session::setMasterMix (const MasterMix& m)
{
    if (m == tape->master)
        return;
    TapeState copy = *tape;
    copy.master = m;
    commit (copy, true);
}

void Session::setClipPitch (float pitch, bool keepTempo, float speed)
{
    if (! canEdit() || ! std::isfinite (pitch) || ! std::isfinite (speed))
        return;
    pitch = std::clamp (pitch, -12.0f, 12.0f);
    speed = std::clamp (speed, 0.5f, 2.0f);
    const Clip& clip = *selectedClipOf (*tape);
    if (pitch == clip.clipPitch && keepTempo == clip.clipKeepTempo && speed == clip.clipSpeed)
        return;

    const int t = mode == advancedDeck ? juce::jlimit (0, (int) tape->tracks.size() - 1, selectedTrack) : 0;
    const double audibleStart = editedToTimeline (t, (double) clip.edit.trimIn);
    const bool highlighted = highlightStart != highlightEnd;
    const auto edited = highlightInClip();

    TapeState copy = *tape;
    Clip& changed = *selectedClipOf (copy);
    changed.clipPitch = pitch;
    changed.clipKeepTempo = keepTempo;
    changed.clipSpeed = speed;
    if (mode == advancedDeck)
    {
        // The audible start stays in place; the clip grows or shrinks after it.
        const auto& track = copy.tracks[(size_t) t];
        const double r = usableRatio (changed.resampleRatio (copy.rate, track.mix.rateFactor()));
        changed.offset = nearestFrame (audibleStart - (double) changed.edit.trimIn / r);
        if (track.overlaps (changed, copy.rate, selectedClipIndex()))
        {
            setStatus ("That duration would overlap another clip. Move it or shorten it first.", true);
            return;
        }
    }
    commit (copy, true);

    if (highlighted)
    {
        TimeRange range { nearestFrame (editedToTimeline (t, (double) edited.first)),
                          nearestFrame (editedToTimeline (t, (double) edited.second)) };
        range.second = std::max (range.first, range.second);
        setSelection (range);
    }
}

} // namespace spoolbox
