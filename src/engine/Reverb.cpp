/*
 * Adds a stereo reverb in place: the input passes a pre-delay, four all-passes per side and eight
 * modulated delay lines that feed each other, then a high-pass and a low-pass, and is mixed with
 * the dry signal. prepare sizes the rings for a rate and must run before process, which does
 * nothing while they are empty. derive turns the settings into gains and delays without touching
 * the rings, so a change of settings keeps the sounding tail. Indices and filter states carry over
 * between chunks, so the chunk size leaves no seams.
 */
#include "engine/Reverb.h"

#include "engine/BiquadPair.h"
#include "engine/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace spoolbox
{

namespace
{
constexpr double diffuserMs[4] = { 4.77, 7.31, 10.93, 15.17 };
// The right side's all-passes are 7% longer, 5.10 ms against 4.77 ms for the first, so the echoes
// of the two sides do not coincide.
constexpr double rightDiffuserStretch = 1.07;
constexpr double lineMs[Reverb::numLines] = { 29.7, 37.1, 41.1, 43.7, 53.3, 61.9, 71.3, 79.9 };
constexpr double lineStretch = 2.2;
constexpr float diffusion = 0.62f;
} // namespace

// The phase is in cycles, from 0 up to 1. Sine and cosine are computed afresh here, while runLines
// only rotates them.
void Reverb::Lines::setPhase (int line, double newPhase) noexcept
{
    const auto i = (size_t) line;
    phase[i] = newPhase;
    sine[i] = std::sin (2.0 * std::numbers::pi * newPhase);
    cosine[i] = std::cos (2.0 * std::numbers::pi * newPhase);
}

juce::int64 Reverb::tailLength (const TrackMix& m, double rate) noexcept
{
    return m.reverbTail (rate);
}

void Reverb::prepare (double rate)
{
    sampleRate = rate;

    const auto ms = [rate] (double v) { return (int) (v * 0.001 * rate); };
    // process wraps its read index once, so the pre-delay must not be longer than this ring.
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

    int stored = 0;
    for (size_t i = 0; i < numLines; ++i)
    {
        auto& l = lines;
        l.length[i] = std::max (1, ms (lineMs[i] * lineStretch)); // at least one sample, so every loop loses
        l.size[i] = (int) (0.004 * rate) + l.length[i] + 8;
        l.offset[i] = stored;
        stored += l.size[i];
        l.step[i] = (1.0 + 0.13 * (double) i) * (0.528 / rate);
        l.stepSine[i] = std::sin (2.0 * std::numbers::pi * l.step[i]);
        l.stepCosine[i] = std::cos (2.0 * std::numbers::pi * l.step[i]);
        l.setPhase ((int) i, (double) i * 0.125);
    }
    lineStore.assign ((size_t) stored, 0.0f);

    designed = false;
    derive();
    clear();
}

void Reverb::setSettings (const ReverbSettings& newSettings) noexcept
{
    const auto l = newSettings.limited();
    // Compared after limiting, so values that limit to the current settings cost nothing. designed
    // lets the first call through even if it equals the defaults.
    if (designed && l == settings)
        return;
    settings = l;
    derive();
}

void Reverb::derive() noexcept
{
    const auto& s = settings;
    // Size 0 gives a quarter of the full line length, size 1 all of it.
    lengthScale = s.size * 0.75f + 0.25f;
    preDelaySamples = std::max (1, (int) (s.preDelay * 0.001 * sampleRate));
    for (size_t i = 0; i < numLines; ++i)
    {
        // The loss per pass that brings a line down by 60 dB in the decay time, whatever its
        // length. A delay of 0.1 s with a decay of 2 s gives 10^-0.15, about 0.708, and 20 passes
        // make 0.001.
        lines.feedbackGain[i] = (float) std::pow (10.0, -3.0 * lines.length[i] * lengthScale / (s.decay * sampleRate));
        lines.delay[i] = (double) lines.length[i] * lengthScale;
    }
    // The weight of the old value in each line's one-pole low-pass. Its cutoff falls from 15500 Hz
    // without damping to 1500 Hz at full damping.
    dampingCoefficient =
        (float) std::exp (-2.0 * std::numbers::pi * ((1.0 - s.damping) * 14000.0 + 1500.0) / sampleRate);
    modulationDepth = (float) ((lengthScale * 0.4 + 0.6) * 0.0012 * sampleRate);
    highPassLeft.highPass (sampleRate, s.lowCut, 0.7071);
    highPassRight.highPass (sampleRate, s.lowCut, 0.7071);
    lowPassLeft.lowPass (sampleRate, s.highCut, 0.7071);
    lowPassRight.lowPass (sampleRate, s.highCut, 0.7071);
    // cos (mix x pi / 2), written so that a full mix has no dry signal at all.
    dryGain = (float) std::sin ((1.0 - s.mix) * std::numbers::pi / 2.0);
    // At a mix of 0.5 the dry gain is about 0.707 and the wet gain about 0.389.
    wetGain = (float) (std::sin (s.mix * std::numbers::pi / 2.0) * 0.55);
    designed = true;
}

// Silences the tail but leaves the settings and the modulation phases as they are.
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
    std::fill (lineStore.begin(), lineStore.end(), 0.0f);
    std::fill (std::begin (lines.writeIndex), std::end (lines.writeIndex), 0);
    std::fill (std::begin (lines.lowPassState), std::end (lines.lowPassState), 0.0f);
    highPassLeft.reset();
    highPassRight.reset();
    lowPassLeft.reset();
    lowPassRight.reset();
}

