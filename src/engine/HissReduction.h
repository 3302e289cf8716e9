#pragma once

#include "engine/CleanUp.h"

#include <array>
#include <juce_dsp/juce_dsp.h>
#include <vector>

namespace spoolbox
{

// The 2048-point analyser shared by learning the hiss and taking it out.
struct HissProfile
{
    static constexpr int size = 2048;
    static constexpr int bins = 1025;

    HissProfile();
    // Magnitudes of bins 0..1024 of one frame, windowed.
    void magnitudes (const float* frame, float* out);

    juce::dsp::FFT fft { 11 };
    std::array<float, size> window {};
    std::array<float, size * 2> work {};
    float inverseCorrection = 1.0f;
};

struct LearnedHiss
{
    std::vector<std::vector<float>> profiles; // one of 1025 bins per channel; empty = nothing learned
    float levelDb = -200.0f;
    bool cancelled = false; // the progress callback asked to stop
};

// Learns the hiss spectrum from the highlighted stretch or the quietest parts of the take.
// Progress runs from 0 to 0.02 of the whole clean-up; returning false stops the learning.
LearnedHiss learnHiss (const Take& take, const CleanUpSettings& settings, double humFrequency, CleanUpReport& report,
                       const CleanUpProgress& progress = {});

// Writes the de-hissed input into output (n samples) by spectral subtraction with a floor gain.
void reduceHiss (const float* input, float* output, int n, const std::vector<float>& profile, float floorGain,
                 HissProfile& analyser);

} // namespace spoolbox
