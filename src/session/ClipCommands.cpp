/*
 * Turns each request into a new tape: a command tests the request against the published tape,
 * changes a private copy and hands that to commit, so a refusal midway leaves the published tape
 * as it was. Structural edits call pushUndo before they touch the tape or the selection; the
 * continuous setters leave the undo step to their callers. Positions on the timeline and frames
 * inside a clip are different units, and the clip's resample ratio, which depends on its track's
 * speed, converts between them. The selection is shared state, so commands that move, add or
 * remove things also put its indexes right.
 */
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
    return track >= 0 && track < (int) s.tape()->tracks.size();
}

// The track test comes first and short-circuits, so the vector is indexed only with a track number
// that exists.
bool isClip (const Session& s, int track, int clip)
{
    return isTrack (s, track) && clip >= 0 && clip < s.tape()->tracks[(size_t) track].clipCount();
}

// The ratio is clip frames per timeline frame: at 2, a stretch of 100 timeline frames uses 200
// frames of the clip. Callers divide by it, so zero, negative, infinite and NaN values become 1.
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
    // The audible part starts at offset + trimIn / ratio, so a negative offset is fine while the
    // trimmed head covers it. Rounding up keeps the start from slipping below 0: trimIn 100 at
    // ratio 3 gives -33.33, so -33, and the sound starts at 0.33.
    return (juce::int64) std::ceil (-(double) clip.edit.trimIn / ratio);
}

