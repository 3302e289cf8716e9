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

    // The delay lines, one entry of each array a line, so that a sample's work on all eight
    // runs side by side. Their rings lie one after the other in lineStore.
    struct Lines
    {
        int offset[numLines] {};
        int size[numLines] {};
        int writeIndex[numLines] {};
        int length[numLines] {};
        double delay[numLines] {}; // length x lengthScale
        float lowPassState[numLines] {};
        float feedbackGain[numLines] {};
        double phase[numLines] {};
        // sin and cos of 2 pi phase, turned on by one step a sample and set afresh at each wrap.
        double sine[numLines] {}, cosine[numLines] {};
        double step[numLines] {}, stepSine[numLines] {}, stepCosine[numLines] {};

        void setPhase (int line, double newPhase) noexcept;
    };

    static constexpr int chunk = 256;

    void derive() noexcept;
    static void diffuse (Diffuser& d, float* x, int count) noexcept;
    // The lines' part of `count` frames: their reads, the feedback and the wet sums.
    static void runLines (Lines& state, float* store, float depth, float damping, const float* diffusedLeft,
                          const float* diffusedRight, float* wetLeft, float* wetRight, int count) noexcept;

    double sampleRate = 48000.0;
    ReverbSettings settings; // limited
    bool designed = false;
    std::vector<float> preDelayLeft, preDelayRight;
    int preDelayIndex = 0;
    int preDelaySamples = 1;
    std::array<Diffuser, numDiffusers> diffusers;
    Lines lines;
    std::vector<float> lineStore;
    float dampingCoefficient = 0.0f;
    float modulationDepth = 0.0f;
    float lengthScale = 1.0f;
    Biquad highPassLeft, highPassRight, lowPassLeft, lowPassRight;
    float dryGain = 1.0f;
    float wetGain = 0.0f;
};

} // namespace spoolbox
