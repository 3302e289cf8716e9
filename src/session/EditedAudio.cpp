/*
 * Renders what an edited take sounds like without changing the take. Positions count along the
 * joined segments, and the trims, fades and volume regions use the same scale. For each slice,
 * renderEdited has readEditedSource lay out the segments and crossfade their joints, multiplies
 * the result by the gains from sliceGains and spreads it over the outputs. peakOfEdited runs
 * through the same path, so it measures what is heard. Nothing is kept between calls, so any
 * stretch can be rendered in any order.
 */
#include "EditedAudio.h"

#include <algorithm>
#include <cmath>

namespace spoolbox
{

namespace
{
constexpr int sliceFrames = 1024;

// Half of a 5 ms crossfade in frames: 240 at 48000 Hz, so 120 on each side of the joint. The lower
// limit of 2 keeps the half at 1 or more.
int crossfadeHalf (double sampleRate)
{
    const auto full = (juce::int64) std::llround (sampleRate * 0.005);
    return (int) (std::max<juce::int64> (2, full) / 2);
}
// The same gains as EditState::gainAt for k frames from i, multiplied in the same order, but
// with each dB conversion done once per slice rather than once per frame.
void sliceGains (const EditState& e, juce::int64 i, int k, float* g)
{
    const float clip = e.clipGain();
    for (int f = 0; f < k; ++f)
    {
        const juce::int64 p = i + f;
        // Frames outside the trims get 0, and as the later steps only multiply, they stay silent.
        g[f] = (p < e.trimIn || p >= e.trimOut) ? 0.0f : clip;
    }
    // Turns a range of positions into indexes within the slice. A range that misses the slice or
    // runs backwards gives a >= b, and the loops then do nothing.
    const auto span = [i, k] (juce::int64 from, juce::int64 to) {
        return std::pair<int, int> { (int) std::clamp<juce::int64> (from - i, 0, k), (int) std::clamp<juce::int64> (to - i, 0, k) };
    };
    if (e.fadeIn > 0)
    {
        const juce::int64 o = e.fadeInOrigin < 0 ? e.trimIn : e.fadeInOrigin;
        // The origin may lie before trimIn, as in the right half of a split. With origin 0, a fade
        // of 1000 and trimIn 400, the first audible frame is already at 0.4005 of the fade.
        const auto [a, b] = span (e.trimIn, std::min (o + e.fadeIn, e.trimOut));
        for (int f = a; f < b; ++f)
            g[f] *= fadeGain (e.fadeInShape, ((float) (i + f - o) + 0.5f) / (float) e.fadeIn);
    }
    if (e.fadeOut > 0)
    {
        const juce::int64 o = e.fadeOutOrigin < 0 ? e.trimOut : e.fadeOutOrigin;
        // Mirrors the fade-in: the frame just before the origin is half a frame from the end of
        // the fade.
        const auto [a, b] = span (std::max (o - e.fadeOut, e.trimIn), e.trimOut);
        for (int f = a; f < b; ++f)
            g[f] *= fadeGain (e.fadeOutShape, ((float) (o - (i + f)) - 0.5f) / (float) e.fadeOut);
    }
    for (const auto& r : e.volumeRegions)
    {
        const auto [a, b] = span (std::max (r.from, e.trimIn), std::min (r.to, e.trimOut));
        if (a >= b)
            continue;
        // The level glides in and out at the region's edges to avoid a click. A region of 100
        // frames gets two ramps of 50; one of a single frame gets none and takes the full change.
        const juce::int64 ramp = std::min<juce::int64> (256, (r.to - r.from) / 2);
        const float target = r.db <= -100.0f ? 0.0f : std::pow (10.0f, r.db / 20.0f);
        for (int f = a; f < b; ++f)
        {
            const juce::int64 p = i + f;
            float t = 1.0f;
            if (ramp > 0)
                t = std::min ({ 1.0f, ((float) (p - r.from) + 0.5f) / (float) ramp, ((float) (r.to - p) - 0.5f) / (float) ramp });
            // Blends from no change to the target: a target of 0.5 at t = 0.5 gives 0.75.
            g[f] *= (target - 1.0f) * t + 1.0f;
        }
    }
}
} // namespace

// Fills work with n frames from position S, before any gain. It expects a take of one or two
// channels and room for n frames in each. Work is cleared first, so positions past the last
// segment stay silent.
void readEditedSource (const Take& take, const EditState& edit, juce::int64 S, int n, float* const* work)
{
    const int channels = take.numChannels;
    for (int c = 0; c < channels; ++c)
        std::fill_n (work[c], n, 0.0f);

    const juce::int64 E = S + n;
    juce::int64 d = 0;
    for (const auto& seg : edit.segments)
    {
        const juce::int64 len = seg.length();
        const juce::int64 h = std::max (d, S);
        const juce::int64 m = std::min (d + len, E);
        if (h < m)
        {
            const int offset = (int) (h - S);
            const int count = (int) (m - h);
            float* dest[2] = { work[0] + offset, channels > 1 ? work[1] + offset : nullptr };
            if (! seg.reversed)
                take.read (seg.start + (h - d), count, dest);
            else
            {
                // A reversed segment is read from its end backwards. For frames 100 to 200, the
                // first ten positions read 190 to 199 and are then flipped, so 199 comes first.
                take.read (seg.end - (m - d), count, dest);
                for (int c = 0; c < channels; ++c)
                    std::reverse (dest[c], dest[c] + count);
            }
        }
        d += len;
        if (d >= E)
            break;
    }

    if (edit.segments.size() < 2)
        return;

    // The second pass writes over the hard joints. It fetches both sides from the take again, so a
    // joint comes out the same wherever the slice borders fall.
    const int H = crossfadeHalf (take.sampleRate);
    juce::int64 J = 0;
    for (size_t i = 0; i + 1 < edit.segments.size(); ++i)
    {
        const auto& A = edit.segments[i];
        const auto& B = edit.segments[i + 1];
        J += A.length();
        // Half of either neighbour is the limit, so the crossfades at the two ends of a short
        // segment cannot overlap: one of 10 frames gives at most 5 to each.
        const juce::int64 m = std::min<juce::int64> ({ (juce::int64) H, A.length() / 2, B.length() / 2 });
        // Later joints cannot reach back before this one, so the search can stop.
        if (J - m >= E)
            break;
        if (m <= 0)
            continue;
        const juce::int64 from = std::max (J - m, S);
        const juce::int64 to = std::min (J + m, E);
        for (juce::int64 p = from; p < to; ++p)
        {
            const juce::int64 u = p - J;
            // The weight rises evenly around the joint and the two shares add up to 1. With m = 2
            // it takes 0.125, 0.375, 0.625 and 0.875.
            const float w = ((float) (u + m) + 0.5f) / (float) (2 * m);
            // Each side is read on past its cut. If A ends at 500 and B starts at 900, u = -1
            // mixes frame 499 with 899. In a reversed segment the frames run the other way.
            const juce::int64 inFrame = B.reversed ? B.end - u - 1 : B.start + u;
            const juce::int64 outFrame = A.reversed ? A.start - u - 1 : A.end + u;
            for (int c = 0; c < channels; ++c)
            {
                const float incoming = take.sample (c, inFrame);
                const float outgoing = take.sample (c, outFrame);
                work[c][p - S] = outgoing * (1.0f - w) + incoming * w;
            }
        }
    }
}

int renderEdited (const Take& take, const EditState& edit, juce::int64 start, int count, float* const* dest, int numDest)
{
    float left[sliceFrames], right[sliceFrames];
    float* work[2] = { left, right };
    const bool stereo = take.numChannels > 1;

    for (int done = 0; done < count;)
    {
        const int k = std::min (sliceFrames, count - done);
        const juce::int64 i = start + done;
        // A slice wholly outside the trims is filled with silence without reading the take; one
        // that is partly outside is left to sliceGains.
        if (i + k <= edit.trimIn || i >= edit.trimOut)
        {
            for (int c = 0; c < numDest; ++c)
                std::fill_n (dest[c] + done, k, 0.0f);
            done += k;
            continue;
        }
        readEditedSource (take, edit, i, k, work);
        float gains[sliceFrames];
        sliceGains (edit, i, k, gains);
        for (int f = 0; f < k; ++f)
        {
            left[f] *= gains[f];
            if (stereo)
                right[f] *= gains[f];
        }
        // A mono take goes to every output, a stereo take is averaged for a single output, and
        // otherwise output 0 gets the left channel and the rest the right.
        for (int c = 0; c < numDest; ++c)
        {
            float* out = dest[c] + done;
            if (! stereo)
                std::copy_n (left, k, out);
            else if (numDest == 1)
                for (int f = 0; f < k; ++f)
                    out[f] = (left[f] + right[f]) * 0.5f;
            else
                std::copy_n (c == 0 ? left : right, k, out);
        }
        done += k;
    }
    return count;
}

float peakOfEdited (const Take& take, EditState edit)
{
    // The edit is passed by value, so the caller's gain stays as it is. Fades, volume regions and
    // trims still count towards the peak, and an empty trim range gives 0.
    edit.gain = 0.0f;
    constexpr int step = 8192;
    std::vector<float> a (step), b (step);
    float* dest[2] = { a.data(), b.data() };
    float peak = 0.0f;
    for (juce::int64 pos = edit.trimIn; pos < edit.trimOut; pos += step)
    {
        const int n = (int) std::min<juce::int64> (step, edit.trimOut - pos);
        renderEdited (take, edit, pos, n, dest, 2);
        for (int i = 0; i < n; ++i)
            peak = std::max ({ peak, std::abs (a[i]), std::abs (b[i]) });
    }
    return peak;
}

} // namespace spoolbox
