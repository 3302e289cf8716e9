/*
 * Measures integrated loudness and sample peak of audio that is rendered block by block. Samples
 * pass through two weighting filters, and their squares are averaged into 100 ms block powers;
 * integratedLoudness() then gates overlapping windows of four blocks in two passes. The meter
 * needs prepare() before reserve() or feed(), and carries filter state and a part-filled block
 * from one feed() to the next. Both measureLoudness() overloads wrap their source in a callback
 * and share the loop in measureRendered().
 */
#include "engine/Loudness.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace spoolbox
{

namespace
{
// Needs a value above zero, since the logarithm of zero is minus infinity; callers test for that
// first. A mean square of 0.01 gives -20.691.
double loudnessOf (double meanSquare)
{
    return -0.691 + 10.0 * std::log10 (meanSquare);
}
} // namespace

void LoudnessMeter::prepare (double rate)
{
    // Stage 1: the head's high shelf.
    {
        const double f0 = 1681.974450955533, g = 3.999843853973347, q = 0.7071752369554196;
        // Deriving the coefficients from the rate keeps the filter's shape the same at rates other
        // than 48000 Hz.
        const double k = std::tan (std::numbers::pi * f0 / rate);
        const double vh = std::pow (10.0, g / 20.0);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        for (auto* f : { &preFilterLeft, &preFilterRight })
        {
            f->b0 = (vh + vb * k / q + k * k) / a0;
            f->b1 = 2.0 * (k * k - vh) / a0;
            f->b2 = (vh - vb * k / q + k * k) / a0;
            f->a1 = 2.0 * (k * k - 1.0) / a0;
            f->a2 = (1.0 - k / q + k * k) / a0;
            f->reset();
        }
    }
    // Stage 2: the revised low-frequency B-curve high-pass.
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan (std::numbers::pi * f0 / rate);
        const double d = 1.0 + k / q + k * k;
        for (auto* f : { &rlbLeft, &rlbRight })
        {
            // The numerator is not divided by d. Its terms sum to zero (1 - 2 + 1), so a constant
            // offset in the signal is removed.
            f->b0 = 1.0;
            f->b1 = -2.0;
            f->b2 = 1.0;
            f->a1 = 2.0 * (k * k - 1.0) / d;
            f->a2 = (1.0 - k / q + k * k) / d;
            f->reset();
        }
    }
    // 4410 frames at 44100 Hz. The minimum of 1 keeps reserve() from dividing by zero and feed()
    // from looping without progress.
    blockLength = std::max (1, (int) std::lround (0.1 * rate));
    blockFrames = 0;
    blockSums[0] = blockSums[1] = 0.0;
    // Clears both stages in one run: 2 stages, 4 values, 2 channels. The 16 has to follow if those
    // dimensions change.
    std::fill_n (&weightingState[0][0][0], 16, 0.0);
    blockPowers.clear();
}

void LoudnessMeter::reserve (juce::int64 frames)
{
    // The extra one covers a block that is already part-filled. feed() is noexcept, so the
    // allocation is better made here, where it may throw.
    if (frames > 0)
        blockPowers.reserve (blockPowers.size() + (size_t) (frames / blockLength) + 1);
}

namespace
{
typedef double Pair __attribute__ ((vector_size (16))); // left and right side by side
typedef float FloatPair __attribute__ ((vector_size (8)));

// Narrows to float and widens again, dropping the extra precision of a double.
Pair roundedToFloat (Pair y) noexcept
{
    return __builtin_convertvector(__builtin_convertvector(y, FloatPair), Pair);
}

// Both channels of one weighting stage in direct form I: the output feeds back through one
// multiply-add only, so the stage runs at the speed of that one operation.
struct PairSection
{
    double b0, b1, b2, a1, a2;
    Pair x1, x2, y1, y2;

    // The state rows are x1, x2, y1, y2 with left and right as columns; store() has to write them
    // in the same order.
    PairSection (const Biquad& c, const double (&state)[4][2]) noexcept
        : b0 (c.b0), b1 (c.b1), b2 (c.b2), a1 (c.a1), a2 (c.a2), x1 { state[0][0], state[0][1] },
          x2 { state[1][0], state[1][1] }, y1 { state[2][0], state[2][1] }, y2 { state[3][0], state[3][1] }
    {
    }

