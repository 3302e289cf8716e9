#include "engine/Reverb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace spoolbox
{

namespace
{
constexpr double diffuserMs[4] = { 4.77, 7.31, 10.93, 15.17 };
constexpr double rightDiffuserStretch = 1.07;
constexpr double lineMs[Reverb::numLines] = { 29.7, 37.1, 41.1, 43.7, 53.3, 61.9, 71.3, 79.9 };
constexpr double lineStretch = 2.2;
constexpr float diffusion = 0.62f;
} // namespace

void Reverb::Line::setPhase (double newPhase) noexcept
{
    phase = newPhase;
    sine = std::sin (2.0 * std::numbers::pi * phase);
    cosine = std::cos (2.0 * std::numbers::pi * phase);
}

juce::int64 Reverb::tailLength (const TrackMix& m, double rate) noexcept
{
    return m.reverbTail (rate);
}

void Reverb::prepare (double rate)
{
    sampleRate = rate;

    const auto ms = [rate] (double v) { return (int) (v * 0.001 * rate); };
    const size_t preDelayRing = (size_t) (0.21 * rate) + 8;
    preDelayLeft.assign (preDelayRing, 0.0f);
    preDelayRight.assign (preDelayRing, 0.0f);

    for (int i = 0; i < numDiffusers; ++i)
    {
        auto& d = diffusers[(size_t) i];
        const double base = diffuserMs[i % 4] * (i < 4 ? 1.0 : rightDiffuserStretch);
        d.length = std::max (2, ms (base));
        d.ring.assign ((size_t) d.length, 0.0f);
    }

    for (int i = 0; i < numLines; ++i)
    {
        auto& l = lines[(size_t) i];
        l.length = std::max (1, ms (lineMs[i] * lineStretch)); // at least one sample, so every loop loses
        l.ring.assign ((size_t) ((int) (0.004 * rate) + l.length + 8), 0.0f);
        l.step = (1.0 + 0.13 * i) * (0.528 / rate);
        l.stepSine = std::sin (2.0 * std::numbers::pi * l.step);
        l.stepCosine = std::cos (2.0 * std::numbers::pi * l.step);
        l.setPhase (i * 0.125);
    }

    designed = false;
    derive();
    clear();
}

void Reverb::setSettings (const ReverbSettings& newSettings) noexcept
{
    const auto l = newSettings.limited();
    if (designed && l == settings)
        return;
    settings = l;
    derive();
}

void Reverb::derive() noexcept
{
    const auto& s = settings;
    lengthScale = s.size * 0.75f + 0.25f;
    preDelaySamples = std::max (1, (int) (s.preDelay * 0.001 * sampleRate));
    for (auto& l : lines)
        l.feedbackGain = (float) std::pow (10.0, -3.0 * l.length * lengthScale / (s.decay * sampleRate));
    dampingCoefficient =
        (float) std::exp (-2.0 * std::numbers::pi * ((1.0 - s.damping) * 14000.0 + 1500.0) / sampleRate);
    modulationDepth = (float) ((lengthScale * 0.4 + 0.6) * 0.0012 * sampleRate);
    highPassLeft.highPass (sampleRate, s.lowCut, 0.7071);
    highPassRight.highPass (sampleRate, s.lowCut, 0.7071);
    lowPassLeft.lowPass (sampleRate, s.highCut, 0.7071);
    lowPassRight.lowPass (sampleRate, s.highCut, 0.7071);
    // cos (mix x pi / 2), written so that a full mix has no dry signal at all.
    dryGain = (float) std::sin ((1.0 - s.mix) * std::numbers::pi / 2.0);
    wetGain = (float) (std::sin (s.mix * std::numbers::pi / 2.0) * 0.55);
    designed = true;
}

void Reverb::clear() noexcept
{
    std::fill (preDelayLeft.begin(), preDelayLeft.end(), 0.0f);
    std::fill (preDelayRight.begin(), preDelayRight.end(), 0.0f);
    preDelayIndex = 0;
    for (auto& d : diffusers)
    {
        std::fill (d.ring.begin(), d.ring.end(), 0.0f);
        d.index = 0;
    }
    for (auto& l : lines)
    {
        std::fill (l.ring.begin(), l.ring.end(), 0.0f);
        l.writeIndex = 0;
        l.lowPassState = 0.0f;
    }
    highPassLeft.reset();
    highPassRight.reset();
    lowPassLeft.reset();
    lowPassRight.reset();
}

void Reverb::process (float* left, float* right, int numFrames) noexcept
{
    if (! settings.on() || preDelayLeft.empty() || left == nullptr)
        return;

    const int preRing = (int) preDelayLeft.size();
    const float side = settings.width * 0.5f;
    const float depth = modulationDepth;

    for (int n = 0; n < numFrames; ++n)
    {
        const float l = left[n];
        const float r = right != nullptr ? right[n] : l;

        // Pre-delay.
        preDelayLeft[(size_t) preDelayIndex] = l;
        preDelayRight[(size_t) preDelayIndex] = r;
        int readIndex = preDelayIndex - preDelaySamples;
        if (readIndex < 0)
            readIndex += preRing;
        float dl = preDelayLeft[(size_t) readIndex];
        float dr = preDelayRight[(size_t) readIndex];
        if (++preDelayIndex == preRing)
            preDelayIndex = 0;

        // Diffusion.
        for (int i = 0; i < numDiffusers; ++i)
        {
            auto& d = diffusers[(size_t) i];
            float& x = i < 4 ? dl : dr;
            const float delayed = d.ring[(size_t) d.index];
            const float out = delayed - diffusion * x;
            d.ring[(size_t) d.index] = x + diffusion * out;
            if (++d.index == d.length)
                d.index = 0;
            x = out;
        }

        // Read the lines.
        float o[numLines];
        float sum = 0.0f;
        for (int i = 0; i < numLines; ++i)
        {
            auto& line = lines[(size_t) i];
            line.phase += line.step;
            if (line.phase >= 1.0)
            {
                line.setPhase (line.phase - 1.0);
            }
            else
            {
                const double s = line.sine * line.stepCosine + line.cosine * line.stepSine;
                line.cosine = line.cosine * line.stepCosine - line.sine * line.stepSine;
                line.sine = s;
            }
            const int ringSize = (int) line.ring.size();
            double position = line.writeIndex - (line.sine * depth + (double) line.length * lengthScale);
            while (position < 0.0)
                position += ringSize;
            int k = (int) position;
            const float t = (float) (position - k);
            while (k >= ringSize)
                k -= ringSize;
            const int next = k + 1 == ringSize ? 0 : k + 1;
            const float a = line.ring[(size_t) k];
            const float b = line.ring[(size_t) next];
            o[i] = a + (b - a) * t;
            sum += o[i];
        }

        // Householder feedback with damping.
        const float f = -0.25f * sum;
        const float inLeft = 0.5f * dl;
        const float inRight = 0.5f * dr;
        for (int i = 0; i < numLines; ++i)
        {
            auto& line = lines[(size_t) i];
            float v = (o[i] + f) * line.feedbackGain + ((i & 1) == 0 ? inLeft : inRight);
            v = v + (line.lowPassState - v) * dampingCoefficient;
            line.lowPassState = v;
            line.ring[(size_t) line.writeIndex] = v;
            if (++line.writeIndex == (int) line.ring.size())
                line.writeIndex = 0;
        }

        float wetLeft = o[0] + o[2] + o[4] + o[6];
        float wetRight = o[1] + o[3] + o[5] + o[7];
        wetLeft = lowPassLeft.processSample (highPassLeft.processSample (wetLeft));
        wetRight = lowPassRight.processSample (highPassRight.processSample (wetRight));

        const float mid = (wetLeft + wetRight) * 0.5f;
        const float sideValue = (wetLeft - wetRight) * side;
        left[n] = (mid + sideValue) * wetGain + l * dryGain;
        if (right != nullptr)
            right[n] = (mid - sideValue) * wetGain + r * dryGain;
    }
}

} // namespace spoolbox