void Reverb::diffuse (Diffuser& d, float* x, int count) noexcept
{
    // Each frame reads and then rewrites one place of the ring, and comes back to it only a
    // whole ring later: a stretch up to the ring's end has no frame depending on another.
    float* const ring = d.ring.data();
    for (int done = 0; done < count;)
    {
        const int run = std::min (count - done, d.length - d.index);
        float* const r = ring + d.index;
        float* const v = x + done;
        for (int n = 0; n < run; ++n)
        {
            // An all-pass: it smears the sound in time and keeps the level of each frequency. An
            // impulse of 1 comes out as -0.62 at once and leaves 0.6156 in the ring for one length
            // later. The ring needs the input, so v[n] is overwritten last.
            const float out = r[n] - diffusion * v[n];
            r[n] = v[n] + diffusion * out;
            v[n] = out;
        }
        d.index += run;
        if (d.index == d.length)
            d.index = 0;
        done += run;
    }
}

SPOOLBOX_VECTOR_CLONES void Reverb::runLines (Lines& state, float* store, float depth, float damping,
                                              const float* diffusedLeft, const float* diffusedRight, float* wetLeft,
                                              float* wetRight, int count) noexcept
{
    Lines l = state; // kept apart from the rings, which the compiler could not tell from it
    for (int n = 0; n < count; ++n)
    {
        // The modulation.
        bool wrapped = false;
        for (size_t i = 0; i < numLines; ++i)
        {
            l.phase[i] += l.step[i];
            wrapped |= l.phase[i] >= 1.0;
        }
        // Both formulas need the old sine and cosine, so the results wait here until the pair is
        // complete. This turns the pair by one step without calling sin or cos per sample.
        double sine[numLines], cosine[numLines];
        for (size_t i = 0; i < numLines; ++i)
        {
            sine[i] = l.sine[i] * l.stepCosine[i] + l.cosine[i] * l.stepSine[i];
            cosine[i] = l.cosine[i] * l.stepCosine[i] - l.sine[i] * l.stepSine[i];
        }
        for (size_t i = 0; i < numLines; ++i)
        {
            l.sine[i] = sine[i];
            l.cosine[i] = cosine[i];
        }
        // Once per cycle the pair is set exactly again, which stops the rounding errors of the
        // rotation from building up.
        if (wrapped)
            for (size_t i = 0; i < numLines; ++i)
                if (l.phase[i] >= 1.0)
                    l.setPhase ((int) i, l.phase[i] - 1.0);

        // Read the lines. A delay is always shorter than its ring, so one wrap each way does.
        float o[numLines];
        for (size_t i = 0; i < numLines; ++i)
        {
            const int size = l.size[i];
            double position = l.writeIndex[i] - (l.sine[i] * depth + l.delay[i]);
            position = position < 0.0 ? position + size : position;
            int k = (int) position;
            const float t = (float) (position - k);
            // A tiny negative position can round to exactly size when size is added, and that
            // would read past the line's ring.
            k = k >= size ? k - size : k;
            const int next = k + 1 == size ? 0 : k + 1;
            const float a = store[l.offset[i] + k];
            const float b = store[l.offset[i] + next];
            // Reads between samples, since the delay is fractional and moving: position 10.25
            // takes three quarters of place 10 and one quarter of place 11. Whole steps would
            // click.
            o[i] = a + (b - a) * t;
        }
        float sum = 0.0f;
        for (size_t i = 0; i < numLines; ++i)
            sum += o[i];

        // Householder feedback with damping.
        const float f = -0.25f * sum;
        const float inLeft = 0.5f * diffusedLeft[n];
        const float inRight = 0.5f * diffusedRight[n];
        for (size_t i = 0; i < numLines; ++i)
        {
            // Even lines take the left input and odd lines the right; the sides mix through f.
            float v = (o[i] + f) * l.feedbackGain[i] + ((i & 1) == 0 ? inLeft : inRight);
            v = v + (l.lowPassState[i] - v) * damping;
            l.lowPassState[i] = v;
            store[l.offset[i] + l.writeIndex[i]] = v;
            l.writeIndex[i] = l.writeIndex[i] + 1 == l.size[i] ? 0 : l.writeIndex[i] + 1;
        }

        wetLeft[n] = o[0] + o[2] + o[4] + o[6];
        wetRight[n] = o[1] + o[3] + o[5] + o[7];
    }
    // Hands phases, filter states and write positions to the next chunk; without this each chunk
    // would start over.
    state = l;
}

