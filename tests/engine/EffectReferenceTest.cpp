// The compressor, the EQ and the reverb against plain one-sample-at-a-time versions of the same
// designs: their vector code must give the same audio within -120 dB of its level.

#include "EffectsTestUtil.h"
#include "engine/Compressor.h"
#include "engine/Equalizer.h"
#include "engine/Reverb.h"

#include <gtest/gtest.h>
#include <numbers>

namespace spoolbox
{
namespace
{
using namespace spoolbox::testing;

// The largest difference of two signals over the largest magnitude of the expected one, in dB.
double differenceDb (const std::vector<float>& actual, const std::vector<float>& expected)
{
    // Both figures are linear, and the result is their ratio in dB, so -120 dB allows an error of
    // one millionth of the expected peak: 5e-7 when the peak is 0.5. Both signals must have the
    // same length, as the loop runs over the expected one.
    double worst = 0.0, peak = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        worst = std::max (worst, std::abs ((double) actual[i] - (double) expected[i]));
        peak = std::max (peak, std::abs ((double) expected[i]));
    }
    // Identical signals have no logarithm to take, so they get a figure far below any limit used
    // here. This also covers two silent signals, where the ratio would be 0 / 0.
    return worst == 0.0 ? -400.0 : toDb (worst / peak);
}

// One envelope, in dB of gain reduction, serves both channels and carries over from one process
// call to the next. That lets the reference be fed the same uneven blocks as the real compressor.
struct ReferenceCompressor
{
    CompSettings s;
    double rate;
    float env = 0.0f;

