/*
 * Checks the short-time transform from the choice of its size to a full pass through analysis and
 * synthesis. Samples enter a ring with writeInput, analyse windows the block that ends a given
 * distance before the write position, spectrum exposes the result, synthesise turns it back into
 * signal and readOutput collects it. Where the tests feed signal they configure first and write
 * before they analyse. The window test holds the condition on which the round trip rests: squared
 * windows one interval apart add up to 1.
 */
#include "engine/Stft.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <vector>

using spoolbox::Stft;

TEST (Stft, FftSizeFollowsTheBlockLength)
{
    // 5292 goes to 6144 = 3 x 2048 and 2400 to 2560 = 5 x 512. For 17 the size is 32, although 20
    // and 24 would also pass the loop below, so the table pins choices that the loop leaves open.
    const std::pair<int, int> table[] = { { 960, 1024 },  { 1920, 2048 },   { 3840, 4096 },   { 5292, 6144 },
                                          { 5760, 6144 }, { 10584, 12288 }, { 11520, 12288 }, { 23040, 24576 },
                                          { 2400, 2560 }, { 1, 4 },         { 17, 32 },       { 0, 4 } };
    for (const auto& [block, size] : table)
        EXPECT_EQ (Stft::fftSizeForBlock (block), size) << block;

    // Every size covers the block and is a power of two times 1, 3 or 5, for the renderer's
    // block lengths at every rate from 8 Hz to 768 kHz.
    for (int block = 1; block <= 92160; ++block)
    {
        const int size = Stft::fftSizeForBlock (block);
        ASSERT_GE (size, block);
        ASSERT_EQ (size % 4, 0) << block;
        int odd = size / 2;
        while (odd % 2 == 0)
            odd /= 2;
        ASSERT_TRUE (odd == 1 || odd == 3 || odd == 5) << block;
        // The extra 8 is for the shortest blocks: a block of 1 gets size 4, more than twice its
        // length.
        ASSERT_LE (size, block * 2 + 8) << block;
    }
}

TEST (Stft, EngineSettingsAtCommonRates)
{
    struct Case
    {
        int block, interval, ring, size, peak;
    };
    // The ring is the block plus the interval + 1 passed to configure: 5760 + 1441 = 7201 and 5292
    // + 1324 = 6616. The peaks are half the block.
    for (const Case c : { Case { 5760, 1440, 7201, 6144, 2880 }, Case { 5292, 1323, 6616, 6144, 2646 } })
    {
        Stft stft;
        stft.configure (2, 2, c.block, c.interval + 1, c.interval);
        EXPECT_EQ (stft.ringLength(), c.ring);
        EXPECT_EQ (stft.fftSize(), c.size);
        EXPECT_EQ (stft.binCount(), c.size / 2);
        EXPECT_EQ (stft.analysisPeak(), c.peak);
        EXPECT_EQ (stft.synthesisPeak(), c.peak);
        // After a reset the output starts one interval into the pre-filled normaliser.
        EXPECT_EQ (stft.readPosition(), (std::uint64_t) c.interval);
        EXPECT_EQ (stft.writePosition(), (std::uint64_t) c.block);
    }
}

TEST (Stft, WindowsOverlapToUnitPowerAndPeakInTheMiddle)
{
    const std::pair<int, int> settings[] = { { 5760, 1440 }, { 5292, 1323 }, { 2001, 667 },
                                             { 2001, 500 },  { 960, 240 },   { 64, 64 } };
    for (const auto& [block, interval] : settings)
    {
        SCOPED_TRACE (block);
        Stft stft;
        stft.configure (1, 1, block, interval + 1, interval);
        const auto& w = stft.synthesisWindow();
        ASSERT_EQ ((int) w.size(), block);
        EXPECT_EQ (stft.analysisWindow(), w);

        for (int phase = 0; phase < interval; ++phase)
        {
            // Analysis and synthesis use the same window, so a sample is scaled by w squared in
            // each block that covers it, and these factors must add up to 1. With 2001 and 500,
            // phase 0 meets five terms and the other phases four.
            double sum = 0;
            for (int j = phase; j < block; j += interval)
                sum += (double) w[(size_t) j] * w[(size_t) j];
            ASSERT_NEAR (sum, 1.0, 1e-6) << phase;
        }

        // Where the block is a whole number of intervals every phase has as many terms, the
        // normalised window stays symmetric and peaks in the middle.
        if (block % interval != 0)
            continue;
        const int middle = block % 2 == 0 ? block / 2 : (block - 1) / 2;
        EXPECT_EQ (stft.analysisPeak(), middle);
        EXPECT_EQ (stft.synthesisPeak(), middle);
        for (int i = 1; i < block / 2; ++i)
        {
            // An even window peaks at block / 2, so index 0 has no partner and 1 pairs with block
            // - 1; an odd one mirrors about its middle sample, 1 with 1999 for a block of 2001.
            const int mirror = block % 2 == 0 ? block - i : block - 1 - i;
            ASSERT_NEAR (w[(size_t) i], w[(size_t) mirror], 1e-6f * w[(size_t) middle]) << i;
            ASSERT_LE (w[(size_t) i - 1], w[(size_t) i] * (1.0f + 1e-6f)) << i; // rising to the middle
        }
    }
}