// "One moment" for the states in which tracks cannot be removed or reordered; empty otherwise.
juce::String stillBusyText (const Session& s)
{
    // Recording is not covered here; removeTrack and moveTrack test for it themselves and then
    // return without a message.
    if (s.state() == TransportState::loading)
        return "One moment - Spoolbox is still loading.";
    if (s.state() == TransportState::busy)
        return "One moment - Spoolbox is still busy with the tape.";
    return {};
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Clips

bool Session::splitClip (int t, int c, juce::int64 x)
{
    if (deck != advancedDeck || gestureOpen() || transportBusy (*this) || ! isClip (*this, t, c))
        return false;
    const auto& track = published->tracks[(size_t) t];
    const Clip& clip = track.clip (c);
    const double r = usableRatio (clip.resampleRatio (published->rate, track.mix.rateFactor()));
    // From a timeline position to a frame in the clip: with offset 1000 and ratio 2, a playhead at
    // 1500 gives frame 1000.
    const juce::int64 h = nearestFrame (r * (double) (x - clip.offset));
    // Both comparisons are strict, so neither half can come out empty. Trim points count in the
    // clip's own frames, which is why h is tested and not x.
    if (! (clip.edit.trimIn < h && h < clip.edit.trimOut))
    {
        setStatus ("Place the playhead inside the clip to split it.", false);
        return false;
    }
    // The limit counts the clips of the whole tape, not those of this track.
    if (published->clipCount() >= maxClips)
    {
        setStatus ("This tape has reached its " + juce::String (maxClips) + "-clip limit.", true);
        return false;
    }

    pushUndo();
    TapeState copy = *published;
    auto& target = copy.tracks[(size_t) t];
    Clip& left = target.clip (c);
    // Fades stay where they sound now, whichever half they end up in.
    if (left.edit.fadeInOrigin < 0)
        left.edit.fadeInOrigin = left.edit.trimIn;
    // A negative origin means that the fade hangs on the trim edge, so it would jump to the cut
    // once the trim changes. With trims 0 and 1000 and a fade-out of 200, a split at 900 leaves
    // frames 800 to 900 of the fade in the left half and the rest in the right.
    if (left.edit.fadeOutOrigin < 0)
        left.edit.fadeOutOrigin = left.edit.trimOut;
    // Copied after the origins are pinned and before the trims change. Both halves keep the same
    // offset and segments and differ just in their trims, so the sound stays where it was on the
    // timeline.
    Clip right = left;
    left.edit.trimOut = h;
    right.edit.trimIn = h;
    // The index comes from addClip, so that the selection below lands on the right half.
    const int index = target.addClip (std::move (right));

    selected.track = t;
    selected.clip = index;
    selected.clipPicked = true;
    clearHighlight();
    clearSongNames();
    commit (copy, true);
    setStatus ("Split clip. Drag either title to move it; Ctrl+Z rejoins the split.", false);
    return true;
}

// Looks for the clip under the playhead on the selected track and leaves the real work, with its
// checks and limits, to splitClip.
void Session::splitAtPlayhead()
{
    if (deck != advancedDeck)
    {
        setStatus ("Switch to Advanced to split clips.", false);
        return;
    }
    if (! published->tracks.empty())
    {
        const int t = juce::jlimit (0, (int) published->tracks.size() - 1, selected.track);
        const auto& track = published->tracks[(size_t) t];
        const juce::int64 p = playheadPosition();
        for (int i = 0; i < track.clipCount(); ++i)
        {
            const auto range = track.clipRange (i, published->rate);
            // The end is exclusive: where two clips touch, the playhead belongs to the later one.
            // A playhead right on a clip's start passes here, but splitClip still refuses it
            // because the left half would be empty.
            if (range.first <= p && p < range.second)
            {
                // The result is not needed. Returning at once keeps the message below from
                // replacing the one splitClip has set.
                splitClip (t, i, p);
                return;
            }
        }
    }
    setStatus ("Place the playhead inside a clip on the selected track to split it.", false);
}

void Session::deleteClip (int t, int c)
{
    if (deck != advancedDeck || gestureOpen() || transportBusy (*this) || ! isClip (*this, t, c))
        return;

    pushUndo();
    TapeState copy = *published;
    copy.tracks[(size_t) t].removeClip (c); // the undo step keeps the take alive
    clearHighlight();
    clearSongNames();
    selected.track = t;
    // The selection steps to the clip before: deleting clip 3 selects 2, and deleting 1 or 0
    // selects 0.
    selected.clip = c >= 2 ? c - 1 : 0;
    selected.clipPicked = true;
    commit (copy, true);

    // Asked after the commit, when the clip is gone from the published tape. With no audio left,
    // playback has nothing to run on, so the transport goes to empty.
    if (! hasAudio())
    {
        playback.stop();
        setTransport (TransportState::empty);
    }
    setStatus ("Deleted clip. Source audio is kept. Ctrl+Z brings it back.", false);
}

// Chooses between cutting the highlight and deleting a whole clip. In Advanced a picked clip wins
// over a highlight; a highlight without a picked clip is cut, and on the other deck the cut is the
// one choice.
void Session::deleteSelection()
{
    if (deck != advancedDeck || (! selected.clipPicked && selected.highlightStart != selected.highlightEnd))
    {
        cutSelection();
        return;
    }
    if (published->tracks.empty())
        return;
    const int t = juce::jlimit (0, (int) published->tracks.size() - 1, selected.track);
    // Clip 0 is the track's firstClip and the others sit in furtherClips, so the size of that list
    // is the highest valid index: two further clips allow 0 to 2.
    deleteClip (t, juce::jlimit (0, (int) published->tracks[(size_t) t].furtherClips.size(), selected.clip));
}

// Moves clip c of track a to track b at offset o. A b equal to the number of tracks asks for a new
// track at the end. Returns true only if the tape changed.
bool Session::moveClip (int a, int b, juce::int64 o, int c)
{
    const int tracks = (int) published->tracks.size();
    if (deck != advancedDeck || transportBusy (*this) || ! isClip (*this, a, c) || b < 0 || b > tracks)
        return false;
    const bool newTrack = b == tracks;
    if (newTrack && tracks >= maxTracks)
        return false;

    const Clip& clip = clipAt (*this, a, c);
    // The target track's speed sets how long the clip is after the move, so the lower limit and
    // the overlap test must use its ratio. A track still to be made counts with factor 1.
    const float factor = newTrack ? 1.0f : published->tracks[(size_t) b].mix.rateFactor();
    const double rNew = usableRatio (clip.resampleRatio (published->rate, factor));
    const double rOld =
        usableRatio (clip.resampleRatio (published->rate, published->tracks[(size_t) a].mix.rateFactor()));
    Clip candidate = clip;
    candidate.offset = std::max (o, lowestOffset (clip, rNew));

    // Within its own track the clip is left out of the test, or it would collide with its old
    // place. On another track -1 leaves out none.
    if (! newTrack && published->tracks[(size_t) b].overlaps (candidate, published->rate, b == a ? c : -1))
    {
        setStatus ("That position overlaps another clip. Choose a gap or an empty track.", true);
        return false;
    }
    // Dropping the clip where it already was ends here, before an undo step is spent on it.
    if (b == a && candidate.offset == clip.offset)
        return false;

    // Must be read before the selection is changed below, since it decides whether the marks
    // follow the clip or are cleared.
    const bool wasSelected = a == selected.track && c == selectedClipIndex();
    const juce::int64 oldOffset = clip.offset, newOffset = candidate.offset;

    pushUndo();
    TapeState copy = *published;
    // Adding the track first makes b a valid index for the code below.
    if (newTrack)
        copy.addTrack();
    int index = c;
    if (b == a)
        copy.tracks[(size_t) a].clip (c) = std::move (candidate);
    else
    {
        copy.tracks[(size_t) a].removeClip (c);
        // The clip may get a different number on its new track, so the selection takes the index
        // addClip returns and not c.
        index = copy.tracks[(size_t) b].addClip (std::move (candidate));
    }

    // A mark's distance from the clip's offset is turned into clip frames with the old ratio and
    // back with the new one. With the offset going from 1000 to 5000 and the ratio from 2 to 1, a
    // mark at 1100 is 200 clip frames in and lands at 5200.
    if (wasSelected)
    {
        // The highlight and the dividers stay on the audio they marked.
        const auto follow = [=] (juce::int64 p)
        { return nearestFrame ((double) newOffset + (double) (p - oldOffset) * rOld / rNew); };
        if (selected.highlightStart != selected.highlightEnd)
        {
            // A highlight may begin before the clip, so the move could carry its start below 0. It
            // is cut off there, and the end is kept from falling before the start.
            const juce::int64 start = std::max<juce::int64> (0, follow (selected.highlightStart));
            selected.highlightEnd = std::max (start, follow (selected.highlightEnd));
            selected.highlightStart = start;
        }
        for (auto& divider : selected.albumDividers)
            divider = follow (divider);
    }
    else
    {
        clearHighlight();
        clearSongNames();
    }

    selected.track = b;
    selected.clip = index;
    selected.clipPicked = true;
    commit (copy, true);
    setStatus ("Moved clip to " + copy.tracks[(size_t) b].name + ". Ctrl+Z undoes the move.", false);
    return true;
}

// Made for repeated calls during a drag: it takes no undo step, leaves the selection alone and
// shows no message when a place is refused.
void Session::setClipPosition (int t, juce::int64 o, int c)
{
    if (transportBusy (*this) || ! isClip (*this, t, c))
        return;
    const auto& track = published->tracks[(size_t) t];
    const Clip& clip = track.clip (c);
    const double r = usableRatio (clip.resampleRatio (published->rate, track.mix.rateFactor()));
    o = std::max (o, lowestOffset (clip, r));
    if (o == clip.offset)
        return;
    // The test runs on a single moved clip, with the original left out by its index, so the tape
    // is copied only once the place is known to be free.
    Clip moved = clip;
    moved.offset = o;
    if (track.overlaps (moved, published->rate, c))
        return; // a drag keeps the clip at its last allowed place
    TapeState copy = *published;
    copy.tracks[(size_t) t].clip (c).offset = o;
    commit (copy, true);
}

// ---------------------------------------------------------------------------------------------
// Tracks

void Session::addTrack()
{
    if (transportBusy (*this))
        return;
    if ((int) published->tracks.size() >= maxTracks)
    {
        setStatus ("A tape can have up to " + juce::String (maxTracks) + " tracks.", false);
        return;
    }
    pushUndo();
    TapeState copy = *published;
    const juce::String name = copy.addTrack().name;
    selected.track = (int) copy.tracks.size() - 1;
    selected.clip = 0;
    commit (copy, false);
    // Commits in these commands that pass false are followed by setting this flag by hand;
    // renameTrack and moveTrack do the same.
    unsavedTape = true;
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
    if (published->tracks.size() == 1)
    {
        setStatus ("A tape needs at least one track.", false);
        return;
    }

    pushUndo();
    // Copied now, because the message at the end needs the name after the track has left the tape.
    const juce::String name = published->tracks[(size_t) i].name;
    // The highlight and song names belong to the selected track, so removing another track leaves
    // them alone and just shifts the index.
    if (i == selected.track)
    {
        selected.clip = 0;
        clearHighlight();
        clearSongNames();
        selected.clipPicked = false;
    }
    TapeState copy = *published;
    copy.tracks.erase (copy.tracks.begin() + i);
    const int last = (int) copy.tracks.size() - 1;
    // Indexes at or after i step back by one. Removing track 1 while 2 is selected gives 1, which
    // is the same track; removing the selected track selects the one before it, and for track 0
    // the limit turns -1 into 0. The armed track follows the same rule.
    selected.track = juce::jlimit (0, last, selected.track >= i ? selected.track - 1 : selected.track);
    selected.armedTrack =
        juce::jlimit (0, last, selected.armedTrack >= i ? selected.armedTrack - 1 : selected.armedTrack);
    commit (copy, true);

    if (! hasAudio() && transport != TransportState::empty)
    {
        playback.stop();
        setTransport (TransportState::empty);
    }
    setStatus ("Removed " + name + ". Ctrl+Z brings it back.", false);
}

// Works in any transport state, recording included, as it changes nothing but the name.
void Session::renameTrack (int i, const juce::String& text)
{
    if (! isTrack (*this, i))
        return;
    const auto& track = published->tracks[(size_t) i];
    juce::String name = cleanName (text).trim().substring (0, 40);
    // Text that is empty after cleaning and trimming falls back to a name made from the track's
    // id. Unlike the position, the id stays with the track when the order changes.
    if (name.isEmpty())
        name = "Track " + juce::String (track.id);
    if (name == track.name)
        return;
    pushUndo();
    TapeState copy = *published;
    copy.tracks[(size_t) i].name = name;
    commit (copy, false);
    unsavedTape = true;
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
    const int last = (int) published->tracks.size() - 1;
    j = juce::jlimit (0, last, j);
    if (j == i)
        return;

    pushUndo();
    // The armed track is remembered by id, because taking a track out and putting it back shifts
    // the indexes between i and j.
    const int armedId = published->tracks[(size_t) juce::jlimit (0, last, selected.armedTrack)].id;
    TapeState copy = *published;
    Track moved = std::move (copy.tracks[(size_t) i]);
    copy.tracks.erase (copy.tracks.begin() + i);
    // Here j is the final position, counted after the removal: moving track 0 of A B C D to 2
    // first leaves B C D, then gives B C A D.
    copy.tracks.insert (copy.tracks.begin() + j, std::move (moved));
    selected.track = j;
    selected.clip = 0;
    selected.armedTrack = std::max (0, copy.trackIndexById (armedId));
    clearHighlight();
    clearSongNames();
    commit (copy, false);
    unsavedTape = true;
}

// ---------------------------------------------------------------------------------------------
// Mixer settings and the clip's pitch and speed (continuous: the callers open a gesture)

void Session::setTrackMix (int i, const TrackMix& m)
{
    if (! isTrack (*this, i) || m == published->tracks[(size_t) i].mix)
        return;
    TapeState copy = *published;
    auto& track = copy.tracks[(size_t) i];
    // Speed (and pitch without keep-tempo) stretches every clip about its start: clips that sit
    // end to end would run into each other.
    const bool stretches = m.rateFactor() != track.mix.rateFactor();
    // Must be measured before the new mix is stored. A change is refused only if it creates an
    // overlap; a track whose clips overlap already can still change its speed.
    const bool overlappedBefore = stretches && clipsOverlap (track, copy.rate);
    track.mix = m;
    if (stretches && ! overlappedBefore && clipsOverlap (track, copy.rate))
    {
        setStatus ("That duration would overlap another clip. Move it or shorten it first.", true);
        return;
    }
    commit (copy, true);
}

// As in setTrackMix, the transport state is not asked, and an unchanged setting returns before the
// tape is copied.
void Session::setMasterMix (const MasterMix& m)
{
    if (m == published->master)
        return;
    TapeState copy = *published;
    copy.master = m;
    commit (copy, true);
}

void Session::setClipPitch (float pitch, bool keepTempo, float speed)
{
    // The finite test has to come before the limits, since clamp lets NaN through.
    if (! canEdit() || ! std::isfinite (pitch) || ! std::isfinite (speed))
        return;
    pitch = std::clamp (pitch, -12.0f, 12.0f);
    speed = std::clamp (speed, 0.5f, 2.0f);
    const Clip& clip = *selectedClipOf (*published);
    if (pitch == clip.clipPitch && keepTempo == clip.clipKeepTempo && speed == clip.clipSpeed)
        return;

    const int t = deck == advancedDeck ? juce::jlimit (0, (int) published->tracks.size() - 1, selected.track) : 0;
    // The audible start and the highlight are read before the commit, while the conversions still
    // use the old pitch and speed. Afterwards the same calls would answer for the changed clip.
    const double audibleStart = editedToTimeline (t, (double) clip.edit.trimIn);
    const bool highlighted = selected.highlightStart != selected.highlightEnd;
    const auto edited = highlightInClip();

    TapeState copy = *published;
    Clip& changed = *selectedClipOf (copy);
    changed.clipPitch = pitch;
    changed.clipKeepTempo = keepTempo;
    changed.clipSpeed = speed;
    if (deck == advancedDeck)
    {
        // The audible start stays in place; the clip grows or shrinks after it.
        const auto& track = copy.tracks[(size_t) t];
        const double r = usableRatio (changed.resampleRatio (copy.rate, track.mix.rateFactor()));
        // Solves start = offset + trimIn / r for the offset. With the start at 10000 and trimIn
        // 2000, going from ratio 1 to 2 moves the offset from 8000 to 9000, and the start stays at
        // 10000.
        changed.offset = nearestFrame (audibleStart - (double) changed.edit.trimIn / r);
        // The clip's own index is left out of the test. On a collision the changed copy is
        // dropped, so the old pitch and speed stay in force.
        if (track.overlaps (changed, copy.rate, selectedClipIndex()))
        {
            setStatus ("That duration would overlap another clip. Move it or shorten it first.", true);
            return;
        }
    }
    commit (copy, true);

    if (highlighted)
    {
        // The highlight was kept in clip frames, so converting it after the commit puts it on the
        // same audio at the new speed.
        TimeRange range { nearestFrame (editedToTimeline (t, (double) edited.first)),
                          nearestFrame (editedToTimeline (t, (double) edited.second)) };
        range.second = std::max (range.first, range.second);
        setSelection (range);
    }
}

} // namespace spoolbox
