/*
 * Maps the highlight between timeline frames and the selected clip's edited frames, and turns it
 * into changes of that clip's edit state. The highlight is stored in timeline frames, and
 * highlightInClip converts it when a command needs it. CUT, KEEP, REVERSE, the range volume change
 * and NORMALIZE first check canEdit, then change a copy of the current edit and hand it to
 * applyEdit, which goes through setEdit to commit. The published tape is shared and is not changed
 * in place. After an edit has been installed, CUT and KEEP also clear the highlight and put the
 * playhead right, so those steps must follow the edit.
 */
#include "Session.h"
#include "model/EditedAudio.h"
#include "model/TimeText.h"

#include <cmath>

// The highlight and the edit commands on the selected clip's edit list: mapping between the
// timeline and a clip's edited audio, the pending volume of the highlight, CUT, KEEP, REVERSE,
// NORMALIZE and the range volume change.

namespace spoolbox
{

namespace
{
// Take frames per timeline frame that can be divided by: anything else counts as 1.
double usableRatio (double r)
{
    // NaN, infinity, zero and negative values all become 1, so the mappings and length() can
    // divide by the result.
    return std::isfinite (r) && r > 0.0 ? r : 1.0;
}

// Halves away from zero.
juce::int64 nearestFrame (double x)
{
    return (juce::int64) std::llround (x);
}

// The track of the edited clip: the selected track on the Advanced deck, the first on Simple.
int editedTrack (const Session& s)
{
    if (s.mode() != Session::advancedDeck || s.tape()->tracks.empty())
        return 0;
    // The empty tape has to be handled first, because the upper limit here would otherwise be -1.
    return juce::jlimit (0, (int) s.tape()->tracks.size() - 1, s.selectedTrack());
}

// The clip of a track that a position mapping refers to.
const Clip& mappedClip (const Session& s, int track, int clip)
{
    // The track index must already be valid; both mapping functions check it before they call
    // this.
    const auto& t = s.tape()->tracks[(size_t) track];
    // A negative index asks for the default: the selected clip on the selected track, the first
    // clip on another track.
    if (clip < 0)
        clip = track == s.selectedTrack() ? s.selectedClipIndex() : 0;
    // Index 0 is the first clip and the further clips follow it, so with two further clips the
    // highest valid index is 2.
    if (clip > (int) t.furtherClips.size())
        clip = 0;
    return t.clip (clip);
}

// Edited positions per timeline frame on the Simple deck, where the timeline has no offset.
double simpleFactor (const Track& track)
{
    return usableRatio ((double) track.firstClip.rateFactor() * (double) track.mix.rateFactor());
}

// The result is used as a divisor in duration(), so a missing take or a rate that is not positive
// falls back to the tape's rate.
double takeRateOf (const Session& s)
{
    const auto take = s.selectedTake();
    return take != nullptr && take->sampleRate > 0.0 ? take->sampleRate : s.tape()->rate;
}

// A number of edited frames as the status line shows it.
juce::String duration (juce::int64 frames, double rate)
{
    return formatClock ((double) frames / rate, true);
}

juce::String oneDecimal (double value)
{
    return juce::String (value, 1);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Queries

bool Session::canEdit() const
{
    // The edit commands rely on this check: once it has passed they dereference the selected clip
    // and its take without testing for null again.
    const auto* clip = selectedClipOf (*published);
    return clip != nullptr && clip->take != nullptr && clip->take->frames() >= 1 && ! isRecording() &&
           ! isBusyOrLoading();
}

const EditState& Session::currentEdit() const
{
    // Gives the returned reference something to refer to when no clip is selected. Otherwise the
    // reference points into the published tape, which is why commands copy the edit before
    // changing it.
    static const EditState none;
    const auto* clip = selectedClipOf (*published);
    return clip != nullptr ? clip->edit : none;
}

double Session::sampleRate() const
{
    // Timeline frames on the Simple deck are counted at the take's own rate, on the Advanced deck
    // at the tape's.
    if (deck != advancedDeck && ! published->tracks.empty() && published->tracks[0].firstClip.take != nullptr)
        return published->tracks[0].firstClip.take->sampleRate;
    return published->rate;
}

juce::int64 Session::length() const
{
    if (published->tracks.empty())
        return 0;
    if (deck != advancedDeck)
    {
        const auto& first = published->tracks[0].firstClip;
        // Uses the whole edit list, including audio hidden by the trim, so the length does not
        // shrink when a bracket is dragged in.
        return (juce::int64) std::ceil (editedToTimeline (0, (double) first.edit.length()));
    }
    juce::int64 end = 0;
    for (const auto& track : published->tracks)
    {
        for (int i = 0; i < track.clipCount(); ++i)
        {
            const auto& c = track.clip (i);
            const double r = usableRatio (c.resampleRatio (published->rate, track.mix.rateFactor()));
            // The furthest clip end wins. A clip at offset 1000 with 500 edited frames and a ratio
            // of 2 ends at 1000 + 500 / 2 = 1250; a partial last frame counts as a whole one.
            end = std::max (end, (juce::int64) std::ceil ((double) c.offset + (double) c.edit.length() / r));
        }
    }
    return end;
}

juce::int64 Session::takeStart() const
{
    // Rounds down while takeEnd rounds up, so a frame that is only partly inside the trim is
    // included. With a factor of 1.5, a trim of 100 to 200 gives 66 to 134.
    return (juce::int64) std::floor (editedToTimeline (0, (double) currentEdit().trimIn));
}

juce::int64 Session::takeEnd() const
{
    const auto end = (juce::int64) std::ceil (editedToTimeline (0, (double) currentEdit().trimOut));
    if (published->tracks.empty())
        return end;
    const auto& first = published->tracks[0];
    const double rate =
        deck != advancedDeck && first.firstClip.take != nullptr ? first.firstClip.take->sampleRate : published->rate;
    // The reverb tail belongs to the playing range, so this lies beyond the trimmed audio when
    // there is a tail. selectAll and loopRange work from trimOut alone and leave the tail out.
    return end + first.mix.reverbTail (rate);
}

// The inverse of editedToTimeline. The result is neither rounded nor limited: a position before
// the clip comes out negative, and callers clamp it. An unknown track returns the position
// unchanged. With offset 1000 and ratio 2, timeline position 1300 becomes 2 * (1300 - 1000) = 600.
double Session::timelineToEdited (int track, double position, int clip) const
{
    if (deck != advancedDeck)
        return published->tracks.empty() ? position : position * simpleFactor (published->tracks[0]);
    if (track < 0 || track >= (int) published->tracks.size())
        return position;
    const auto& c = mappedClip (*this, track, clip);
    const double r =
        usableRatio (c.resampleRatio (published->rate, published->tracks[(size_t) track].mix.rateFactor()));
    return r * (position - (double) c.offset);
}

// Must use the same ratio and offset as timelineToEdited, or a position would not survive the way
// there and back: 600 returns as 1000 + 600 / 2 = 1300. On the Simple deck the track and clip
// arguments have no effect.
double Session::editedToTimeline (int track, double position, int clip) const
{
    if (deck != advancedDeck)
        return published->tracks.empty() ? position : position / simpleFactor (published->tracks[0]);
    if (track < 0 || track >= (int) published->tracks.size())
        return position;
    const auto& c = mappedClip (*this, track, clip);
    const double r =
        usableRatio (c.resampleRatio (published->rate, published->tracks[(size_t) track].mix.rateFactor()));
    return (double) c.offset + position / r;
}

TimeRange Session::highlightInClip() const
{
    const auto* clip = selectedClipOf (*published);
    if (clip == nullptr)
        return { 0, 0 };
    const auto& e = clip->edit;
    const int track = editedTrack (*this);
    const juce::int64 length = e.length();
    // Rounds to a whole edited frame and keeps it inside the edit list, so a highlight reaching
    // past the clip is cut to its ends.
    const auto map = [&] (juce::int64 p)
    { return std::clamp<juce::int64> (nearestFrame (timelineToEdited (track, (double) p)), 0, length); };

    juce::int64 a = map (selected.highlightStart), b = map (selected.highlightEnd);
    // On the Advanced deck hidden audio is left out as well. A highlight wholly outside the trim
    // collapses to an empty range: with a trim of 100 to 900, 950 to 1000 becomes 900 to 900.
    // Callers have to expect that.
    if (deck == advancedDeck)
    {
        a = std::min (std::max (a, e.trimIn), e.trimOut);
        b = std::min (std::max (b, e.trimIn), e.trimOut);
    }
    return { a, std::max (a, b) };
}

juce::Range<juce::int64> Session::loopRange() const
{
    // Mode 1 loops the highlight and mode 2 the trimmed clip; any other mode gives an empty range.
    if (playModeIndex == 1)
        return { selected.highlightStart, std::max (selected.highlightStart, selected.highlightEnd) };
    if (playModeIndex != 2)
        return {};
    const auto* clip = selectedClipOf (*published);
    if (clip == nullptr || clip->take == nullptr)
        return {};
    const int track = editedTrack (*this);
    // Rounded up, unlike takeStart, so the loop does not begin before the trim.
    const auto start = (juce::int64) std::ceil (editedToTimeline (track, (double) clip->edit.trimIn));
    const auto end = (juce::int64) std::ceil (editedToTimeline (track, (double) clip->edit.trimOut));
    return { start, std::max (start, end) };
}

float Session::selectionGain() const
{
    // 0 dB stands for no volume change, and is also the answer without a highlight or a take.
    if (selected.highlightStart == selected.highlightEnd || selectedTake() == nullptr)
        return 0.0f;
    const auto [a, b] = highlightInClip();
    return currentEdit().regionGain (a, b);
}

// ---------------------------------------------------------------------------------------------
// The highlight and its pending volume

void Session::setSelection (TimeRange& range)
{
    // Tested on the range as it was asked for, before clamping, so a drag that clamps to nothing
    // still ends the picked state.
    if (range.first != range.second)
        selected.clipPicked = false;

    juce::int64 limit = length();
    if (deck == advancedDeck)
        limit = std::max (limit, published->extent().second);
    // The corrected range is written back to the caller. An end before the start gives an empty
    // range: 500 to 200 becomes 500 to 500.
    range.first = std::clamp<juce::int64> (range.first, 0, limit);
    range.second = std::max (range.first, std::clamp<juce::int64> (range.second, 0, limit));

    if (range.first == selected.highlightStart && range.second == selected.highlightEnd)
        return;

    // Has to be read before the new highlight overwrites the old one.
    const bool loopedHighlight = looping && selected.highlightStart != selected.highlightEnd;
    selected.highlightStart = range.first;
    selected.highlightEnd = range.second;
    // Comes after the new bounds are stored, because selectionVolume reads them to fit the fades
    // to the new highlight. An empty highlight drops the pending volume.
    pendingVolume = selected.highlightStart == selected.highlightEnd ? SelectionVolume() : selectionVolume();

    updatePlayer();
    // Only needed when the highlight that was being looped has just gone.
    if (loopedHighlight && selected.highlightStart == selected.highlightEnd)
        updateStopPosition();
    sendChangeMessage();
}

void Session::selectAll()
{
    const auto holdsFrames = [] (const Track& t)
    { return t.firstClip.take != nullptr && t.firstClip.take->frames() >= 1; };
    TimeRange range;
    if (deck == advancedDeck)
    {
        if (std::none_of (published->tracks.begin(), published->tracks.end(), holdsFrames))
            return;
        const auto& track = published->tracks[(size_t) editedTrack (*this)];
        // A track without audio selects the whole tape, a track with several clips just the
        // selected clip, and a track with one clip its full extent.
        if (! track.hasAudio())
            range = published->extent();
        else if (track.clipCount() > 1)
            range = track.clipRange (selectedClipIndex(), published->rate);
        else
            range = track.extent (published->rate);
    }
    else
    {
        if (published->tracks.empty() || ! holdsFrames (published->tracks[0]))
            return;
        const auto& e = published->tracks[0].firstClip.edit;
        range.first = (juce::int64) std::floor (editedToTimeline (0, (double) e.trimIn));
        // Rounded outwards like takeStart and takeEnd, but without the reverb tail.
        range.second = std::max (range.first, (juce::int64) std::ceil (editedToTimeline (0, (double) e.trimOut)));
    }
    setSelection (range);
}

SelectionVolume Session::selectionVolume() const
{
    if (selected.highlightStart == selected.highlightEnd || ! canEdit())
        return {};
    // Level and fades come from the pending volume; track and bounds are filled in anew from the
    // present highlight on each call.
    SelectionVolume v = pendingVolume;
    const int track = editedTrack (*this);
    v.trackId = published->tracks[(size_t) track].id;
    v.start = selected.highlightStart;
    v.end = selected.highlightEnd;
    if (deck == advancedDeck)
    {
        const auto range = published->tracks[(size_t) track].clipRange (selectedClipIndex(), published->rate);
        // Narrows the range to the selected clip: a highlight of 500 to 900 over a clip at 600 to
        // 800 gives 600 to 800. If they do not meet, the range is empty.
        v.start = std::max (v.start, range.first);
        v.end = std::max (v.start, std::min (v.end, range.second));
    }
    // The fade in gets its room first and the fade out what is left. In a range of 1000 frames,
    // fades of 700 and 500 become 700 and 300.
    v.fadeIn = std::clamp<juce::int64> (pendingVolume.fadeIn, 0, v.end - v.start);
    v.fadeOut = std::clamp<juce::int64> (pendingVolume.fadeOut, 0, v.end - v.start - v.fadeIn);
    return v;
}

void Session::setSelectionVolume (SelectionVolume& v)
{
    // The finite check is needed because std::clamp passes NaN through unchanged.
    if (selected.highlightStart == selected.highlightEnd || ! canEdit() || ! std::isfinite (v.db))
        return;
    const juce::int64 span = selected.highlightEnd - selected.highlightStart;
    v.db = std::clamp (v.db, -60.0f, 24.0f);
    v.fadeIn = std::clamp<juce::int64> (v.fadeIn, 0, span);
    v.fadeOut = std::clamp<juce::int64> (v.fadeOut, 0, span - v.fadeIn);
    // Only the player hears of this volume; the tape and its edit list are not touched here. The
    // fades were limited to the whole highlight, and selectionVolume limits them again to the part
    // inside the clip.
    pendingVolume = v;
    updatePlayer();
    sendChangeMessage();
}

// ---------------------------------------------------------------------------------------------
// Edits

bool Session::setEdit (const EditState& e)
{
    if (! canEdit())
        return false;
    EditState edit = e;
    edit.normalise();
    const Clip& current = *selectedClipOf (*published);
    // Compared after normalise, so an edit that comes down to the current one succeeds without a
    // commit. True therefore means that the edit is in place, not that something changed.
    if (edit == current.edit)
        return true;

    // Tested on a copy of the clip before anything is published, so a refusal leaves the tape as
    // it was.
    if (deck == advancedDeck)
    {
        Clip changed = current;
        changed.edit = edit;
        if (published->tracks[(size_t) editedTrack (*this)].overlaps (changed, published->rate, selectedClipIndex()))
        {
            setStatus ("The trim would overlap another clip. Move that clip first.", false);
            return false;
        }
    }
    TapeState copy = *published;
    selectedClipOf (copy)->edit = std::move (edit);
    commit (copy, true);
    return true;
}

bool Session::applyEdit (const EditState& e)
{
    if (! canEdit())
        return false;
    // The gesture is opened only once an edit is allowed, and closed whether or not setEdit
    // succeeds, so the two calls stay paired.
    beginGesture();
    const bool installed = setEdit (e);
    endGesture();
    return installed;
}

void Session::cutSelection()
{
    if (! canEdit())
        return;
    if (selected.highlightStart == selected.highlightEnd)
    {
        setStatus ("Drag across the waveform to choose what to cut.", false);
        return;
    }
    const auto [a, b] = highlightInClip();
    if (a >= b)
    {
        setStatus ("The highlight does not cover this clip.", false);
        return;
    }

    // Taken before the edit is installed; the removal path below decides by it whether to start
    // playback again.
    const auto before = transport;
    const double rate = takeRateOf (*this);
    EditState edit = currentEdit();
    // Within 20 ms of a trim edge counts as touching it, which is 960 frames at 48000 Hz.
    const juce::int64 tolerance = nearestFrame (rate * 0.02);
    const bool touchesStart = a <= edit.trimIn + tolerance;
    const bool touchesEnd = b >= edit.trimOut - tolerance;

    // Exactly one edge must be touched. A highlight touching both covers nearly the whole clip and
    // one touching neither lies inside it; both are removed from the edit list below.
    if (touchesStart != touchesEnd)
    {
        // Next to one edge the cut becomes a trim: the audio is hidden, not removed.
        juce::int64 amount = 0;
        if (touchesEnd)
        {
            // With a trim of 0 to 48000 and a highlight of 40000 to 47500, the end counts as
            // touched because 47500 is at least 47040. The trim moves to 40000 and the amount is
            // 8000, including the last 500 frames that were not highlighted.
            const juce::int64 from = std::max (a, edit.trimIn);
            amount = edit.trimOut - from;
            edit.trimOut = std::min (edit.trimOut, from);
        }
        else
        {
            // The mirror case: the cut may reach past trimOut on the Simple deck, so it is limited
            // there before it becomes the new start.
            const juce::int64 to = std::min (edit.trimOut, b);
            amount = to - edit.trimIn;
            edit.trimIn = std::max (edit.trimIn, to);
        }
        if (! applyEdit (edit))
            return;
        clearHighlight();
        updatePlayer();
        if (deck != advancedDeck)
        {
            // Read after the trim is installed, so the playhead is pulled into the new bounds.
            // Playback restarts to take on the new end, unless the playhead is already there.
            const juce::int64 end = takeEnd();
            const juce::int64 p = std::min (std::max (playheadPosition(), takeStart()), end);
            if (transport == TransportState::playing && p < end)
                playback.play (p, end);
            else
                playheadAt = p;
        }
        setStatus ("Took " + duration (std::max<juce::int64> (0, amount), rate) +
                       (touchesEnd ? " off the end" : " off the start") +
                       ". It is greyed out - drag the bracket back out to bring it back.",
                   false);
        return;
    }

    // Where the playhead lands: on the Simple deck it moves with the audio it stood on.
    juce::int64 newPlayhead = playheadPosition();
    if (deck != advancedDeck)
    {
        const juce::int64 w = nearestFrame (timelineToEdited (0, (double) newPlayhead));
        // Before the cut the playhead stays, inside it the playhead goes to the start of the cut,
        // and after it the playhead moves back by the cut's length. For a cut of 1000 to 3000, 500
        // stays, 2000 becomes 1000 and 5000 becomes 3000.
        const juce::int64 moved = w <= a ? w : (w < b ? a : w - (b - a));
        newPlayhead = nearestFrame (editedToTimeline (0, (double) moved));
    }
    edit.cut (a, b);
    if (! applyEdit (edit))
        return;
    clearHighlight();
    updatePlayer();
    // While stopped, the new position is just stored. While playing on the Simple deck, playback
    // restarts there with the new end; on the Advanced deck the playhead is left to updatePlayer.
    if (before != TransportState::playing)
        playheadAt = newPlayhead;
    else if (deck != advancedDeck && newPlayhead < takeEnd())
        playback.play (std::max (newPlayhead, takeStart()), takeEnd());
    setStatus ("Cut " + duration (b - a, rate) + ". Ctrl+Z puts it back.", false);
}

void Session::keepSelection()
{
    if (! canEdit())
        return;
    if (selected.highlightStart == selected.highlightEnd)
    {
        setStatus ("Drag across the waveform to choose what to keep.", false);
        return;
    }
    const auto [a, b] = highlightInClip();
    const double rate = takeRateOf (*this);
    EditState edit = currentEdit();
    edit.keep (a, b);
    if (! applyEdit (edit))
        return;
    clearHighlight();
    updatePlayer();
    if (deck != advancedDeck)
    {
        // The kept range has become the trim, so the playhead is brought inside the new bounds.
        if (playheadAt < takeStart())
            playheadAt = takeStart();
        else if (playheadAt > takeEnd())
            playheadAt = takeEnd();
    }
    setStatus ("Kept " + duration (edit.trimOut - edit.trimIn, rate) +
                   ". The rest is greyed out - drag the edges to bring it back.",
               false);
}

void Session::reverseSelection()
{
    if (! canEdit())
        return;
    if (selected.highlightStart == selected.highlightEnd)
    {
        setStatus ("Drag across the waveform to choose what to reverse.", false);
        return;
    }
    const auto [a, b] = highlightInClip();
    EditState edit = currentEdit();
    edit.reverse (a, b);
    if (! applyEdit (edit))
        return;
    // The highlight is not cleared, so a second REVERSE works on the same range.
    setStatus ("Reversed " + duration (b - a, takeRateOf (*this)) + ". REVERSE again turns it back.", false);
}

void Session::changeSelectionGain (float change)
{
    if (! canEdit())
        return;
    if (selected.highlightStart == selected.highlightEnd)
    {
        setStatus ("Drag across the waveform to choose what to turn up or down.", false);
        return;
    }
    // A change that is not a number would wipe the range's volume change away.
    if (! std::isfinite (change))
        return;
    const auto [a, b] = highlightInClip();
    // The highlight lies outside this clip, so there is nothing to change.
    if (a == b)
        return;
    EditState edit = currentEdit();
    edit.addVolumeChange (a, b, change);
    if (! applyEdit (edit))
        return;
    // Reports the total change of the range, not the step just made: +3 dB followed by -3 dB reads
    // "back as it was". Below 0.05 the number would show as 0.0, so words are used instead.
    const float g = edit.regionGain (a, b);
    const juce::String level =
        std::abs (g) < 0.05f ? juce::String ("back as it was") : (g > 0.0f ? "+" : "") + oneDecimal (g) + " dB";
    setStatus ("The selection is " + level + ".", false);
}

void Session::normalize()
{
    if (! canEdit())
        return;
    const Clip& clip = *selectedClipOf (*published);
    const float peak = fastPeakOfEdited (*clip.take, clip.edit);
    // Also keeps zero away from the logarithm below.
    if (peak <= 0.000001f)
    {
        setStatus ("There is nothing to turn up: the take is silent.", false);
        return;
    }
    const double peakDb = std::max (-100.0, 20.0 * std::log10 ((double) peak));
    EditState edit = clip.edit;
    // Replaces the clip's gain and does not add to it. A peak of 0.5 is about -6.02 dB, so the
    // gain becomes about +5.02 dB. The floor of -100 dB above limits the gain to +99 dB.
    edit.gain = (float) (-1.0 - peakDb);
    if (! applyEdit (edit))
        return;
    // Read from the tape again, because the clip reference belongs to the tape as it was before
    // the edit was installed.
    setStatus ("Volume " + oneDecimal (currentEdit().gain) + " dB: the loudest moment is now at " + "-1" + " dBFS.",
               false);
}

void Session::normalizeLoudness (float target)
{
    startLoudness (target, true);
}

void Session::measureLoudness()
{
    startLoudness (0.0f, false);
}

} // namespace spoolbox
