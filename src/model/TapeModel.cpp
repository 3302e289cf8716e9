/*
 * Works out fade curves, playing rates and the places of clips on the timeline.
 * Clip::resampleRatio joins the clip's rate, the track's rate and the two sample rates into one
 * number, and the conversions from take frames to timeline frames divide by it. Track shows its
 * first clip and the vector of further ones as a single indexed list, then merges the clips'
 * ranges into its extent; TapeState does the same over its tracks. Results are computed anew on
 * each call, so edits need no update step.
 */
#include "TapeModel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace spoolbox
{

float fadeGain (int shape, float x)
{
    // Positions beyond the fade hold its end values. Half way, shape 1 gives 0.5, shape 2 about
    // 0.707, shape 3 0.25 and Linear 0.5.
    x = std::clamp (x, 0.0f, 1.0f);
    switch (shape)
    {
    case 1:
        return 0.5f - 0.5f * std::cos (3.1415927f * x);
    case 2:
        return std::sin (x * 1.5707964f);
    case 3:
        return x * x;
    default:
        return x;
    }
}

juce::String fadeShapeName (int shape)
{
    switch (shape)
    {
    case 0:
        return "Linear";
    case 1:
        return "S-Curve";
    case 2:
        return "Log (equal power)";
    case 3:
        return "Exponential";
    default:
        return {};
    }
}

float TrackMix::rateFactor() const
{
    // Twelve semitones double the rate. When the tempo is kept, pitch has no part in the factor
    // and only speed changes how fast frames are used up.
    return pitchKeepTempo ? speed : std::pow (2.0f, pitch / 12.0f) * speed;
}

juce::int64 TrackMix::reverbTail (double rate) const
{
    if (! reverbOn() || ! std::isfinite (rate) || rate <= 0.0)
        return 0;
    // A project file may hold any number here: keep the tail inside what the controls and the
    // presets can set (pre-delay 0 to 500 ms, decay 0.1 to 30 s), a value that is not a number
    // counting as the default.
    const float d = std::isnan (decay) ? 3.5f : std::clamp (decay, 0.1f, 30.0f);
    // NaN has to be tested before the clamp, which would pass it through. With the defaults of 30
    // ms and 3.5 s the tail is 0.03 + 3.85 s, about 186240 frames at 48 kHz.
    const float p = std::isnan (preDelay) ? 30.0f : std::clamp (preDelay, 0.0f, 500.0f);
    return (juce::int64) ((p * 0.001 + d * 1.1) * rate);
}

float SelectionVolume::gainAt (juce::int64 p) const
{
    if (p < start || p >= end)
        return 1.0f;
    // Decibels to a linear factor: 6 dB is about 2. The fades multiply it, and both apply where
    // they overlap.
    float g = std::pow (10.0f, db / 20.0f);
    if (fadeIn > 0)
        g *= fadeGain (fadeInShape, std::clamp ((float) (p - start) / (float) fadeIn, 0.0f, 1.0f));
    // The extra 1 makes the last frame of the range, end - 1, the one where the fade reaches 0,
    // just as the fade-in starts from 0 on the frame at start.
    if (fadeOut > 0)
        g *= fadeGain (fadeOutShape, std::clamp ((float) (end - p - 1) / (float) fadeOut, 0.0f, 1.0f));
    return g;
}

float Clip::rateFactor() const
{
    return clipKeepTempo ? clipSpeed : std::pow (2.0f, clipPitch / 12.0f) * clipSpeed;
}

double Clip::resampleRatio (double tapeRate, float trackFactor) const
{
    if (take == nullptr)
        return 1.0;
    // A 44100 Hz take on a 48000 Hz tape with both factors at 1 gives 0.91875, so 44100 take
    // frames fill 48000 timeline frames.
    return (double) rateFactor() * (double) trackFactor * take->sampleRate / tapeRate;
}

double Clip::editedToTimeline (double editedPosition, double tapeRate, float trackFactor) const
{
    const double r = resampleRatio (tapeRate, trackFactor);
    // offset is where edited frame 0 would lie, whether or not it is trimmed away. With offset
    // 1000 and a ratio of 2, edited position 500 falls at 1250. A ratio that cannot be divided by
    // leaves the position unscaled.
    return (double) offset + (std::isfinite (r) && r > 0.0 ? editedPosition / r : editedPosition);
}

// ---------------------------------------------------------------------------------------------
Clip& Track::clip (int index)
{
    // Index 0 is valid even on an empty track and then gives a clip without a take. Index n above
    // 0 is furtherClips[n - 1].
    if (index == 0)
        return firstClip;
    if (index < 0 || index > (int) furtherClips.size())
        throw std::out_of_range ("invalid vector subscript");
    return furtherClips[(size_t) index - 1];
}

const Clip& Track::clip (int index) const
{
    // Borrows the bounds check of the other overload, which modifies nothing, and hands the result
    // back as const.
    return const_cast<Track&> (*this).clip (index);
}

int Track::clipCount() const noexcept
{
    // The first clip's take decides whether the track is empty: without it, further clips would
    // not be counted. addClip and removeClip keep that slot filled first.
    return firstClip.take == nullptr ? 0 : (int) furtherClips.size() + 1;
}

int Track::addClip (Clip c)
{
    if (firstClip.take == nullptr)
    {
        firstClip = std::move (c);
        return 0;
    }
    furtherClips.push_back (std::move (c));
    // The new size is also the new clip's index, since index 0 is firstClip. Growing the vector
    // can move its clips, so references to them must not be kept across this call.
    return (int) furtherClips.size();
}

void Track::removeClip (int index)
{
    if (index < 0 || index >= clipCount())
        return;
    if (index == 0)
    {
        if (furtherClips.empty())
            firstClip = Clip {};
        else
        {
            // The next clip moves up into the first slot, so it is not left empty while others
            // remain. The clips after a removed one drop by one index.
            firstClip = std::move (furtherClips.front());
            furtherClips.erase (furtherClips.begin());
        }
        return;
    }
    furtherClips.erase (furtherClips.begin() + (index - 1));
}

void Track::clearClips()
{
    firstClip = Clip {};
    furtherClips.clear();
}

bool Track::hasAudio() const
{
    for (int i = 0; i < clipCount(); ++i)
    {
        const Clip& c = clip (i);
        if (c.take != nullptr && c.edit.trimOut > c.edit.trimIn)
            return true;
    }
    return false;
}

TimeRange Track::clipRange (int index, double tapeRate) const
{
    const Clip& c = clip (index);
    if (c.take == nullptr || c.edit.trimOut <= c.edit.trimIn)
        return { 0, 0 };
    const double r = c.resampleRatio (tapeRate, mix.rateFactor());
    // Both ends round up, so clips that meet at a fractional position share the same whole frame,
    // without gap or overlap. At ratio 0.91875 and offset 0, a trimOut of 1000 gives 1088.4 and so
    // 1089.
    const auto start = (juce::int64) std::ceil ((double) c.offset + (double) c.edit.trimIn / r);
    const auto end = (juce::int64) std::ceil ((double) c.offset + (double) c.edit.trimOut / r);
    return { start, std::max (start, end) };
}

bool Track::overlaps (const Clip& candidate, double tapeRate, int replacing) const
{
    // The candidate is measured with this track's factor, as if it already lay here. The clip at
    // index replacing is passed over, so a moved clip does not collide with its own old place.
    const float trackFactor = mix.rateFactor();
    const double r = candidate.resampleRatio (tapeRate, trackFactor);
    const double c0 = (double) candidate.offset + (double) candidate.edit.trimIn / r;
    const double c1 = (double) candidate.offset + (double) candidate.edit.trimOut / r;
    for (int i = 0; i < clipCount(); ++i)
    {
        if (i == replacing)
            continue;
        const Clip& o = clip (i);
        if (o.take == nullptr || o.edit.trimOut <= o.edit.trimIn)
            continue;
        const double ro = o.resampleRatio (tapeRate, trackFactor);
        const double o0 = (double) o.offset + (double) o.edit.trimIn / ro;
        const double o1 = (double) o.offset + (double) o.edit.trimOut / ro;
        // Compares unrounded positions. The small tolerance lets a clip start exactly where
        // another ends despite rounding in the divisions.
        if (c0 < o1 - 1e-7 && c1 > o0 + 1e-7)
            return true;
    }
    return false;
}

double Track::toTimeline (double position, double tapeRate) const
{
    const double r = firstClip.resampleRatio (tapeRate, mix.rateFactor());
    return (double) firstClip.offset + (r > 0.0 && std::isfinite (r) ? position / r : position);
}

TimeRange Track::extent (double tapeRate) const
{
    // Tells the first range found from the initial { 0, 0 }, which would otherwise pull the start
    // of every extent back to 0.
    bool any = false;
    TimeRange result { 0, 0 };
    for (int i = 0; i < clipCount(); ++i)
    {
        const Clip& c = clip (i);
        if (c.take == nullptr || c.edit.trimOut <= c.edit.trimIn)
            continue;
        const auto range = clipRange (i, tapeRate);
        if (! any)
            result = range;
        else
            result = { std::min (result.first, range.first), std::max (result.second, range.second) };
        any = true;
    }
    // The tail follows the latest clip end, and a track with nothing to play gets none.
    if (any)
        result.second += mix.reverbTail (tapeRate);
    return result;
}

// ---------------------------------------------------------------------------------------------
Track& TapeState::addTrack()
{
    Track t;
    // Ids come from a counter that only goes up here, not from the track's index, so removing a
    // track does not make its id available again.
    t.id = nextTrackId;
    t.name = "Track " + juce::String (nextTrackId);
    ++nextTrackId;
    tracks.push_back (std::move (t));
    // The reference holds only until tracks next grows or is rearranged.
    return tracks.back();
}

int TapeState::clipCount() const
{
    int n = 0;
    for (const auto& t : tracks)
        n += t.clipCount();
    return n;
}

int TapeState::trackIndexById (int id) const
{
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == id)
            return (int) i;
    return -1;
}

bool TapeState::anySolo() const
{
    return std::any_of (tracks.begin(), tracks.end(), [] (const Track& t) { return t.mix.solo; });
}

bool TapeState::hasAudio() const
{
    return std::any_of (tracks.begin(), tracks.end(), [] (const Track& t) { return t.hasAudio(); });
}

TimeRange TapeState::extent() const
{
    bool any = false;
    TimeRange result { 0, 0 };
    for (const auto& t : tracks)
    {
        // Without this test a silent track's { 0, 0 } would stretch the result back to 0.
        if (! t.hasAudio())
            continue;
        const auto e = t.extent (rate);
        result = any ? TimeRange { std::min (result.first, e.first), std::max (result.second, e.second) } : e;
        any = true;
    }
    return result;
}

} // namespace spoolbox
