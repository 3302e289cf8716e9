#pragma once

#include "engine/Biquad.h"

#include <cstdint>
#include <vector>

namespace spoolbox
{

// The last effect of the master chain, driven by one amount (0 to 1): wow, flutter and a slow
// random drift from a short modulated delay line, a soft saturation with a tanh knee, and a
// low-shelf lift with a falling top end. The delay line is always in the path, so the output lags
// the input by delaySamples() (5 ms) even at amount 0, where the output is the input delayed and
// nothing else. process() allocates nothing and takes no lock.
class TapeCharacter
{
public:
    void prepare (double rate);
    void setAmount (float newAmount) noexcept;
    void process (float* left, float* right, int numFrames) noexcept;
    void reset() noexcept;

    float currentAmount() const noexcept { return amount; }
    int delaySamples() const noexcept { return delay; }
    // The centre delay for a rate: 5 ms, rounded to whole samples.
    static int delayFor (double rate) noexcept;
    // The saturation at an amount above 0: low-order harmonics, then a tanh knee above 1 - 0.6 x amount.
    static float saturate (float y, float amount) noexcept;

private:
    void design() noexcept;

    double sampleRate = 48000.0;
    float amount = 0.0f;
    int delay = 240;
    std::vector<float> ringLeft, ringRight;
    int writeIndex = 0;
    double wowPhase = 0.0;
    double flutterPhase = 0.0;
    float drift = 0.0f;
    float driftTarget = 0.0f;
    int driftCountdown = 0;
    std::uint32_t seed = 12345;
    Biquad lowShelfLeft, lowShelfRight, lowPassLeft, lowPassRight, highPassLeft, highPassRight;
    float designedAmount = -1.0f;
};

} // namespace spoolbox
