#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace spoolbox
{

// The framework's windowed-sinc interpolator (200 taps, latency 100 input samples), evaluated
// from a polyphase table of its own kernel: its weights are linear in the sub-sample offset
// between the kernel's 100 table phases, so each output sample is one dot product over the
// history with the two neighbouring phases, blended. Same calls, same state rules and the same
// results to float rounding as juce::WindowedSincInterpolator; allocates nothing.
class SincResampler
{
public:
    static constexpr int taps = 200;
    static constexpr int phases = 100;

    SincResampler() noexcept; // builds the shared table on first use
    void reset() noexcept;

    // Makes count output samples at speedRatio input samples each, reading at most available
    // input samples and zeros after them; returns the input samples used.
    int process (double speedRatio, const float* input, float* output, int count, int available) noexcept;

private:
    static constexpr int historySize = taps + 512;

    void push (float value) noexcept
    {
        if (end == historySize)
        {
            std::copy (history + end - taps, history + end, history);
            end = taps;
        }
        history[end++] = value;
    }

    float history[historySize];
    int end = taps; // the newest taps samples end here, the oldest first
    double subSamplePos = 1.0;
};

} // namespace spoolbox