namespace
{
SPOOLBOX_VECTOR_CLONES void filterWet (BiquadPair* sections, float* left, float* right, int count) noexcept
{
    runBiquadPairs<2> (sections, left, right, count);
}
} // namespace

void Reverb::process (float* left, float* right, int numFrames) noexcept
{
    // While the reverb is off the rings are left untouched, so an old tail stays in them until
    // clear.
    if (! settings.on() || preDelayLeft.empty() || left == nullptr)
        return;

    const int preRing = (int) preDelayLeft.size();
    // At width 1 mid plus side gives back the left wet signal exactly; at width 0 both outputs get
    // the mid.
    const float side = settings.width * 0.5f;
    float dl[chunk], dr[chunk], wetLeft[chunk], wetRight[chunk];

    for (int done = 0; done < numFrames; done += chunk)
    {
        const int h = std::min (chunk, numFrames - done);
        float* const inLeft = left + done;
        // In mono both sides of the network are fed from the one channel.
        float* const inRight = right != nullptr ? right + done : inLeft;

        // Pre-delay.
        for (int n = 0; n < h; ++n)
        {
            preDelayLeft[(size_t) preDelayIndex] = inLeft[n];
            preDelayRight[(size_t) preDelayIndex] = inRight[n];
            // Written before it is read; with a delay of at least one sample, this reads an
            // earlier frame.
            int readIndex = preDelayIndex - preDelaySamples;
            if (readIndex < 0)
                readIndex += preRing;
            dl[n] = preDelayLeft[(size_t) readIndex];
            dr[n] = preDelayRight[(size_t) readIndex];
            if (++preDelayIndex == preRing)
                preDelayIndex = 0;
        }

        // Diffusion: four all-passes in a row on each side.
        for (size_t i = 0; i < numDiffusers; ++i)
            diffuse (diffusers[i], i < 4 ? dl : dr, h);

        runLines (lines, lineStore.data(), modulationDepth, dampingCoefficient, dl, dr, wetLeft, wetRight, h);

        BiquadPair wet[2] = { BiquadPair::of (highPassLeft, highPassRight),
                              BiquadPair::of (lowPassLeft, lowPassRight) };
        filterWet (wet, wetLeft, wetRight, h);
        // The pairs work on their own state, so it has to return to the four filters for the next
        // chunk.
        wet[0].storeState (highPassLeft, highPassRight);
        wet[1].storeState (lowPassLeft, lowPassRight);

        for (int n = 0; n < h; ++n)
        {
            // Both inputs are read before either is written, because in mono inRight is the same
            // buffer as inLeft.
            const float l = inLeft[n];
            const float r = inRight[n];
            const float mid = (wetLeft[n] + wetRight[n]) * 0.5f;
            const float sideValue = (wetLeft[n] - wetRight[n]) * side;
            inLeft[n] = (mid + sideValue) * wetGain + l * dryGain;
            if (right != nullptr)
                inRight[n] = (mid - sideValue) * wetGain + r * dryGain;
        }
    }
}

} // namespace spoolbox