TEST (Stft, FramesAreZeroPhaseAroundTheWindowPeak)
{
    const int block = 5760, interval = 1440;
    Stft stft;
    stft.configure (1, 1, block, interval + 1, interval);
    const int n = stft.fftSize(), peak = stft.analysisPeak();

    // The analysed block ends at the write position: sample j of it is block - j samples back.
    for (const int at : { peak, peak - 1 })
    {
        SCOPED_TRACE (at);
        stft.reset (0.1f);
        std::vector<float> impulse ((size_t) block, 0.0f);
        impulse[(size_t) at] = 1.0f;
        const float* in[] = { impulse.data() };
        stft.writeInput (in, 0, block);
        stft.analyse (0, 0);
        // At the peak the expected spectrum is this same real value in every bin; one sample
        // earlier the phase rises with k, which settles its sign.
        const float gain = stft.analysisWindow()[(size_t) at];
        for (int k = 0; k < stft.binCount(); ++k)
        {
            // An impulse d samples after the peak turns bin k by -2 pi (k + 1/2) d / N.
            const auto want = std::polar (1.0, -2.0 * std::numbers::pi * (k + 0.5) * (at - peak) / n) * (double) gain;
            ASSERT_LT (std::abs (std::complex<double> (stft.spectrum (0)[k]) - want), 1e-5) << k;
        }
    }
}

TEST (Stft, UnchangedSpectraReturnTheInputOneBlockLater)
{
    struct Case
    {
        int block, interval;
    };
    for (const Case c : { Case { 5760, 1440 }, Case { 5292, 1323 }, Case { 2400, 600 }, Case { 2001, 500 } })
    {
        SCOPED_TRACE (c.block);
        Stft stft;
        stft.configure (2, 2, c.block, c.interval + 1, c.interval);
        const int latency = c.block - stft.analysisPeak() + stft.synthesisPeak();
        EXPECT_EQ (latency, c.block);

        // The odd 123 samples make the last read shorter than an interval: for a block of 5760 it
        // starts at 28800 and takes 123.
        const int total = c.block * 5 + 123;
        std::mt19937 rng (42);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> left ((size_t) total), right ((size_t) total);
        for (int i = 0; i < total; ++i)
        {
            left[(size_t) i] = dist (rng);
            right[(size_t) i] = 0.5f * std::sin (0.01f * (float) i);
        }
        std::vector<float> outLeft ((size_t) total), outRight ((size_t) total);
        const float* in[] = { left.data(), right.data() };
        float* out[] = { outLeft.data(), outRight.data() };

        int written = 0;
        for (int i = 0; i < total; i += c.interval)
        {
            // Input up to i, but not i itself, is written before output from i on is read; the
            // first pass therefore writes nothing.
            stft.writeInput (in, written, i);
            written = i;
            for (int ch = 0; ch < 2; ++ch)
                stft.analyse (ch, 0);
            for (int ch = 0; ch < 2; ++ch)
                stft.synthesise (ch);
            stft.readOutput (out, i, std::min (c.interval, total - i));
        }

        float worst = 0.0f;
        for (int i = c.block; i < total; ++i)
        {
            worst = std::max (worst, std::abs (outLeft[(size_t) i] - left[(size_t) (i - latency)]));
            worst = std::max (worst, std::abs (outRight[(size_t) i] - right[(size_t) (i - latency)]));
        }
        EXPECT_LT (worst, 1e-5f);
    }
}

TEST (Stft, WriteInputKeepsOnlyWhatCanBeAnalysed)
{
    const int block = 100, interval = 25;
    Stft stft;
    stft.configure (1, 1, block, interval + 1, interval);
    ASSERT_EQ (stft.ringLength(), 126);
    ASSERT_EQ (stft.writePosition(), 100u);

    std::vector<float> ramp (1000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i;
    const float* in[] = { ramp.data() };

    // 100 + 125 = 225 wraps to 99 in a ring of 126. Counted back, 1 is the newest sample and 125
    // is ramp[1000 - 125].
    stft.writeInput (in, 0, 1000); // keeps the newest interval + block = 125
    EXPECT_EQ (stft.writePosition(), (100u + 125u) % 126u);
    EXPECT_EQ (stft.historySample (0, 1), 999.0f);
    EXPECT_EQ (stft.historySample (0, 125), 875.0f);
    EXPECT_EQ (stft.historySample (0, 126), 0.0f); // the one slot not overwritten

    stft.writeInput (in, 990, 1000); // ten more, wrapping around the ring's end
    EXPECT_EQ (stft.writePosition(), (99u + 10u) % 126u);
    EXPECT_EQ (stft.historySample (0, 1), 999.0f);
    EXPECT_EQ (stft.historySample (0, 10), 990.0f);
    // 990 to 999 are now in the ring twice; eleven back is the end of the first write.
    EXPECT_EQ (stft.historySample (0, 11), 999.0f);

    stft.writeInput (in, 500, 500); // nothing new
    EXPECT_EQ (stft.writePosition(), 109u);
}

TEST (Stft, ResetLeavesAnEmptyHistory)
{
    const int block = 5760, interval = 1440;
    Stft stft;
    stft.configure (1, 1, block, interval + 1, interval);
    // Two blocks of ones go in first, so samples that survived the reset would show up in the
    // spectra.
    std::vector<float> ones ((size_t) block * 2, 1.0f);
    const float* in[] = { ones.data() };
    stft.writeInput (in, 0, (int) ones.size());

    stft.reset (0.1f);
    stft.writeInput (in, 0, interval);

    // The block one interval back lies wholly before the reset: only zeros.
    stft.analyse (0, interval);
    for (int k = 0; k < stft.binCount(); ++k)
        ASSERT_EQ (stft.spectrum (0)[k], std::complex<float> {}) << k;

    // The newest block ends in the 1440 ones written after the reset, so this one must not be
    // empty.
    stft.analyse (0, 0);
    float energy = 0;
    for (int k = 0; k < stft.binCount(); ++k)
        energy += std::norm (stft.spectrum (0)[k]);
    EXPECT_GT (energy, 1.0f);
}
