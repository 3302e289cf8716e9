#include "engine/Compressor.h"

#include "EffectsTestUtil.h"
#include "common/AllocationCounter.h"

#include <gtest/gtest.h>

namespace spoolbox
{
namespace
{
using namespace spoolbox::testing;

CompSettings fast (float threshold, float ratio, float makeup = 0.0f)
{
    return { threshold, ratio, 0.1f, 1.0f, makeup };
}

// Output over input, in dB, of a constant level after the envelope has settled.
double settledGainDb (const CompSettings& s, float level, double rate = 48000.0)
{
    Compressor c;
    c.prepare (rate);
    c.setSettings (s);
    std::vector<float> left ((size_t) rate / 5, level), right ((size_t) rate / 5, -level);
    c.process (left.data(), right.data(), (int) left.size());
    EXPECT_EQ (left.back(), -right.back());
    return toDb (left.back() / level);
}

TEST (Compressor, OffAtZeroAndJustBelow)
{
    const auto input = noise (2048);
    for (float threshold : { 0.0f, -0.04f })
    {
        Compressor c;
        c.prepare (48000.0);
        c.setSettings ({ threshold, 8.0f, 10.0f, 150.0f, 6.0f });
        auto left = input, right = input;
        c.process (left.data(), right.data(), 2048);
        EXPECT_EQ (left, input);
        EXPECT_EQ (right, input);
        EXPECT_EQ (c.gainReduction(), 0.0f);
    }
    Compressor c;
    c.prepare (48000.0);
    c.setSettings ({ -0.05f, 8.0f, 10.0f, 150.0f, 0.0f });
    auto left = input;
    c.process (left.data(), nullptr, 2048);
    EXPECT_NE (left, input);
    EXPECT_GT (c.gainReduction(), 0.0f);
}

TEST (Compressor, FullScaleSettlesToTheStaticCurveWithHalfMakeUp)
{
    Compressor c;
    c.prepare (48000.0);
    c.setSettings ({ -20.0f, 4.0f, 10.0f, 150.0f, 0.0f });
    std::vector<float> left (48000, 1.0f);
    c.process (left.data(), nullptr, 48000);
    EXPECT_NEAR (left.back(), std::pow (10.0, -7.5 / 20.0), 1e-4); // 15 dB down, 7.5 dB made up
    EXPECT_NEAR (c.gainReduction(), 15.0f, 1e-3);
}

TEST (Compressor, StaticCurveAndKnee)
{
    // threshold, ratio, makeup, input level (dB), expected reduction before make-up (dB)
    struct Case
    {
        float threshold, ratio, makeup, levelDb;
        double reduction;
    };
    const Case cases[] = {
        { -20.0f, 4.0f, 0.0f, -30.0f, 0.0 },                     // well below
        { -20.0f, 4.0f, 0.0f, -23.0f, 0.0 },                     // knee starts 3 dB below
        { -20.0f, 4.0f, 0.0f, -20.0f, 9.0 * 0.75 / 12.0 },       // centre of the knee
        { -20.0f, 4.0f, 0.0f, -18.5f, 4.5 * 4.5 * 0.75 / 12.0 }, // inside the knee
        { -20.0f, 4.0f, 0.0f, -17.0f, 3.0 * 0.75 },              // knee ends 3 dB above
        { -20.0f, 4.0f, 0.0f, -6.0f, 14.0 * 0.75 },              // straight part
        { -30.0f, 2.0f, 3.0f, -10.0f, 10.0 },                    // with user make-up
        { -10.0f, 0.5f, 0.0f, 0.0f, 0.0 },                       // ratio below 1 acts as 1
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (::testing::Message()
                      << "threshold " << k.threshold << ", ratio " << k.ratio << ", level " << k.levelDb);
        const double slope = 1.0 - 1.0 / std::max (k.ratio, 1.0f);
        const double makeUp = slope * -k.threshold * 0.5 + k.makeup;
        const float level = (float) std::pow (10.0, k.levelDb / 20.0);
        EXPECT_NEAR (settledGainDb (fast (k.threshold, k.ratio, k.makeup), level), makeUp - k.reduction, 2e-3);
    }

    // The knee joins both straight parts with matching slopes.
    const float slope = 0.75f;
    EXPECT_EQ (Compressor::targetReduction (-3.0f, slope), 0.0f);
    EXPECT_FLOAT_EQ (Compressor::targetReduction (3.0f, slope), 3.0f * slope);
    const float h = 1e-3f;
    EXPECT_NEAR ((Compressor::targetReduction (3.0f, slope) - Compressor::targetReduction (3.0f - h, slope)) / h, slope,
                 2e-3);
    EXPECT_NEAR (Compressor::targetReduction (-3.0f + h, slope) / h, 0.0f, 2e-3);
}

TEST (Compressor, RatioBelowOneLeavesTheAudioAlone)
{
    const auto input = noise (4096);
    Compressor c;
    c.prepare (44100.0);
    c.setSettings ({ -40.0f, 0.5f, 10.0f, 150.0f, 0.0f });
    auto left = input;
    c.process (left.data(), nullptr, 4096);
    EXPECT_EQ (left, input);
    EXPECT_EQ (c.gainReduction(), 0.0f);
}

TEST (Compressor, SilenceCountsAsMinus120Decibels)
{
    // With the threshold below -120 dBFS, silence and near-silence sit 5 dB over it.
    for (float level : { 0.0f, 1e-7f, 1e-6f })
    {
        Compressor c;
        c.prepare (48000.0);
        c.setSettings (fast (-125.0f, 2.0f));
        std::vector<float> left (9600, level);
        c.process (left.data(), nullptr, 9600);
        EXPECT_NEAR (c.gainReduction(), 2.5f, 1e-3) << level;
    }
}

TEST (Compressor, AttackAndReleaseAreTimeConstants)
{
    const double rate = 48000.0;
    Compressor c;
    c.prepare (rate);
    c.setSettings ({ -20.0f, 4.0f, 5.0f, 50.0f, 0.0f });
    // A step from silence to full scale: after one attack time the reduction is 1 - 1/e of 15 dB.
    std::vector<float> block ((size_t) (0.005 * rate), 1.0f);
    c.process (block.data(), nullptr, (int) block.size());
    EXPECT_NEAR (c.envelopeValue(), 15.0 * (1.0 - std::exp (-1.0)), 0.01);
    std::vector<float> settle ((size_t) rate, 1.0f);
    c.process (settle.data(), nullptr, (int) settle.size());
    // Then silence: after one release time it has fallen to 1/e.
    std::vector<float> quiet ((size_t) (0.05 * rate), 0.0f);
    c.process (quiet.data(), nullptr, (int) quiet.size());
    EXPECT_NEAR (c.envelopeValue(), 15.0 * std::exp (-1.0), 0.01);
    // The meter keeps the largest reduction of the block, the start of the release.
    EXPECT_NEAR (c.gainReduction(), 15.0f, 0.01f);

    // New settings keep the envelope; switching off clears it.
    const float before = c.envelopeValue();
    c.setSettings ({ -20.0f, 4.0f, 1.0f, 10.0f, 0.0f });
    EXPECT_EQ (c.envelopeValue(), before);
    c.setSettings ({ 0.0f, 4.0f, 1.0f, 10.0f, 0.0f });
    c.process (quiet.data(), nullptr, 1);
    EXPECT_EQ (c.envelopeValue(), 0.0f);
}

TEST (Compressor, LinkedStereoAndMonoDetection)
{
    // A loud right channel pulls the quiet left one down with it.
    Compressor stereo, mono;
    for (auto* c : { &stereo, &mono })
    {
        c->prepare (48000.0);
        c->setSettings (fast (-20.0f, 4.0f));
    }
    std::vector<float> left (4800, 0.01f), right (4800, 1.0f), alone (4800, 0.01f);
    stereo.process (left.data(), right.data(), 4800);
    mono.process (alone.data(), nullptr, 4800);
    EXPECT_NEAR (toDb (left.back() / 0.01), 7.5 - 15.0, 1e-3);
    EXPECT_NEAR (toDb (alone.back() / 0.01), 7.5, 1e-3); // -40 dB is below the knee: make-up only
}

TEST (Compressor, SplitBlocksAgreeAndNothingIsAllocated)
{
    const CompSettings s { -24.0f, 6.0f, 3.0f, 80.0f, 2.0f };
    const auto input = noise (20000, 11);
    Compressor whole, split;
    for (auto* c : { &whole, &split })
    {
        c->prepare (48000.0);
        c->setSettings (s);
    }
    auto a = input, b = input, scratch = input;
    whole.process (a.data(), nullptr, 20000);

    spoolbox::testing::AllocationCounter counter;
    forEachBlock (20000,
                  [&] (int at, int count)
                  {
                      split.setSettings (s);
                      split.process (b.data() + at, nullptr, count);
                  });
    split.setSettings ({ -10.0f, 2.0f, 1.0f, 10.0f, 0.0f }); // a redesign
    split.process (scratch.data(), scratch.data() + 1000, 1000);
    EXPECT_EQ (counter.count(), 0);
    EXPECT_EQ (b, a);
}

} // namespace
} // namespace spoolbox
