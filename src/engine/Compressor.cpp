#include "engine/Compressor.h"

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
    attackCoefficient = (float) std::exp (-1.0 / (std::max (attack, 0.1f) * 0.001 * sampleRate));
    releaseCoefficient = (float) std::exp (-1.0 / (std::max (release, 1.0f) * 0.001 * sampleRate));
}

float Compressor::targetReduction (float over, float slope) noexcept
{
    if (over <= -3.0f)
        return 0.0f;
    if (over >= 3.0f)
        return over * slope;
    const float x = over + 3.0f;
    return x * x * slope / 12.0f;
}

void Compressor::process (float* left, float* right, int numFrames) noexcept
{
    if (threshold > -0.05f)
    {
        envelope = 0.0f;
        publishedReduction.store (0.0f, std::memory_order_relaxed);
        return;
    }

    const float slope = 1.0f - 1.0f / std::max (ratio, 1.0f);
    const float totalMakeup = slope * -threshold * 0.5f + makeup;
    float largest = 0.0f;
    float env = envelope;

    for (int i = 0; i < numFrames; ++i)
    {
        float level = left != nullptr ? std::abs (left[i]) : 0.0f;
        if (right != nullptr)
            level = std::max (level, std::abs (right[i]));
        const float levelDb = level > 0.000001f ? 20.0f * std::log10 (level) : -120.0f;
        const float target = targetReduction (levelDb - threshold, slope);
        const float c = target > env ? attackCoefficient : releaseCoefficient;
        env = target + (env - target) * c;
        const float gain = std::pow (10.0f, (totalMakeup - env) / 20.0f);
        if (left != nullptr)
            left[i] *= gain;
        if (right != nullptr)
            right[i] *= gain;
        largest = std::max (largest, env);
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