    Pair process (Pair x) noexcept
    {
        // The parentheses matter: the terms inside do not wait for the newest output y1, which
        // enters in the last step. Regrouping would lengthen the chain between frames and could
        // change the rounding.
        const Pair y = (b0 * x + b1 * x1 + b2 * x2 - a2 * y2) - a1 * y1;
        // The older value is overwritten first; the other order would lose it.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void store (double (&state)[4][2]) const noexcept
    {
        const Pair* values[4] = { &x1, &x2, &y1, &y2 };
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 2; ++c)
                state[i][c] = (*values[i])[c];
    }
};

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
// GCC builds two versions of the function and picks one for the processor when the program is
// loaded.
__attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#endif
// Weights frames [0, count) of both channels and adds their squares to sum. The output is rounded
// to float between the stages and after them, as a chain of float filters does.
Pair weightAndSquare (PairSection& shelf, PairSection& highPass, const float* left, const float* right, int count,
                      Pair sum) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const Pair x = __builtin_convertvector((FloatPair { left[k], right[k] }), Pair);
        // Only the values passed on are rounded; each section keeps its own history in double.
        const Pair y = roundedToFloat (highPass.process (roundedToFloat (shelf.process (x))));
        sum += y * y;
    }
    return sum;
}
} // namespace

// Cuts the input at block boundaries, so the block powers do not depend on how the caller splits
// the audio. Frames of an unfinished block wait for the next call and are left out of the result
// if none comes.
void LoudnessMeter::feed (const float* left, const float* right, int numFrames) noexcept
{
    if (left == nullptr)
        return;
    // Both channels go through the weighting filters at once (the two channels of a meter
    // share their coefficients); a mono signal runs through both and counts once.
    const float* other = right != nullptr ? right : left;
    // These are working copies of the saved state, and both are stored back after the loop. The
    // left filters' coefficients serve both channels.
    PairSection shelf (preFilterLeft, weightingState[0]), highPass (rlbLeft, weightingState[1]);
    for (int i = 0; i < numFrames;)
    {
        // With 4800-frame blocks and calls of 4096, the second call runs 704 frames to close the
        // block, then 3392 into the next.
        const int run = std::min (numFrames - i, blockLength - blockFrames);
        const Pair sum =
            weightAndSquare (shelf, highPass, left + i, other + i, run, Pair { blockSums[0], blockSums[1] });
        blockSums[0] = sum[0];
        // For mono the right lane holds the same signal again, and dropping its sum keeps it from
        // counting twice, which would add 3 dB.
        blockSums[1] = right != nullptr ? sum[1] : 0.0;
        blockFrames += run;
        i += run;
        if (blockFrames == blockLength)
        {
            // The channels' powers are added, not averaged, so the same signal in both reads 3 dB
            // louder than in one.
            blockPowers.push_back ((blockSums[0] + blockSums[1]) / blockLength);
            blockFrames = 0;
            blockSums[0] = blockSums[1] = 0.0;
        }
    }
    shelf.store (weightingState[0]);
    highPass.store (weightingState[1]);
}

double LoudnessMeter::integratedLoudness() const
{
    // One window takes four blocks, so anything shorter than 400 ms has no loudness.
    const size_t count = blockPowers.size();
    if (count < 4)
        return nothingMeasured;

    // 400 ms windows ending at each block from the fourth on.
    const auto window = [this] (size_t i)
    { return (blockPowers[i - 3] + blockPowers[i - 2] + blockPowers[i - 1] + blockPowers[i]) * 0.25; };

    double sum = 0.0;
    size_t passed = 0;
    for (size_t i = 3; i < count; ++i)
    {
        const double z = window (i);
        // The test for zero comes first so that digital silence never reaches the logarithm.
        if (z > 0.0 && loudnessOf (z) > -70.0)
        {
            sum += z;
            ++passed;
        }
    }
    if (passed == 0)
        return nothingMeasured;

    // The mean is taken over powers, not decibels. Two windows at -20 and -50 average about -23,
    // so the gate is -33; the second pass drops the quiet one and the result is -20.
    const double relativeGate = loudnessOf (sum / (double) passed) - 10.0;
    sum = 0.0;
    passed = 0;
    for (size_t i = 3; i < count; ++i)
    {
        const double z = window (i);
        if (z > 0.0)
        {
            const double l = loudnessOf (z);
            if (l > -70.0 && l > relativeGate)
            {
                sum += z;
                ++passed;
            }
        }
    }
    if (passed == 0)
        return nothingMeasured;
    return loudnessOf (sum / (double) passed);
}

