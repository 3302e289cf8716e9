/*
 * Turns the louder channel's level into a gain and applies it to both channels in place. process()
 * takes the block in chunks of three passes: level to wanted reduction, smoothing into the
 * envelope, and reduction to gain. The envelope carries over from block to block. The coefficients
 * follow from the sample rate and the settings, so both prepare() and setSettings() compute them.
 */
#include "engine/Compressor.h"

#include "engine/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace spoolbox
{

void Compressor::prepare (double rate)
{
    sampleRate = rate;
    computeCoefficients();
    reset();
}

void Compressor::setSettings (const CompSettings& s) noexcept
{
    // A coefficient still at 0 means none was computed yet, so settings equal to the defaults are
    // not skipped the first time.
    if (s.threshold == threshold && s.ratio == ratio && s.attack == attack && s.release == release &&
        s.makeup == makeup && attackCoefficient != 0.0f)
        return;
    threshold = s.threshold;
    ratio = s.ratio;
    attack = s.attack;
    release = s.release;
    makeup = s.makeup;
    computeCoefficients();
}

void Compressor::computeCoefficients() noexcept
{
    // The envelope keeps this share of its distance to the target per sample: 10 ms at 48000 Hz is
    // 480 samples, giving exp(-1/480), about 0.998. The lower limits prevent a division by zero.
    attackCoefficient = (float) std::exp (-1.0 / (std::max (attack, 0.1f) * 0.001 * sampleRate));
    releaseCoefficient = (float) std::exp (-1.0 / (std::max (release, 1.0f) * 0.001 * sampleRate));
}

float Compressor::targetReduction (float over, float slope) noexcept
{
    if (over <= -3.0f)
        return 0.0f;
    if (over >= 3.0f)
        return over * slope;
    // The knee meets both straight parts: x = 0 gives 0, and x = 6 gives 36 / 12 = 3 times slope,
    // as over * slope does at 3.
    const float x = over + 3.0f;
    return x * x * slope / 12.0f;
}

namespace
{
constexpr int chunk = 256;

// The reduction the static curve asks for at each of the levels, in place: the level in dB
// (silence and anything below -120 dB count as -120), then the curve with its knee, as
// targetReduction() computes it, without branches.
SPOOLBOX_VECTOR_CLONES void levelsToTargets (float* values, int count, float threshold, float slope) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float level = values[i];
        const float logLevel = vectormath::log10LikeLibrary (std::max (level, 0.000001f));
        const float levelDb = level > 0.000001f ? 20.0f * logLevel : -120.0f;
        const float over = levelDb - threshold;
        const float x = over + 3.0f;
        const float knee = x * x * slope / 12.0f;
        values[i] = over <= -3.0f ? 0.0f : (over >= 3.0f ? over * slope : knee);
    }
}

// The gains for the smoothed reductions, in place.
SPOOLBOX_VECTOR_CLONES void reductionsToGains (float* values, int count, float totalMakeup) noexcept
{
    for (int i = 0; i < count; ++i)
        values[i] = (float) vectormath::exp10 ((double) ((totalMakeup - values[i]) / 20.0f));
}
} // namespace

void Compressor::process (float* left, float* right, int numFrames) noexcept
{
    // Switched off, the audio passes without make-up as well, and the envelope starts from 0 when
    // it comes back on.
    if (threshold > -0.05f)
    {
        envelope = 0.0f;
        publishedReduction.store (0.0f, std::memory_order_relaxed);
        return;
    }

    const float slope = 1.0f - 1.0f / std::max (ratio, 1.0f);
    // With threshold -24 and ratio 3, slope is 2/3: the curve takes 16 dB off a full-scale signal,
    // and half of that, 8 dB, is added back.
    const float totalMakeup = slope * -threshold * 0.5f + makeup;
    float largest = 0.0f;
    float env = envelope;
    float values[chunk];

    for (int done = 0; done < numFrames; done += chunk)
    {
        const int n = std::min (chunk, numFrames - done);
        float* l = left != nullptr ? left + done : nullptr;
        float* r = right != nullptr ? right + done : nullptr;

        // Linked detection: the louder channel of each frame.
        if (l != nullptr && r != nullptr)
            for (int i = 0; i < n; ++i)
                values[i] = std::max (std::abs (l[i]), std::abs (r[i]));
        else if (const float* one = l != nullptr ? l : r)
            for (int i = 0; i < n; ++i)
                values[i] = std::abs (one[i]);
        else
            std::fill_n (values, n, 0.0f);

        levelsToTargets (values, n, threshold, slope);
        // This pass stays apart from the vector loops since each value needs the one before; env
        // runs on over chunk borders.
        for (int i = 0; i < n; ++i)
        {
            const float target = values[i];
            const float c = target > env ? attackCoefficient : releaseCoefficient;
            env = target + (env - target) * c;
            values[i] = env;
            largest = std::max (largest, env);
        }
        reductionsToGains (values, n, totalMakeup);

        if (l != nullptr)
            for (int i = 0; i < n; ++i)
                l[i] *= values[i];
        if (r != nullptr)
            for (int i = 0; i < n; ++i)
                r[i] *= values[i];
    }

    envelope = env;
    publishedReduction.store (largest, std::memory_order_relaxed);
}

void Compressor::reset() noexcept
{
    envelope = 0.0f;
    publishedReduction.store (0.0f, std::memory_order_relaxed);
}

} // namespace spoolbox
