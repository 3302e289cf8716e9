/*
 * Measures the reverb from outside: decay time, mix gains, pre-delay, width, limits, stability and
 * tail length. A test prepares a Reverb, gives it settings and then lets it process buffers in
 * place, in that order. impulseResponse does this on a fresh instance, so no earlier tail leaks
 * into a result. Runs that must agree are compared bit for bit; measured values get a tolerance.
 */
#include "engine/Reverb.h"

#include "EffectsTestUtil.h"
#include "common/AllocationCounter.h"

#include <gtest/gtest.h>
#include <limits>

namespace spoolbox
{
namespace
{
using namespace spoolbox::testing;

// At full mix the dry gain is zero, so the output holds the reverb alone and can be measured
// directly.
ReverbSettings wetOnly()
{
    ReverbSettings s;
    s.mix = 1.0f;
    return s;
}

// Left and right output of the reverb for an impulse in both channels.
std::pair<std::vector<float>, std::vector<float>> impulseResponse (const ReverbSettings& s, double rate, int frames)
{
    Reverb r;
    r.prepare (rate);
    r.setSettings (s);
    std::vector<float> left ((size_t) frames, 0.0f), right ((size_t) frames, 0.0f);
    left[0] = right[0] = 1.0f;
    r.process (left.data(), right.data(), frames);
    return { left, right };
}

// Decay time from the Schroeder integral of the response's energy: the slope of a straight line
// fitted to the decay curve between -5 and -35 dB, extended to 60 dB.
double schroederDecaySeconds (const std::vector<float>& left, const std::vector<float>& right, double rate)
{
    const size_t n = left.size();
    std::vector<double> curve (n + 1, 0.0);
    // Sums backwards, so curve[i] is the energy from frame i to the end. That falls steadily even
    // where the response itself swings up and down. The extra last entry stays zero and starts the
    // sum.
    for (size_t i = n; i-- > 0;)
        curve[i] = curve[i + 1] + (double) left[i] * left[i] + (double) right[i] * right[i];
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const double db = 10.0 * std::log10 (curve[i] / curve[0]);
        // Leaves out the uneven start and the end, where cutting the response short bends the
        // curve. Entries with no energy left come out as minus infinity and are skipped here too.
        if (db > -5.0 || db < -35.0)
            continue;
        const double t = (double) i / rate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    // Least squares slope in dB per second, negative for a decay: -30 dB/s gives 2 s for 60 dB.
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

TEST (Reverb, DecayTimeFollowsTheSetting)
{
    struct Case
    {
        double rate;
        float decay, size, damping;
    };
    const Case cases[] = {
        { 48000.0, 0.5f, 0.7f, 0.5f }, { 48000.0, 1.0f, 0.3f, 0.0f }, { 48000.0, 2.0f, 1.0f, 0.5f },
        { 44100.0, 3.5f, 0.7f, 0.5f }, { 44100.0, 6.0f, 0.5f, 0.2f },
    };
    for (const auto& c : cases)
    {
        auto s = wetOnly();
        s.decay = c.decay;
        s.size = c.size;
        s.damping = c.damping;
        // One and a half decay times cover about 90 dB, far below the -35 dB where the fit ends. A
        // decay of 2 s gets 3.1 s.
        const auto [left, right] = impulseResponse (s, c.rate, (int) ((1.5 * c.decay + 0.1) * c.rate));
        const double measured = schroederDecaySeconds (left, right, c.rate);
        // The tolerance is a quarter of the setting, so 2 s may measure between 1.5 and 2.5 s.
        EXPECT_NEAR (measured, c.decay, 0.25 * c.decay) << "decay " << c.decay << " s at " << c.rate << " Hz";
    }
}

TEST (Reverb, OffIsBitIdenticalAndStandsStill)
{
    const auto input = noise (4096);
    // A tiny mix, a negative one and NaN all have to count as off, and off means untouched
    // samples, not a gain close to one.
    for (float mix : { 0.0f, 0.0005f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        Reverb r;
        r.prepare (48000.0);
        auto s = wetOnly();
        s.mix = mix;
        r.setSettings (s);
        auto left = input, right = input;
        r.process (left.data(), right.data(), 4096);
        EXPECT_EQ (left, input) << mix;
        EXPECT_EQ (right, input) << mix;
    }
}

TEST (Reverb, EqualPowerMixWithTheWetSignalAtPointFiftyFive)
{
    const auto input = noise (9600, 5, 0.5f);
    auto s = wetOnly();
    Reverb full;
    full.prepare (48000.0);
    full.setSettings (s);
    EXPECT_EQ (full.dry(), 0.0f);
    EXPECT_FLOAT_EQ (full.wet(), 0.55f);
    auto wetLeft = input, wetRight = input;
    full.process (wetLeft.data(), wetRight.data(), 9600);

    s.mix = 0.5f;
    Reverb half;
    half.prepare (48000.0);
    half.setSettings (s);
    auto left = input, right = input;
    half.process (left.data(), right.data(), 9600);
    // At half mix both gains are the square root of 0.5, so their squares add up to one.
    const float g = std::sqrt (0.5f);
    for (size_t i = 0; i < input.size(); ++i)
    {
        // Dividing the full-mix output by 0.55 gives back the bare reverb signal, which is then
        // weighted as half mix should do it: about 0.389 wet and 0.707 dry.
        ASSERT_NEAR (left[i], wetLeft[i] / 0.55f * g * 0.55f + input[i] * g, 1e-5f) << i;
        ASSERT_NEAR (right[i], wetRight[i] / 0.55f * g * 0.55f + input[i] * g, 1e-5f) << i;
    }
}

TEST (Reverb, PreDelayLimits)
{
    Reverb r;
    r.prepare (48000.0);
    auto s = wetOnly();
    s.preDelay = 0.0f;
    r.setSettings (s);
    // The delay is at least one frame, even at 0 ms.
    EXPECT_EQ (r.preDelayLength(), 1);
    s.preDelay = 20.0f;
    r.setSettings (s);
    // 20 ms × 48 frames per ms.
    EXPECT_EQ (r.preDelayLength(), 960);

    // 500 ms acts as 200 ms.
    s.preDelay = 500.0f;
    const auto longer = impulseResponse (s, 48000.0, 24000);
    s.preDelay = 200.0f;
    const auto limited = impulseResponse (s, 48000.0, 24000);
    EXPECT_EQ (longer, limited);
    // Nothing comes out before the pre-delay has passed.
    for (int i = 0; i < 9600; ++i)
        ASSERT_EQ (limited.first[(size_t) i], 0.0f) << i;
    // Guards against an output that is silent throughout, which would pass the loop above. The
    // 24000 frames leave 0.3 s after the 9600 of the pre-delay.
    EXPECT_GT (*std::max_element (limited.first.begin(), limited.first.end()), 0.001f);
}

TEST (Reverb, WidthZeroIsMonoAndAMonoCallFeedsBothHalves)
{
    const auto input = noise (9600, 3);
    auto s = wetOnly();
    s.width = 0.0f;
    Reverb r;
    r.prepare (48000.0);
    r.setSettings (s);
    auto left = input, right = input;
    r.process (left.data(), right.data(), 9600);
    EXPECT_EQ (left, right);

    s.width = 1.0f;
    Reverb stereo, mono;
    for (auto* x : { &stereo, &mono })
    {
        x->prepare (48000.0);
        x->setSettings (s);
    }
    left = input;
    right = input;
    stereo.process (left.data(), right.data(), 9600);
    // Both inputs are the same, so the difference between the sides comes from the reverb itself.
    EXPECT_NE (left, right);
    auto alone = input;
    // Without a right channel the one input has to drive the reverb as if it were on both sides,
    // so the result equals the left side of the stereo run.
    mono.process (alone.data(), nullptr, 9600);
    EXPECT_EQ (alone, left);
}

TEST (Reverb, OutOfRangeSettingsActAsTheirLimits)
{
    // decay 0 acts as 0.1 s, and a project file's wild values as the nearest limit.
    struct Case
    {
        ReverbSettings given, same;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The values follow the declaration order of ReverbSettings, with the decay third, so
    // reordering its fields would change these cases. Infinity goes to the nearest limit, but NaN
    // has none and takes a fixed value instead, such as 3.5 s for the decay.
    const Case cases[] = {
        { { 1.0f, 0.7f, 0.0f, 30.0f, 0.5f, 150.0f, 9000.0f, 1.0f },
          { 1.0f, 0.7f, 0.1f, 30.0f, 0.5f, 150.0f, 9000.0f, 1.0f } },
        { { 1.0f, 0.7f, inf, 30.0f, 0.5f, 150.0f, 9000.0f, 1.0f },
          { 1.0f, 0.7f, 30.0f, 30.0f, 0.5f, 150.0f, 9000.0f, 1.0f } },
        { { 2.0f, 1.5f, nan, -5.0f, 7.0f, 5.0f, 1e9f, -1.0f },
          { 1.0f, 1.0f, 3.5f, 0.0f, 1.0f, 20.0f, 20000.0f, 0.0f } },
        { { 0.4f, nan, 1.0f, nan, nan, nan, nan, nan }, { 0.4f, 0.7f, 1.0f, 30.0f, 0.5f, 150.0f, 9000.0f, 1.0f } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (impulseResponse (c.given, 44100.0, 20000), impulseResponse (c.same, 44100.0, 20000));
}

// Guards the feedback against slow growth, which shows only after many seconds at the longest
// decay.
TEST (Reverb, StaysBoundedOnLongNoiseWhateverTheSettings)
{
    const double rate = 48000.0;
    const int seconds = 40;
    const auto input = noise ((int) rate * seconds, 21);
    const float inf = std::numeric_limits<float>::infinity();
    const ReverbSettings cases[] = {
        { 1.0f, 1.0f, 30.0f, 200.0f, 0.0f, 20.0f, 20000.0f, 1.0f }, // the longest, brightest hall
        { 1.0f, 1.0f, inf, 0.0f, 0.0f, 20.0f, 20000.0f, 1.0f },
        { 1.0f, 0.0f, 1e30f, 1e30f, -inf, -inf, inf, inf },
    };
    for (const auto& s : cases)
    {
        Reverb r;
        r.prepare (rate);
        r.setSettings (s);
        auto left = input, right = noise ((int) rate * seconds, 22);
        r.process (left.data(), right.data(), (int) left.size());
        double early = 0.0, late = 0.0, peak = 0.0;
        const size_t second = (size_t) rate;
        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << i;
            peak = std::max ({ peak, (double) std::abs (left[i]), (double) std::abs (right[i]) });
            const double e = (double) left[i] * left[i] + (double) right[i] * right[i];
            // Two windows of equal length, 10 to 20 s and 30 to 40 s, so their energies compare
            // directly. With a 30 s decay, sound 10 s old is already 20 dB down, so the level has
            // nearly settled when the first window opens.
            if (i >= 10 * second && i < 20 * second)
                early += e;
            else if (i >= 30 * second)
                late += e;
        }
        // The level has settled: the last 10 s are no louder than 10 s after the start.
        EXPECT_LT (late, 1.2 * early);
        EXPECT_LT (peak, 10.0);
    }
}

TEST (Reverb, TailLength)
{
    TrackMix m;
    m.mix = 0.3f;
    m.preDelay = 20.0f;
    m.decay = 2.0f;
    // The pre-delay plus 1.1 times the decay: 0.02 + 2.2 = 2.22 s, or 106560 frames.
    EXPECT_EQ (Reverb::tailLength (m, 48000.0), 106560);
    m.mix = 0.0005f;
    EXPECT_EQ (Reverb::tailLength (m, 48000.0), 0);

    // Whatever a project file holds, the tail stays finite and within the controls' range.
    m.mix = 1.0f;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float decay, preDelay;
        juce::int64 frames;
    };
    // The decay is held between 0.1 and 30 s, so infinity gives 33 s of tail and -3 gives 0.11 s.
    // The pre-delay is capped at 500 ms here, above the 200 ms at which the effect itself stops.
    // NaN falls back to 3.5 s and 30 ms.
    const Case cases[] = {
        { inf, inf, (juce::int64) ((0.5 + 33.0) * 48000.0) },
        { 1e30f, -1e30f, (juce::int64) (33.0 * 48000.0) },
        { nan, nan, (juce::int64) ((0.03 + 3.5 * 1.1) * 48000.0) },
        { -3.0f, 300.0f, (juce::int64) ((0.3 + 0.11) * 48000.0) },
    };
    for (const auto& c : cases)
    {
        m.decay = c.decay;
        m.preDelay = c.preDelay;
        EXPECT_EQ (Reverb::tailLength (m, 48000.0), c.frames) << c.decay << ", " << c.preDelay;
    }
    m.mix = nan;
    EXPECT_EQ (Reverb::tailLength (m, 48000.0), 0);
}

TEST (Reverb, SettingsChangesKeepTheTailAndClearCutsIt)
{
    Reverb r;
    r.prepare (48000.0);
    auto s = wetOnly();
    s.decay = 2.0f;
    r.setSettings (s);
    std::vector<float> left (4800, 0.0f), right (4800, 0.0f);
    left[0] = right[0] = 1.0f;
    r.process (left.data(), right.data(), 4800);

    s.damping = 0.9f;
    s.size = 0.2f;
    r.setSettings (s);
    // With silence going in, whatever comes out must be the tail stored before the settings
    // changed.
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    r.process (left.data(), right.data(), 4800);
    EXPECT_GT (*std::max_element (left.begin(), left.end()), 1e-3f);

    r.clear();
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    r.process (left.data(), right.data(), 4800);
    EXPECT_EQ (*std::max_element (left.begin(), left.end()), 0.0f);
    // The largest and the smallest sample are both zero, so every sample is.
    EXPECT_EQ (*std::min_element (left.begin(), left.end()), 0.0f);
}

TEST (Reverb, SplitBlocksAgreeAndNothingIsAllocated)
{
    const auto input = noise (30000, 8);
    auto s = wetOnly();
    s.mix = 0.4f;
    Reverb whole, split;
    for (auto* r : { &whole, &split })
    {
        r->prepare (44100.0);
        r->setSettings (s);
    }
    auto a = input, b = input, aRight = noise (30000, 9), bRight = aRight, scratch = input;
    whole.process (a.data(), aRight.data(), 30000);

    // Starts after the buffers are copied and both reverbs prepared, since those steps may
    // allocate.
    spoolbox::testing::AllocationCounter counter;
    forEachBlock (30000,
                  [&] (int at, int count)
                  {
                      // Repeats the same settings before each block; this must not disturb the
                      // running sound, or the outputs below would differ.
                      split.setSettings (s);
                      split.process (b.data() + at, bRight.data() + at, count);
                  });
    for (int i = 0; i < 20; ++i)
    {
        // Moves the decay from 0.5 to 19.5 s and the pre-delay from 0 to 171 ms, to show that real
        // changes do not allocate either. It runs on scratch, so the b compared below stays as the
        // blocks left it.
        s.decay = 0.5f + (float) i;
        s.preDelay = (float) i * 9.0f;
        split.setSettings (s);
        split.process (scratch.data(), scratch.data() + 1000, 1000);
    }
    EXPECT_EQ (counter.count(), 0);
    EXPECT_EQ (a, b);
    EXPECT_EQ (aRight, bRight);
}

} // namespace
} // namespace spoolbox
