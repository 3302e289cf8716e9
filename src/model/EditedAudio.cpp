/*
 * Renders a take through its edit list and measures the peak of the result. Rendering goes slice
 * by slice: the reordered and crossfaded frames are read into stack buffers, one gain per frame is
 * worked out, and the products go to the destinations. One peak function renders the whole kept
 * range this way; the other renders only stretches where gain or blending varies and takes the
 * rest from the take's min/max data. Crossfade widths and gain formulas thus occur in both paths
 * and must be changed together, or the two peaks will differ.
 */
#include "EditedAudio.h"

#include <algorithm>
#include <cmath>

namespace spoolbox
{

namespace
{
// Sets the size of the three stack arrays in renderEdited, so a larger value costs stack on the
// calling thread.
constexpr int sliceFrames = 1024;

// Half of a 5 ms crossfade in frames: 48000 Hz gives 240 and so 120 per side, 44100 Hz gives 221
// and so 110. The minimum of 2 keeps the half at 1 or more.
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
        g[f] = (p < e.trimIn || p >= e.trimOut) ? 0.0f : clip;
    }
    // Turns an edited range into indices within the slice: with i = 1000 and k = 1024, [500, 1200)
    // gives 0 to 200. Clamping before the cast keeps large positions from overflowing int, and a
    // range outside the slice gives an empty loop.
    const auto span = [i, k] (juce::int64 from, juce::int64 to)
    {
        return std::pair<int, int> { (int) std::clamp<juce::int64> (from - i, 0, k),
                                     (int) std::clamp<juce::int64> (to - i, 0, k) };
    };
    if (e.fadeIn > 0)
    {
        const juce::int64 o = e.fadeInOrigin < 0 ? e.trimIn : e.fadeInOrigin;
        // Starts at trimIn, not at the origin, so that frames before a later origin are faded too,
        // as in gainAt.
        const auto [a, b] = span (e.trimIn, std::min (o + e.fadeIn, e.trimOut));
        for (int f = a; f < b; ++f)
            g[f] *= fadeGain (e.fadeInShape, ((float) (i + f - o) + 0.5f) / (float) e.fadeIn);
    }
    if (e.fadeOut > 0)
    {
        const juce::int64 o = e.fadeOutOrigin < 0 ? e.trimOut : e.fadeOutOrigin;
        // Runs on to trimOut even when the origin lies earlier, so the frames after the origin are
        // covered as well.
        const auto [a, b] = span (std::max (o - e.fadeOut, e.trimIn), e.trimOut);
        for (int f = a; f < b; ++f)
            g[f] *= fadeGain (e.fadeOutShape, ((float) (o - (i + f)) - 0.5f) / (float) e.fadeOut);
    }
    for (const auto& r : e.volumeRegions)
    {
        const auto [a, b] = span (std::max (r.from, e.trimIn), std::min (r.to, e.trimOut));
        if (a >= b)
            continue;
        const juce::int64 ramp = std::min<juce::int64> (256, (r.to - r.from) / 2);
        const float target = r.db <= -100.0f ? 0.0f : std::pow (10.0f, r.db / 20.0f);
        for (int f = a; f < b; ++f)
        {
            const juce::int64 p = i + f;
            float t = 1.0f;
            // A region of one frame has ramp 0; t then stays 1 and nothing is divided by zero.
            if (ramp > 0)
                t = std::min (
                    { 1.0f, ((float) (p - r.from) + 0.5f) / (float) ramp, ((float) (r.to - p) - 0.5f) / (float) ramp });
            g[f] *= (target - 1.0f) * t + 1.0f;
        }
    }
}
} // namespace