    void process (float* left, float* right, int n)
    {
        // Off means that the audio is not touched and the envelope is forgotten, so switching on
        // again starts from no reduction.
        if (s.threshold > -0.05f)
        {
            env = 0.0f;
            return;
        }
        // One-pole coefficients: the distance to the target shrinks to 1/e in the given time. 10
        // ms at 44100 Hz is 441 samples, giving exp (-1/441), about 0.9977. The lower limits keep
        // a time of zero from dividing by zero.
        const float attack = (float) std::exp (-1.0 / (std::max (s.attack, 0.1f) * 0.001 * rate));
        const float release = (float) std::exp (-1.0 / (std::max (s.release, 1.0f) * 0.001 * rate));
        const float slope = 1.0f - 1.0f / std::max (s.ratio, 1.0f);
        // Half the reduction that the straight curve would give a full-scale signal is added back.
        // Threshold -18 dB with ratio 3 has slope 2/3, so 18 * 2/3 * 0.5 = 6 dB, plus the user's
        // own make-up.
        const float makeup = slope * -s.threshold * 0.5f + s.makeup;
        for (int i = 0; i < n; ++i)
        {
            float level = left != nullptr ? std::abs (left[i]) : 0.0f;
            if (right != nullptr)
                level = std::max (level, std::abs (right[i]));
            // The floor keeps log10 away from zero and meets the other branch at 0.000001, which
            // is -120 dB.
            const float levelDb = level > 0.000001f ? 20.0f * std::log10 (level) : -120.0f;
            // The static curve is shared with the real compressor, so this comparison is about
            // level detection, envelope and gain. The shape of the curve has its own test in
            // CompressorTest.cpp.
            const float target = Compressor::targetReduction (levelDb - s.threshold, slope);
            // A target above the envelope means more reduction is wanted, which is the attack;
            // otherwise the release runs. The gain below uses the envelope after this update.
            env = target + (env - target) * (target > env ? attack : release);
            const float gain = std::pow (10.0f, (makeup - env) / 20.0f);
            if (left != nullptr)
                left[i] *= gain;
            if (right != nullptr)
                right[i] *= gain;
        }
    }
};

// Noise with a level that swells and falls over a few hundred milliseconds, through silence.
std::vector<float> swellingNoise (int frames, std::uint32_t seed)
{
    auto v = noise (frames, seed);
    for (int i = 0; i < frames; ++i)
    {
        // One period is 19000 frames: 9500 of swell, then 9500 of exact silence. The silence
        // exercises releases and decaying tails, not just steady signals.
        const double swell = std::sin (2.0 * std::numbers::pi * i / 19000.0);
        v[(size_t) i] *= (float) (swell > 0.0 ? swell * swell : 0.0);
    }
    return v;
}

TEST (EffectReference, CompressorMatchesThePlainLoop)
{
    // The second case sits at the shortest attack and release. In the last, silence at -120 dB is
    // still 5 dB over the threshold, so the reduction never heads for zero: it tends to 5 * 0.5 =
    // 2.5 dB.
    const CompSettings settings[] = {
        { -18.0f, 3.0f, 10.0f, 150.0f, 0.0f },
        { -40.0f, 20.0f, 0.1f, 1.0f, 6.0f },
        { -6.0f, 1.5f, 50.0f, 800.0f, -3.0f },
        { -125.0f, 2.0f, 1.0f, 20.0f, 0.0f },
    };
    for (const bool stereo : { true, false })
        for (const auto& s : settings)
        {
            SCOPED_TRACE (::testing::Message() << "threshold " << s.threshold << (stereo ? ", stereo" : ", mono"));
            Compressor c;
            c.prepare (44100.0);
            ReferenceCompressor reference { s, 44100.0 };
            // Different seeds make the louder channel change from sample to sample, so the linked
            // detection matters.
            auto left = swellingNoise (40000, 3), right = swellingNoise (40000, 4);
            auto expectedLeft = left, expectedRight = right;
            forEachBlock (40000,
                          [&] (int at, int count)
                          {
                              // Setting the same values before every block must not disturb the
                              // envelope, or the two would drift apart.
                              c.setSettings (s);
                              c.process (left.data() + at, stereo ? right.data() + at : nullptr, count);
                              reference.process (expectedLeft.data() + at, stereo ? expectedRight.data() + at : nullptr,
                                                 count);
                          });
            EXPECT_LT (differenceDb (left, expectedLeft), -120.0);
            if (stereo)
            {
                EXPECT_LT (differenceDb (right, expectedRight), -120.0);
            }
            // Compares the state itself, in dB, so that the next block would also start from the
            // same place.
            EXPECT_NEAR (c.envelopeValue(), reference.env, 1e-4f);
        }
}

TEST (EffectReference, EqualizerMatchesAChainOfSections)
{
    EqSettings lowOnly;
    lowOnly.low = 6.0f;
    EqSettings everything;
    everything.low = -4.0f;
    everything.mid = 5.0f;
    everything.midHz = 2500.0f;
    everything.high = 3.0f;
    everything.lowCut = true;
    EqSettings cutOnly;
    cutOnly.lowCut = true;
    // A band switched off on the way: its section rings out before it is left out.
    EqSettings midGone = everything;
    midGone.mid = 0.0f;

    const EqSettings sequence[] = { lowOnly, everything, cutOnly, midGone, everything, lowOnly };
    Equalizer eq;
    eq.prepare (48000.0);
    // The filter histories live here for the whole test. Only coefficients are replaced below, so
    // a change of settings keeps the sections ringing as they were.
    Biquad reference[2][4];
    auto left = swellingNoise (60000, 5), right = swellingNoise (60000, 6);
    auto expectedLeft = left, expectedRight = right;
    int block = 0;
    forEachBlock (60000,
                  [&] (int at, int count)
                  {
                      // Each setting lasts six blocks. The block sizes repeat every seven, so
                      // changes fall on blocks of different lengths, and the 124 blocks go through
                      // the sequence a little over three times.
                      const auto& s = sequence[(size_t) (block++ / 6) % 6];
                      eq.setSettings (s);
                      eq.process (left.data() + at, right.data() + at, count);
                      // The same designs, every section always run.
                      float* expected[2] = { expectedLeft.data() + at, expectedRight.data() + at };
                      for (int c = 0; c < 2; ++c)
                      {
                          auto& f = reference[c];
                          for (int k = 0; k < 4; ++k)
                          {
                              // Coefficients come from the equalizer under test, so only the
                              // running of the sections is compared here. The designs are checked
                              // in EqualizerTest.cpp.
                              const auto& designed = eq.section (c, k);
                              f[k].b0 = designed.b0;
                              f[k].b1 = designed.b1;
                              f[k].b2 = designed.b2;
                              f[k].a1 = designed.a1;
                              f[k].a2 = designed.a2;
                          }
                          for (int i = 0; i < count; ++i)
                              expected[c][i] = f[3].processSample (
                                  f[2].processSample (f[1].processSample (f[0].processSample (expected[c][i]))));
                      }
                  });
    EXPECT_LT (differenceDb (left, expectedLeft), -120.0);
    EXPECT_LT (differenceDb (right, expectedRight), -120.0);
}

// The reverb's network written out one sample at a time, as plainly as it can be.
class ReferenceReverb
{
public:
    // All delays, gains and coefficients are worked out once here, so a reference serves one rate
    // and one set of settings. Only process moves the state.
    ReferenceReverb (double rate, const ReverbSettings& settings) : s (settings.limited())
    {
        const auto ms = [rate] (double v) { return (int) (v * 0.001 * rate); };
        const double diffuserMs[4] = { 4.77, 7.31, 10.93, 15.17 };
        const double lineMs[8] = { 29.7, 37.1, 41.1, 43.7, 53.3, 61.9, 71.3, 79.9 };
        preLeft.assign ((size_t) (0.21 * rate) + 8, 0.0f);
        preRight = preLeft;
        for (int i = 0; i < 8; ++i)
        {
            // The first four diffusers belong to the left channel and the last four to the right,
            // 7 % longer so that the two sides differ. At 48000 Hz the first is 228 samples and
            // its partner 244.
            diffusers[i].assign ((size_t) std::max (2, ms (diffuserMs[i % 4] * (i < 4 ? 1.0 : 1.07))), 0.0f);
            // The ring holds the longest delay plus 4 ms. The modulation adds at most 1.2 ms, so a
            // read never reaches round to the write position.
            lines[i].assign ((size_t) ((int) (0.004 * rate) + std::max (1, ms (lineMs[i] * 2.2)) + 8), 0.0f);
            length[i] = std::max (1, ms (lineMs[i] * 2.2));
            // Phases count cycles, not radians. The lines turn at 0.528 Hz to 0.528 * 1.91 = 1.01
            // Hz and start an eighth of a cycle apart, so they do not sweep together.
            step[i] = (1.0 + 0.13 * i) * (0.528 / rate);
            phase[i] = i * 0.125;
        }
        scale = s.size * 0.75f + 0.25f;
        preDelay = std::max (1, (int) (s.preDelay * 0.001 * rate));
        // Each pass through a line loses its share of 60 dB over the decay time. A line of 3136
        // samples at full scale, 48000 Hz and a 2 s decay gets 10^(-3 * 3136 / 96000), about 0.80.
        for (int i = 0; i < 8; ++i)
            feedback[i] = (float) std::pow (10.0, -3.0 * length[i] * scale / (s.decay * rate));
        // The cutoff of the damping filter runs from 15500 Hz at damping 0 down to 1500 Hz at
        // damping 1.
        damping = (float) std::exp (-2.0 * std::numbers::pi * ((1.0 - s.damping) * 14000.0 + 1500.0) / rate);
        depth = (float) ((scale * 0.4 + 0.6) * 0.0012 * rate);
        for (auto* f : { &highLeft, &highRight })
            f->highPass (rate, s.lowCut, 0.7071);
        for (auto* f : { &lowLeft, &lowRight })
            f->lowPass (rate, s.highCut, 0.7071);
        // A sine and cosine pair, so dry and wet cross over at equal power before the wet trim of
        // 0.55. Mix 0 gives exactly dry 1 and wet 0.
        dry = (float) std::sin ((1.0 - s.mix) * std::numbers::pi / 2.0);
        wet = (float) (std::sin (s.mix * std::numbers::pi / 2.0) * 0.55);
    }

