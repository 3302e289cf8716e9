/*
 * Checks the tape effect: a delay of about 5 ms that wobbles when the amount is up, and a
 * saturation curve that grows with the amount. Tests that process sound call prepare with a sample
 * rate first. process works in place, so they keep a copy of the input where they need to compare
 * with it. At amount 0 the output must equal the delayed input bit for bit; above it, level, delay
 * range and agreement between instances are checked.
 */
#include "engine/TapeCharacter.h"

#include "EffectsTestUtil.h"
#include "common/AllocationCounter.h"

#include <gtest/gtest.h>
#include <limits>

namespace spoolbox
{
namespace
{
using namespace spoolbox::testing;

TEST (TapeCharacter, AmountZeroIsAnExactDelay)
{
    // The delay is 5 ms of the rate, rounded to whole samples: 44100 x 0.005 = 220.5 gives 221.
    for (const auto& [rate, delay] :
         { std::pair { 48000.0, 240 }, std::pair { 44100.0, 221 }, std::pair { 8000.0, 40 } })
    {
        TapeCharacter t;
        t.prepare (rate);
        ASSERT_EQ (t.delaySamples(), delay);
        t.setAmount (0.0f);
        const int frames = 5000;
        const auto input = noise (frames, 4);
        // Different noise in the channels makes a swap or a leak between them visible.
        auto left = input, right = noise (frames, 5);
        const auto rightInput = right;
        forEachBlock (frames, [&] (int at, int count) { t.process (left.data() + at, right.data() + at, count); });
        for (int i = 0; i < frames; ++i)
        {
            ASSERT_EQ (left[(size_t) i], i < delay ? 0.0f : input[(size_t) (i - delay)]) << rate << " " << i;
            ASSERT_EQ (right[(size_t) i], i < delay ? 0.0f : rightInput[(size_t) (i - delay)]) << rate << " " << i;
        }
    }
}

TEST (TapeCharacter, AmountIsClampedAndSaturationHasItsKnee)
{
    TapeCharacter t;
    t.setAmount (1.5f);
    EXPECT_EQ (t.currentAmount(), 1.0f);
    t.setAmount (-0.2f);
    EXPECT_EQ (t.currentAmount(), 0.0f);
    // NaN fails every ordered comparison, so a plain clamp could let it through; it must end at 0
    // like a negative amount.
    t.setAmount (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (t.currentAmount(), 0.0f);

    // At amount 1 a full-scale sample becomes 0.99, above the knee at 0.4, and is rounded off.
    EXPECT_NEAR (TapeCharacter::saturate (1.0f, 1.0f), 0.4 + 0.6 * std::tanh (0.59 / 0.6), 1e-6);
    // The square term keeps its sign while the cube flips, so the curve is not symmetric: -1 +
    // 0.04 + 0.05 = -0.91, against 1 + 0.04 - 0.05 = 0.99.
    EXPECT_NEAR (TapeCharacter::saturate (-1.0f, 1.0f), -(0.4 + 0.6 * std::tanh (0.51 / 0.6)), 1e-6); // -0.91 first
    // Below the knee only the polynomial acts.
    EXPECT_NEAR (TapeCharacter::saturate (0.2f, 0.5f), 0.2 + 0.5 * 0.04 * 0.04 - 0.5 * 0.05 * 0.008, 1e-7);
    // Never beyond full scale.
    for (float y = -4.0f; y <= 4.0f; y += 0.01f)
        ASSERT_LE (std::abs (TapeCharacter::saturate (y, 1.0f)), 1.0f) << y;
}

TEST (TapeCharacter, WobbleKeepsTheSignalNearTheCentreDelay)
{
    const double rate = 48000.0;
    const int frames = (int) rate * 3;
    const auto rms = [] (const std::vector<float>& v, size_t from)
    {
        double sum = 0.0;
        for (size_t i = from; i < v.size(); ++i)
            sum += (double) v[i] * v[i];
        return std::sqrt (sum / (double) (v.size() - from));
    };

    // A 1 kHz sine at amount 1 keeps its level (the top end falls only far above it) and stays bounded.
    {
        TapeCharacter t;
        t.prepare (rate);
        t.setAmount (1.0f);
        const auto input = sine (1000.0, rate, frames, 0.3);
        auto left = input;
        t.process (left.data(), nullptr, frames);
        // The first half second is left out of both levels, so the empty delay line at the start
        // does not count.
        EXPECT_NEAR (toDb (rms (left, 24000) / rms (input, 24000)), 0.0, 0.5);
        float peak = 0.0f;
        for (float y : left)
            peak = std::max (peak, std::abs (y));
        EXPECT_LT (peak, 0.45f);
    }

    // The delay at each moment stays within 0.63 ms of 5 ms: correlate short windows of noise.
    TapeCharacter t;
    t.prepare (rate);
    t.setAmount (1.0f);
    const auto input = noise (frames, 14, 0.3f);
    auto left = input;
    t.process (left.data(), nullptr, frames);
    int lowest = 240, highest = 240;
    for (int at = 24000; at < frames - 2000; at += 2400)
    {
        int best = 0;
        double bestScore = -1e9;
        // The search reaches 50 samples to each side of 240, past the permitted 31, so a delay
        // outside the bound is found rather than hidden. Lags up to 290 stay inside the input
        // since at starts at 24000.
        for (int lag = 190; lag <= 290; ++lag)
        {
            double score = 0.0;
            for (int i = at; i < at + 1000; ++i)
                score += (double) left[(size_t) i] * input[(size_t) (i - lag)];
            if (score > bestScore)
            {
                bestScore = score;
                best = lag;
            }
        }
        EXPECT_NEAR (best, 240, 0.00063 * rate + 1) << at;
        lowest = std::min (lowest, best);
        highest = std::max (highest, best);
    }
    EXPECT_GT (highest - lowest, 5); // it does wobble
}

TEST (TapeCharacter, MissingChannelIsSkipped)
{
    const auto input = noise (3000, 2);
    TapeCharacter both, rightOnly, leftOnly;
    for (auto* t : { &both, &rightOnly, &leftOnly })
    {
        t->prepare (44100.0);
        t->setAmount (0.6f);
    }
    // With the same input in both channels, a lone channel must match the stereo run exactly: its
    // result may not depend on whether the other channel is there.
    auto l = input, r = input;
    both.process (l.data(), r.data(), 3000);
    auto r2 = input;
    rightOnly.process (nullptr, r2.data(), 3000);
    EXPECT_EQ (r2, r);
    auto l2 = input;
    leftOnly.process (l2.data(), nullptr, 3000);
    EXPECT_EQ (l2, l);
}

TEST (TapeCharacter, ResetEmptiesTheDelayLine)
{
    TapeCharacter t;
    t.prepare (48000.0);
    auto block = noise (1000, 6);
    t.process (block.data(), nullptr, 1000);
    t.reset();
    // 240 samples is the delay at 48000 Hz, the stretch in which noise left in the line would come
    // out.
    std::vector<float> silence (240, 0.0f);
    t.process (silence.data(), nullptr, 240);
    for (float y : silence)
        ASSERT_EQ (y, 0.0f);
}

TEST (TapeCharacter, SplitBlocksAgreeAndNothingIsAllocated)
{
    const auto input = noise (40000, 12);
    TapeCharacter whole, split;
    for (auto* t : { &whole, &split })
    {
        t->prepare (48000.0);
        t->setAmount (0.8f);
    }
    auto a = input, aRight = noise (40000, 13), b = a, bRight = aRight, scratch = input;
    whole.process (a.data(), aRight.data(), 40000);

    // Created after the vectors are filled, so that their allocations do not count.
    spoolbox::testing::AllocationCounter counter;
    forEachBlock (40000,
                  [&] (int at, int count)
                  {
                      split.setAmount (0.8f);
                      split.process (b.data() + at, bRight.data() + at, count);
                  });
    // The sweep changes the amount and state of split, so it follows the run whose output is
    // compared and works on scratch: left from 0, right from 2000.
    for (int i = 0; i <= 10; ++i)
    {
        split.setAmount ((float) i / 10.0f);
        split.process (scratch.data(), scratch.data() + 2000, 2000);
    }
    EXPECT_EQ (counter.count(), 0);
    EXPECT_EQ (a, b);
    EXPECT_EQ (aRight, bRight);
}

} // namespace
} // namespace spoolbox