// Leaving early keeps the peak found so far, while the loudness stays at its "nothing measured"
// default.
LoudnessResult measureRendered (double rate, juce::int64 frames, const LoudnessRender& render,
                                const LoudnessProgress& progress, bool stereo)
{
    LoudnessResult result;
    if (frames <= 0 || ! render)
        return result;

    LoudnessMeter meter;
    meter.prepare (rate);
    meter.reserve (frames);
    std::vector<float> left ((size_t) measureBlockSize), right ((size_t) measureBlockSize);

    for (juce::int64 offset = 0; offset < frames;)
    {
        // The last block may be short: 10000 frames are rendered as 4096, 4096 and 1808.
        const int count = (int) std::min<juce::int64> (measureBlockSize, frames - offset);
        float* r = stereo ? right.data() : nullptr;
        if (! render (offset, count, left.data(), r))
            return result;
        meter.feed (left.data(), r, count);
        // The highest absolute sample is the larger of the extremes, found with vector code.
        float peak = result.peak;
        for (const float* channel : { (const float*) left.data(), (const float*) r })
            if (channel != nullptr)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (channel, count);
                // The minimum is negated so that a negative swing counts: extremes of -0.8 and 0.5
                // give 0.8.
                peak = std::max ({ peak, -range.getStart(), range.getEnd() });
            }
        result.peak = peak;
        offset += count;
        // Asked after each block, the last one included, so returning false at 1.0 still cancels
        // and leaves the loudness unset.
        if (progress && ! progress ((double) offset / (double) frames))
        {
            result.cancelled = true;
            return result;
        }
    }

    result.lufs = meter.integratedLoudness();
    return result;
}

LoudnessResult measureLoudness (const BlockSource& source, const LoudnessProgress& progress)
{
    // The negated comparison also turns away a NaN rate.
    if (! source.read || source.numChannels < 1 || source.numChannels > 2 || ! (source.sampleRate > 0.0))
        return {};
    const bool stereo = source.numChannels == 2;
    return measureRendered (
        source.sampleRate, source.length,
        [&source] (juce::int64 offset, int count, float* left, float* right)
        {
            float* channels[2] = { left, right };
            return source.read (offset, count, channels);
        },
        progress, stereo);
}

LoudnessResult measureLoudness (const TapeState& tape, MixRenderer::Scope scope, int trackId, juce::int64 start,
                                juce::int64 end, const LoudnessProgress& progress)
{
    // The take scope uses the rate of the first track's first clip, and falls back to the tape's
    // rate when there is no such take.
    double rate = tape.rate;
    if (scope == MixRenderer::take && ! tape.tracks.empty() && tape.tracks.front().firstClip.take != nullptr)
        rate = tape.tracks.front().firstClip.take->sampleRate;
    if (! std::isfinite (rate) || rate <= 0.0 || end <= start)
        return {};

    MixRenderer renderer;
    renderer.prepare (rate, measureBlockSize);

    juce::int64 latency = 0;
    if (scope == MixRenderer::mix)
    {
        // Runs the renderer over its own delay and discards the output. With a latency of 512,
        // frames from start to start + 512 go here and the measurement continues at start + 512
        // without a jump.
        latency = renderer.latency();
        std::vector<float> left ((size_t) measureBlockSize), right ((size_t) measureBlockSize);
        for (juce::int64 done = 0; done < latency;)
        {
            const int count = (int) std::min<juce::int64> (measureBlockSize, latency - done);
            renderer.render (tape, scope, trackId, start + done, count, left.data(), right.data());
            done += count;
        }
    }

    return measureRendered (
        rate, end - start,
        [&] (juce::int64 offset, int count, float* left, float* right)
        {
            // Adding the latency makes the first measured frame the one that belongs to start; in
            // the other scopes it is zero.
            renderer.render (tape, scope, trackId, start + latency + offset, count, left, right);
            return true;
        },
        progress);
}

} // namespace spoolbox