    void process (float* left, float* right, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const float l = left[i], rr = right != nullptr ? right[i] : l;
            const size_t pre = preLeft.size();
            preLeft[preAt] = l;
            preRight[preAt] = rr;
            // The ring size is added first because the indices are unsigned and the difference
            // could wrap below zero.
            const size_t from = (preAt + pre - (size_t) preDelay) % pre;
            float x[2] = { preLeft[from], preRight[from] };
            preAt = (preAt + 1) % pre;
            for (int d = 0; d < 8; ++d)
            {
                auto& ring = diffusers[d];
                float& v = x[d / 4];
                // An all-pass step: the same 0.62 is used with opposite signs in the output and
                // the stored value, which smears the sound in time without colouring its spectrum.
                const float out = ring[diffuserAt[d]] - 0.62f * v;
                ring[diffuserAt[d]] = v + 0.62f * out;
                diffuserAt[d] = (diffuserAt[d] + 1) % ring.size();
                v = out;
            }
            float o[8], sum = 0.0f;
            // All eight outputs are read before any line is written, since the feedback of each
            // needs the sum of them all.
            for (int k = 0; k < 8; ++k)
            {
                phase[k] += step[k];
                if (phase[k] >= 1.0)
                    phase[k] -= 1.0;
                const double size = (double) lines[k].size();
                const double sine = std::sin (2.0 * std::numbers::pi * phase[k]);
                // The read point trails the write point by the scaled length plus the modulation.
                // Adding the size before fmod keeps the result from going negative.
                const double position =
                    std::fmod ((double) lineAt[k] - (sine * depth + (double) length[k] * scale) + size, size);
                const size_t at = (size_t) position;
                const float t = (float) (position - (double) at);
                const float a = lines[k][at], b = lines[k][(at + 1) % lines[k].size()];
                o[k] = a + (b - a) * t;
                sum += o[k];
            }
            for (int k = 0; k < 8; ++k)
            {
                // Subtracting a quarter of the sum is a Householder reflection for eight lines (2
                // / 8), which mixes them without changing their energy, so only the feedback gains
                // and damping make the tail decay. Even lines take the left input, odd ones the
                // right.
                float v = (o[k] - 0.25f * sum) * feedback[k] + 0.5f * x[k % 2];
                v = v + (state[k] - v) * damping;
                state[k] = v;
                lines[k][lineAt[k]] = v;
                lineAt[k] = (lineAt[k] + 1) % lines[k].size();
            }
            const float wl = lowLeft.processSample (highLeft.processSample (o[0] + o[2] + o[4] + o[6]));
            const float wr = lowRight.processSample (highRight.processSample (o[1] + o[3] + o[5] + o[7]));
            // Width 1 gives back wl and wr unchanged; width 0 puts the same wet sound on both
            // sides.
            const float mid = (wl + wr) * 0.5f, side = (wl - wr) * s.width * 0.5f;
            left[i] = (mid + side) * wet + l * dry;
            if (right != nullptr)
                right[i] = (mid - side) * wet + rr * dry;
        }
    }

private:
    ReverbSettings s;
    std::vector<float> preLeft, preRight, diffusers[8], lines[8];
    // Each index is the next slot to write. In a diffuser that slot also holds the oldest sample,
    // so its delay is the full ring.
    size_t preAt = 0, diffuserAt[8] {}, lineAt[8] {};
    int length[8] {}, preDelay = 1;
    double step[8] {}, phase[8] {};
    float feedback[8] {}, state[8] {}, scale = 1.0f, damping = 0.0f, depth = 0.0f, dry = 1.0f, wet = 0.0f;
    Biquad highLeft, highRight, lowLeft, lowRight;
};

