/*
 * Edits a recording without touching its samples: an ordered list of source ranges, each playable
 * backwards, forms the edited timeline, and trim points, fades and volume regions are positions on
 * that timeline. Positions become source frames by walking the list and summing segment lengths,
 * so a lookup takes longer the more segments there are. The editing methods end in normalise,
 * which restores the ranges that the reading methods rely on.
 */
#include "TapeModel.h"

#include <algorithm>
#include <cmath>

namespace spoolbox
{

// A zero or negative length gives no segments, so length() is 0 and sourcePosition returns -1 for
// every position.
EditState::EditState (juce::int64 sourceLength)
{
    if (sourceLength > 0)
        segments.push_back ({ 0, sourceLength, false });
    trimOut = std::max<juce::int64> (sourceLength, 0);
}

juce::int64 EditState::length() const noexcept
{
    juce::int64 n = 0;
    for (const auto& s : segments)
        n += s.end - s.start;
    return n;
}

// The order of steps matters: the trims are clamped against the length of the cleaned segment
// list, the fades against the range between the clamped trims.
void EditState::normalise()
{
    std::vector<Segment> joined;
    joined.reserve (segments.size());
    for (const auto& s : segments)
    {
        if (s.end - s.start < 1)
            continue;
        if (! joined.empty())
        {
            Segment& prev = joined.back();
            if (prev.reversed == s.reversed)
            {
                // Forward neighbours that touch in the source become one: {0, 100} then {100, 250}
                // gives {0, 250}.
                if (! s.reversed && s.start == prev.end)
                {
                    prev.end = s.end;
                    continue;
                }
                // A reversed segment plays from its end downwards, so the next one continues it
                // when it ends where this one starts: {100, 250} then {0, 100} gives {0, 250}.
                if (s.reversed && s.end == prev.start)
                {
                    prev.start = s.start;
                    continue;
                }
            }
        }
        joined.push_back (s);
    }
    segments = std::move (joined);

    const juce::int64 L = length();
    trimIn = std::clamp<juce::int64> (trimIn, 0, L);
    trimOut = std::clamp<juce::int64> (trimOut, trimIn, L);
    const juce::int64 K = trimOut - trimIn;

    // A negative origin ties the fade to its trim point, so it may be no longer than the kept
    // range K; a fade with its own origin may be as long as the whole edit.
    fadeIn = std::clamp<juce::int64> (fadeIn, 0, fadeInOrigin < 0 ? K : L);
    fadeOut = std::clamp<juce::int64> (fadeOut, 0, fadeOutOrigin < 0 ? K : L);
    if (fadeInOrigin < 0 && fadeOutOrigin < 0 && fadeIn + fadeOut > K)
    {
        // Overlapping fades shrink in proportion: with K = 100, fades of 80 and 120 give m = 0.5
        // and become 40 and 60.
        const double m = (double) K / (double) (fadeIn + fadeOut);
        fadeIn = (juce::int64) std::floor ((double) fadeIn * m);
        fadeOut = std::min ((juce::int64) std::floor ((double) fadeOut * m), K - fadeIn);
    }

    // NaN gains would slip through std::clamp; treat them as 0 dB.
    gain = std::isnan (gain) ? 0.0f : std::clamp (gain, -60.0f, 24.0f);

    std::vector<VolumeRegion> regions;
    regions.reserve (volumeRegions.size());
    for (auto r : volumeRegions)
    {
        r.from = std::clamp<juce::int64> (r.from, 0, L);
        r.to = std::clamp<juce::int64> (r.to, 0, L);
        if (std::isnan (r.db))
            continue;
        r.db = std::clamp (r.db, -60.0f, 24.0f);
        // Drops regions that a cut has collapsed and those too small to matter, so +3 dB followed
        // by -3 dB on one range leaves no entry.
        if (r.from < r.to && std::abs (r.db) >= 0.01f)
            regions.push_back (r);
    }
    volumeRegions = std::move (regions);
}

// Rebuilds the list from what each segment has before a and after b: cutting [200, 500) from {0,
// 1000} leaves {0, 200} and {500, 1000}.
void EditState::cut (juce::int64 a, juce::int64 b)
{
    const juce::int64 L = length();
    a = std::clamp<juce::int64> (a, 0, L);
    b = std::clamp<juce::int64> (b, 0, L);
    if (a >= b)
        return;

    std::vector<Segment> result;
    juce::int64 s = 0;
    for (const auto& seg : segments)
    {
        const juce::int64 n = seg.length();
        if (s < a)
        {
            const juce::int64 k = std::min (a, s + n) - s;
            // The first k frames played from a reversed segment are its last k source frames.
            if (seg.reversed)
                result.push_back ({ seg.end - k, seg.end, true });
            else
                result.push_back ({ seg.start, seg.start + k, false });
        }
        if (s + n > b)
        {
            // A segment that starts at or after b has skip 0 and is copied whole.
            const juce::int64 skip = std::max (b, s) - s;
            if (seg.reversed)
                result.push_back ({ seg.start, seg.end - skip, true });
            else
                result.push_back ({ seg.start + skip, seg.end, false });
        }
        s += n;
    }
    segments = std::move (result);

    // Positions inside the cut fall onto a, later ones move down by its length: for [200, 500),
    // 350 becomes 200 and 600 becomes 300.
    const auto map = [a, b] (juce::int64 x) { return x <= a ? x : (x < b ? a : x - (b - a)); };
    trimIn = map (trimIn);
    trimOut = map (trimOut);
    if (fadeInOrigin >= 0)
        fadeInOrigin = map (fadeInOrigin);
    if (fadeOutOrigin >= 0)
        fadeOutOrigin = map (fadeOutOrigin);
    for (auto& r : volumeRegions)
    {
        r.from = map (r.from);
        r.to = map (r.to);
    }
    normalise();
}

// Moves only the trim points and leaves the segments, so a later call can widen the range again.
void EditState::keep (juce::int64 a, juce::int64 b)
{
    if (a >= b)
        return;
    trimIn = a;
    trimOut = b;
    normalise();
}

// Makes p a segment boundary without changing what plays. The test is strict on both sides, so a p
// already on a boundary adds no empty segment.
void EditState::splitAt (juce::int64 p)
{
    juce::int64 s = 0;
    for (size_t i = 0; i < segments.size(); ++i)
    {
        const Segment seg = segments[i];
        const juce::int64 n = seg.length();
        if (s < p && p < s + n)
        {
            const juce::int64 k = p - s;
            Segment first, second;
            if (seg.reversed)
            {
                first = { seg.end - k, seg.end, true };
                second = { seg.start, seg.end - k, true };
            }
            else
            {
                first = { seg.start, seg.start + k, false };
                second = { seg.start + k, seg.end, false };
            }
            segments[i] = first;
            segments.insert (segments.begin() + (std::ptrdiff_t) i + 1, second);
            return;
        }
        s += n;
    }
}

// Splits at both ends so that whole segments fill the range, then swaps their order and flips each
// one's direction; both are needed to play the range backwards. Reversing the same range twice
// restores the audio, and normalise joins the pieces again.
void EditState::reverse (juce::int64 a, juce::int64 b)
{
    const juce::int64 L = length();
    a = std::clamp<juce::int64> (a, 0, L);
    b = std::clamp<juce::int64> (b, 0, L);
    if (b - a < 2)
        return;
    splitAt (a);
    splitAt (b);

    size_t first = segments.size(), last = 0;
    juce::int64 s = 0;
    for (size_t i = 0; i < segments.size(); ++i)
    {
        const juce::int64 n = segments[i].length();
        if (s >= a && s + n <= b)
        {
            first = std::min (first, i);
            last = i + 1;
        }
        s += n;
    }
    if (first < last)
    {
        std::reverse (segments.begin() + (std::ptrdiff_t) first, segments.begin() + (std::ptrdiff_t) last);
        for (size_t i = first; i < last; ++i)
            segments[i].reversed = ! segments[i].reversed;
    }
    for (auto& r : volumeRegions)
    {
        // Mirrors the region along with the audio: in [200, 500), a region [250, 300) becomes
        // [400, 450).
        if (r.from >= a && r.to <= b)
        {
            const juce::int64 from = a + b - r.to;
            r.to = a + b - r.from;
            r.from = from;
        }
    }
    normalise();
}

void EditState::addVolumeChange (juce::int64 a, juce::int64 b, float db)
{
    if (a >= b)
        return;
    // Only an identical range is merged: +3 dB and then +2 dB give one region of 5 dB. Ranges that
    // merely overlap stay separate, and gainAt multiplies their gains.
    auto it = std::find_if (volumeRegions.begin(), volumeRegions.end(),
                            [a, b] (const VolumeRegion& r) { return r.from == a && r.to == b; });
    if (it != volumeRegions.end())
        it->db += db;
    else
        volumeRegions.push_back ({ a, b, db });
    normalise();
}

float EditState::regionGain (juce::int64 a, juce::int64 b) const
{
    for (const auto& r : volumeRegions)
        if (r.from == a && r.to == b)
            return r.db;
    return 0.0f;
}

juce::int64 EditState::sourcePosition (juce::int64 p) const
{
    if (p < 0)
        return -1;
    juce::int64 s = 0;
    for (const auto& seg : segments)
    {
        const juce::int64 n = seg.length();
        if (p < s + n)
        {
            const juce::int64 k = p - s;
            // Frame 0 of a reversed {0, 100} is source frame 99, as end is exclusive.
            return seg.reversed ? seg.end - k - 1 : seg.start + k;
        }
        s += n;
    }
    return -1;
}

std::vector<juce::int64> EditState::segmentJoins() const
{
    std::vector<juce::int64> joins;
    juce::int64 s = 0;
    for (size_t i = 0; i + 1 < segments.size(); ++i)
    {
        s += segments[i].length();
        joins.push_back (s);
    }
    return joins;
}

float EditState::clipGain() const noexcept
{
    return gain <= -100.0f ? 0.0f : std::pow (10.0f, gain / 20.0f);
}

// Multiplies clip gain, fades and regions for one frame; sliceGains repeats these formulas and
// must stay in step.
float EditState::gainAt (juce::int64 p) const
{
    if (p < trimIn || p >= trimOut)
        return 0.0f;
    float g = clipGain();
    if (fadeIn > 0)
    {
        const juce::int64 o = fadeInOrigin < 0 ? trimIn : fadeInOrigin;
        // The half frame samples the curve at frame centres: a fade of 4 frames reads it at 0.125,
        // 0.375, 0.625 and 0.875.
        if (p < o + fadeIn)
            g *= fadeGain (fadeInShape, ((float) (p - o) + 0.5f) / (float) fadeIn);
    }
    if (fadeOut > 0)
    {
        const juce::int64 o = fadeOutOrigin < 0 ? trimOut : fadeOutOrigin;
        if (p >= o - fadeOut)
            g *= fadeGain (fadeOutShape, ((float) (o - p) - 0.5f) / (float) fadeOut);
    }
    for (const auto& r : volumeRegions)
    {
        if (r.from <= p && p < r.to)
        {
            // Edge ramps avoid a sudden step in level. They take at most half the region each, so
            // 100 frames get two ramps of 50.
            const juce::int64 ramp = std::min<juce::int64> (256, (r.to - r.from) / 2);
            const float target = r.db <= -100.0f ? 0.0f : std::pow (10.0f, r.db / 20.0f);
            float t = 1.0f;
            if (ramp > 0)
                t = std::min (
                    { 1.0f, ((float) (p - r.from) + 0.5f) / (float) ramp, ((float) (r.to - p) - 0.5f) / (float) ramp });
            g *= (target - 1.0f) * t + 1.0f;
        }
    }
    return g;
}

} // namespace spoolbox
