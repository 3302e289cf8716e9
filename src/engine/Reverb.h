#pragma once

#include "engine/Biquad.h"
#include "model/EffectSettings.h"
#include "model/TapeModel.h"

#include <array>
#include <juce_core/juce_core.h>
#include <vector>

namespace spoolbox
{

// Stereo feedback-delay-network reverb: pre-delay, four all-pass diffusers per side, eight
// modulated delay lines mixed through a Householder matrix with one-pole damping in each loop,
// band limits on the wet signal, width and an equal-power dry/wet mix. A mix of 0 switches it
// off. prepare() sizes everything for the largest settings; process() allocates nothing and
// takes no lock, and a settings change keeps the tail ringing.
class Reverb
{
public:
    void prepare (double rate);
    void setSettings (const ReverbSettings& newSettings) noexcept;
    void process (float* left, float* right, int numFrames) noexcept;
    void clear() noexcept;

    // Frames the reverb rings on after its input ends; 0 when it is off. Always finite.
    static juce::int64 tailLength (const TrackMix& m, double rate) noexcept;

    // The settings in use, as limited.
    const ReverbSettings& currentSettings() const noexcept { return settings; }
    int preDelayLength() const noexcept { return preDelaySamples; }
    float dry() const noexcept { return dryGain; }
    float wet() const noexcept { return wetGain; }

    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 8;

private:
    struct Diffuser
    {
        std::vector<float> ring;
        int index = 0;
        int length = 2;
    };

    struct Line
    {
        std::vector<float> ring;
        int writeIndex = 0;
        int length = 0;
        float lowPassState = 0.0f;
        float feedbackGain = 0.0f;
        double phase = 0.0;
        // sin and cos of 2 pi phase, turned on by one step a sample and set afresh at each wrap.
        double sine = 0.0, cosine = 1.0;
        double step = 0.0, stepSine = 0.0, stepCosine = 1.0;

        void setPhase (double newPhase) noexcept;
    };

    void derive() noexcept;

    double sampleRate = 48000.0;
    ReverbSettings settings; // limited
    bool designed = false;
    std::vector<float> preDelayLeft, preDelayRight;
    int preDelayIndex = 0;
    int preDelaySamples = 1;
    std::array<Diffuser, numDiffusers> diffusers;
    std::array<Line, numLines> lines;
    float dampingCoefficient = 0.0f;
    float modulationDepth = 0.0f;
    float lengthScale = 1.0f;
    Biquad highPassLeft, highPassRight, lowPassLeft, lowPassRight;
    float dryGain = 1.0f;
    float wetGain = 0.0f;
};

} // namespace spoolbox