TEST (EffectReference, ReverbMatchesThePlainNetwork)
{
    ReverbSettings big;
    big.mix = 0.3f;
    ReverbSettings small { 1.0f, 0.0f, 0.4f, 0.0f, 1.0f, 20.0f, 20000.0f, 0.3f };
    ReverbSettings wide { 0.7f, 1.0f, 8.0f, 200.0f, 0.0f, 400.0f, 3000.0f, 1.0f };
    struct Case
    {
        ReverbSettings s;
        double rate;
        bool stereo;
    };
    // Long enough for the modulation of several lines to wrap its phase.
    const Case cases[] = {
        { big, 48000.0, true }, { small, 44100.0, true }, { wide, 96000.0, false }, { big, 8000.0, true }
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (::testing::Message() << "rate " << k.rate << ", size " << k.s.size);
        const int frames = k.rate < 10000.0 ? 20000 : 30000;
        Reverb reverb;
        reverb.prepare (k.rate);
        reverb.setSettings (k.s);
        ReferenceReverb reference (k.rate, k.s);
        auto left = swellingNoise (frames, 7), right = swellingNoise (frames, 8);
        auto expectedLeft = left, expectedRight = right;
        forEachBlock (frames,
                      [&] (int at, int count)
                      {
                          reverb.process (left.data() + at, k.stereo ? right.data() + at : nullptr, count);
                          reference.process (expectedLeft.data() + at, k.stereo ? expectedRight.data() + at : nullptr,
                                             count);
                      });
        EXPECT_LT (differenceDb (left, expectedLeft), -120.0);
        if (k.stereo)
        {
            EXPECT_LT (differenceDb (right, expectedRight), -120.0);
        }
    }
}

} // namespace
} // namespace spoolbox
