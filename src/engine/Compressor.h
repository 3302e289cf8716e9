#pragma once

#include "model/EffectSettings.h"

#include <atomic>

namespace spoolbox
{

// Stereo-linked feed-forward peak compressor with a 6 dB soft knee, gain smoothing in decibels
// and automatic make-up of half the reduction a full-scale signal gets, plus the user's make-up.
// A threshold of 0 dB (above -0.05) switches it off. Set it from its CompSettings before every
// block. process() allocates nothing and takes no lock; gainReduction() may be read from any
// thread.
class Compressor
{
public:
    void prepare (double rate);
    void setSettings (const CompSettings& newSettings) noexcept;
    void process (float* left, float* right, int numFrames) noexcept;
    void reset() noexcept;

    // The largest smoothed reduction (dB, 0 or positive) of the last processed block.
    float gainReduction() const noexcept { return publishedReduction.load (std::memory_order_relaxed); }

    // Reduction in dB that the static curve asks for at a level `over` dB above the threshold.
    static float targetReduction (float over, float slope) noexcept;

    float attackCoefficientValue() const noexcept { return attackCoefficient; }
    float releaseCoefficientValue() const noexcept { return releaseCoefficient; }
    float envelopeValue() const noexcept { return envelope; }

private:
    void computeCoefficients() noexcept;

    double sampleRate = 48000.0;
    float threshold = 0.0f;
    float ratio = 3.0f;
    float attack = 10.0f;
    float release = 150.0f;
    float makeup = 0.0f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float envelope = 0.0f;
    std::atomic<float> publishedReduction { 0.0f };
};

} // namespace spoolbox
