/*
 * Checks SincResampler against juce::WindowedSincInterpolator as the reference. Both get the same
 * ratios, block sizes and input, and must agree on the number of input samples used and, within
 * 1e-5, on the output. The first test goes through largestDifference, which keeps one pair of
 * interpolators alive across a run's blocks, so state carried over block edges is compared too;
 * the second drives a pair directly with too little input and with resets.
 */
#include "engine/SincResampler.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using spoolbox::SincResampler;

namespace
{
// Music-like input: a few partials and a little noise, near full scale.
std::vector<float> signal (int frames)
{
    std::vector<float> x ((size_t) frames);
    // The fixed seed gives the same samples at each call, so a failure repeats. The amplitudes add
    // up to at most 0.45 + 0.3 + 0.2 = 0.95.
    juce::Random rng (7);
    for (int i = 0; i < frames; ++i)
        x[(size_t) i] = 0.45f * std::sin ((float) i * 0.031f) + 0.3f * std::sin ((float) i * 0.77f) +
                        0.2f * (rng.nextFloat() * 2.0f - 1.0f);
    return x;
}

// Runs both interpolators over the input in blocks of the given output sizes and ratios, the
// input advancing by what each used, and returns the largest difference.
struct ResampleRun
{
    // Taken in turn by block number, starting over when they run out, so a single entry holds for
    // the whole run.
    std::vector<double> ratios;
    std::vector<int> blocks;
};

float largestDifference (const ResampleRun& run, const std::vector<float>& input)
{
    juce::WindowedSincInterpolator reference;
    SincResampler ours;
    size_t at = 0;
    float worst = 0.0f;
    for (size_t b = 0; b < run.blocks.size(); ++b)
    {
        const double ratio = run.ratios[b % run.ratios.size()];
        const int n = run.blocks[b];
        std::vector<float> expected ((size_t) n), actual ((size_t) n);
        const int available = (int) (input.size() - at);
        const int usedRef = reference.process (ratio, input.data() + at, expected.data(), n, available, 0);
        const int used = ours.process (ratio, input.data() + at, actual.data(), n, available);
        EXPECT_EQ (used, usedRef) << "block " << b;
        for (int i = 0; i < n; ++i)
            worst = std::max (worst, std::abs (expected[(size_t) i] - actual[(size_t) i]));
        // The reference's count moves both on, so a wrong count from ours fails its own check
        // without shifting the input of later blocks.
        at += (size_t) usedRef;
    }
    return worst;
}
} // namespace

TEST (SincResampler, MatchesTheFrameworkInterpolatorOverRatiosAndBlockEdges)
{
    const auto input = signal (400000);
    const std::vector<ResampleRun> runs {
        { { 0.25 }, { 512, 512, 512, 512 } },
        { { 0.5 }, { 512, 1, 7, 333, 512 } },
        { { 44100.0 / 48000.0 }, { 512, 512, 480, 1, 1, 2048 } },
        { { 48000.0 / 44100.0 }, { 512, 512, 13, 999, 512 } },
        { { 0.999 }, { 4096 } },
        { { 1.5 }, { 512, 300, 212 } },
        { { 2.0 }, { 1000, 24 } },
        { { 3.3 }, { 512, 512, 64 } },
        { { 4.0 }, { 512, 512, 512 } },
        { { 0.7, 1.3, 44100.0 / 48000.0, 3.9, 0.26 }, { 512, 512, 512, 512, 512, 17, 512, 512 } }, // changing
    };
    for (size_t i = 0; i < runs.size(); ++i)
        EXPECT_LT (largestDifference (runs[i], input), 1.0e-5f) << "run " << i;
}

TEST (SincResampler, RunsOutOfInputIntoZerosAndResetsAsTheFrameworkDoes)
{
    const auto input = signal (3000);
    // At ratio 0.9 the 1200 outputs need about 1080 input samples, more than the 700 at most on
    // offer, so each case runs dry.
    for (const int available : { 0, 1, 150, 700 })
    {
        juce::WindowedSincInterpolator reference;
        SincResampler ours;
        std::vector<float> expected (1200), actual (1200);
        // The second round feeds the same input after the resets and fails if ours keeps history
        // that the reference drops.
        for (int round = 0; round < 2; ++round)
        {
            const int a = reference.process (0.9, input.data(), expected.data(), 1200, available, 0);
            const int b = ours.process (0.9, input.data(), actual.data(), 1200, available);
            EXPECT_EQ (a, b) << available;
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_NEAR (expected[i], actual[i], 1.0e-5f) << available << " " << i;
            reference.reset();
            ours.reset();
        }
    }
}