// Copies the plain segments first and then overwrites the frames around each join with the blend.
// The buffers are cleared beforehand, so positions outside the edited audio come out silent. Takes
// have one or two channels here, as dest holds two pointers.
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
                // Reads the matching source range forwards and then flips it in place. For a
                // reversed {0, 100} at d = 0, edited frames 10 to 30 come from source frames 70 to
                // 90, and the first one out is 89.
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

    const int H = crossfadeHalf (take.sampleRate);
    juce::int64 J = 0;
    for (size_t i = 0; i + 1 < edit.segments.size(); ++i)
    {
        const auto& A = edit.segments[i];
        const auto& B = edit.segments[i + 1];
        J += A.length();
        // Each side takes at most half of either neighbour, so the blends at the two ends of a
        // short segment may meet but not overlap: 100 frames allow 50 per side even when H is 120.
        const juce::int64 m = std::min<juce::int64> ({ (juce::int64) H, A.length() / 2, B.length() / 2 });
        // Since blends do not overlap, later joins cannot reach back into this block either.
        if (J - m >= E)
            break;
        if (m <= 0)
            continue;
        const juce::int64 from = std::max (J - m, S);
        const juce::int64 to = std::min (J + m, E);
        for (juce::int64 p = from; p < to; ++p)
        {
            const juce::int64 u = p - J;
            // Weight of the incoming side at the frame's centre: for m = 2, u runs from -2 to 1
            // and w is 0.125, 0.375, 0.625, 0.875. The two weights add up to 1.
            const float w = ((float) (u + m) + 0.5f) / (float) (2 * m);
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

int renderEdited (const Take& take, const EditState& edit, juce::int64 start, int count, float* const* dest,
                  int numDest)
{
    float left[sliceFrames], right[sliceFrames];
    float* work[2] = { left, right };
    const bool stereo = take.numChannels > 1;

    for (int done = 0; done < count;)
    {
        const int k = std::min (sliceFrames, count - done);
        const juce::int64 i = start + done;
        // A slice wholly outside the trims is silent, so the take is not read. One that straddles
        // a trim point is read in full, and sliceGains zeroes the frames outside.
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
            // For a mono take readEditedSource leaves right unfilled, so it must be neither scaled
            // nor copied.
            if (stereo)
                right[f] *= gains[f];
        }
        for (int c = 0; c < numDest; ++c)
        {
            float* out = dest[c] + done;
            // A mono take goes to each destination; a stereo take is averaged into a single one,
            // or split with left in the first.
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

namespace
{
// Frames per rendering step when scanning for peaks; buffers handed to scanRendered must hold at
// least this many.
constexpr int peakStep = 8192;

// Raises peak to the largest magnitude of the rendered frames [from, to), in steps of peakStep.
void scanRendered (const Take& take, const EditState& edit, juce::int64 from, juce::int64 to, float* const* dest,
                   float& peak)
{
    for (juce::int64 pos = from; pos < to; pos += peakStep)
    {
        const int n = (int) std::min<juce::int64> (peakStep, to - pos);
        // Two destinations are asked for whatever the take has; a mono take fills both, so dest[1]
        // is valid to read below.
        renderEdited (take, edit, pos, n, dest, 2);
        for (int i = 0; i < n; ++i)
            peak = std::max ({ peak, std::abs (dest[0][i]), std::abs (dest[1][i]) });
    }
}

// One factor of the gain, as sliceGains multiplies it in: it applies on [from, to) and holds one
// value on [steadyFrom, steadyTo) inside that; elsewhere in [from, to) it changes frame by frame.
struct GainFactor
{
    // An empty steady span means the factor varies over all of [from, to); value is then 1 and is
    // not used.
    juce::int64 from, to, steadyFrom, steadyTo;
    float value;
};

// The factors after the clip gain, in the order sliceGains applies them: fade-in, fade-out, then
// every volume region in list order.
std::vector<GainFactor> gainFactors (const EditState& e)
{
    std::vector<GainFactor> factors;
    const auto add =
        [&factors] (juce::int64 from, juce::int64 to, juce::int64 steadyFrom, juce::int64 steadyTo, const auto& valueAt)
    {
        if (from >= to)
            return;
        // Trims may have cut into the steady span, so it is pulled inside [from, to), with its end
        // no earlier than its start.
        steadyFrom = std::clamp (steadyFrom, from, to);
        steadyTo = std::clamp (steadyTo, steadyFrom, to);
        // The steady value is computed as the frame-by-frame gain would be, at its first frame.
        factors.push_back ({ from, to, steadyFrom, steadyTo, steadyFrom < steadyTo ? valueAt (steadyFrom) : 1.0f });
    };

    if (e.fadeIn > 0)
    {
        // Before its origin the fade-in stays at its start (silence).
        const juce::int64 o = e.fadeInOrigin < 0 ? e.trimIn : e.fadeInOrigin;
        add (e.trimIn, std::min (o + e.fadeIn, e.trimOut), e.trimIn, o,
             [&e, o] (juce::int64 p) { return fadeGain (e.fadeInShape, ((float) (p - o) + 0.5f) / (float) e.fadeIn); });
    }
    if (e.fadeOut > 0)
    {
        // From its origin on the fade-out stays at its end (silence).
        const juce::int64 o = e.fadeOutOrigin < 0 ? e.trimOut : e.fadeOutOrigin;
        add (std::max (o - e.fadeOut, e.trimIn), e.trimOut, o, e.trimOut,
             [&e, o] (juce::int64 p)
             { return fadeGain (e.fadeOutShape, ((float) (o - p) - 0.5f) / (float) e.fadeOut); });
    }
    for (const auto& r : e.volumeRegions)
    {
        // Past its edge ramps a region's ramp position is exactly 1.
        const juce::int64 ramp = std::min<juce::int64> (256, (r.to - r.from) / 2);
        const float target = r.db <= -100.0f ? 0.0f : std::pow (10.0f, r.db / 20.0f);
        // A region [1000, 3000) has ramps of 256 frames and is steady on [1256, 2744): at 1256 the
        // ramp position is 256.5 / 256, which sliceGains limits to 1, while at 1255 it is still
        // below 1.
        add (std::max (r.from, e.trimIn), std::min (r.to, e.trimOut), r.from + std::max<juce::int64> (ramp, 0),
             r.to - std::max<juce::int64> (ramp, 0),
             [target] (juce::int64)
             {
                 // Keeps the form used in sliceGains instead of returning target, because in float
                 // (target - 1) + 1 can differ from target in its last bits.
                 const float t = 1.0f;
                 return (target - 1.0f) * t + 1.0f;
             });
    }
    return factors;
}
} // namespace

// Takes the edit by value, so setting its gain to 0 dB leaves the caller's state alone.
float peakOfEdited (const Take& take, EditState edit)
{
    edit.gain = 0.0f;
    std::vector<float> a (peakStep), b (peakStep);
    float* dest[2] = { a.data(), b.data() };
    float peak = 0.0f;
    scanRendered (take, edit, edit.trimIn, edit.trimOut, dest, peak);
    return peak;
}

// Cuts the kept range into stretches at each position where the gain or the source of the audio
// changes, then takes the peak of each stretch the cheapest way that is still exact.
float fastPeakOfEdited (const Take& take, EditState edit)
{
    edit.gain = 0.0f;
    const juce::int64 first = edit.trimIn, last = edit.trimOut;
    if (first >= last)
        return 0.0f;

    const auto factors = gainFactors (edit);

    // Every position where something changes: segment bounds, the crossfades around the joins
    // (there the audio is a blend, not the take's frames) and the bounds of every factor.
    std::vector<juce::int64> cuts { first, last };
    std::vector<std::pair<juce::int64, juce::int64>> blends;
    juce::int64 d = 0;
    for (const auto& seg : edit.segments)
    {
        cuts.push_back (d);
        d += seg.length();
    }
    cuts.push_back (d);
    if (edit.segments.size() >= 2)
    {
        // Has to give the same widths as readEditedSource, or blended frames would be looked up as
        // plain ones.
        const juce::int64 H = crossfadeHalf (take.sampleRate);
        juce::int64 J = 0;
        for (size_t i = 0; i + 1 < edit.segments.size(); ++i)
        {
            const auto& A = edit.segments[i];
            const auto& B = edit.segments[i + 1];
            J += A.length();
            const juce::int64 m = std::min<juce::int64> ({ H, A.length() / 2, B.length() / 2 });
            if (m <= 0)
                continue;
            blends.push_back ({ J - m, J + m });
            cuts.push_back (J - m);
            cuts.push_back (J + m);
        }
    }
    for (const auto& f : factors)
        cuts.insert (cuts.end(), { f.from, f.to, f.steadyFrom, f.steadyTo });
    // Positions outside the kept range land on first or last and vanish as duplicates below, so
    // the sorted cuts cover the range from first to last without gaps.
    for (auto& c : cuts)
        c = std::clamp (c, first, last);
    std::sort (cuts.begin(), cuts.end());
    cuts.erase (std::unique (cuts.begin(), cuts.end()), cuts.end());

    std::vector<float> bufferA, bufferB;
    float* dest[2] = { nullptr, nullptr };
    float peak = 0.0f;
    size_t seg = 0;
    juce::int64 segStart = 0;

    // Between two neighbouring cuts nothing changes: each stretch either varies frame by frame
    // somewhere, or has one gain over frames read straight from one segment.
    for (size_t k = 0; k + 1 < cuts.size(); ++k)
    {
        const juce::int64 u = cuts[k], v = cuts[k + 1];
        // Both edges of each blend are cuts, so a stretch lies either wholly inside a blend or
        // wholly outside it, and testing for containment is enough.
        bool varies = std::any_of (blends.begin(), blends.end(),
                                   [u, v] (const auto& b) { return b.first <= u && v <= b.second; });
        // Multiplies in the order of sliceGains, clip gain first, so that the float product rounds
        // the same way.
        float gain = edit.clipGain();
        for (const auto& f : factors)
        {
            if (u < f.from || v > f.to)
                continue;
            if (u >= f.steadyFrom && v <= f.steadyTo)
                gain *= f.value;
            else
                varies = true;
        }

        if (varies)
        {
            // The buffers are made for the first varying stretch only; an edit with nothing to
            // render needs none.
            if (bufferA.empty())
            {
                bufferA.resize (peakStep);
                bufferB.resize (peakStep);
                dest[0] = bufferA.data();
                dest[1] = bufferB.data();
            }
            scanRendered (take, edit, u, v, dest, peak);
            continue;
        }

        // The cuts ascend, so seg and segStart only move forward through the loop; segments passed
        // during rendered stretches are caught up here.
        while (seg < edit.segments.size() && segStart + edit.segments[seg].length() <= u)
            segStart += edit.segments[seg++].length();
        if (seg == edit.segments.size())
            break; // past the edited audio: silence
        const auto& s = edit.segments[seg];
        // A reversed segment is counted back from its end: for {0, 100} starting at 0, the stretch
        // [10, 30) is source frames 70 to 90. Order within the stretch does not affect its peak.
        const juce::int64 from = s.reversed ? s.end - (v - segStart) : s.start + (u - segStart);
        float loudest = 0.0f;
        for (int c = 0; c < take.numChannels; ++c)
        {
            const auto [lo, hi] = take.minMax (c, from, from + (v - u));
            loudest = std::max ({ loudest, std::abs (lo), std::abs (hi) });
        }
        // Rounding is monotonic, so the loudest frame stays the loudest after the gain.
        peak = std::max (peak, std::abs (loudest * gain));
    }
    return peak;
}

} // namespace spoolbox
