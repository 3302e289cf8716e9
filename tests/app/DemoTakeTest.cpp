/*
 * Checks the built-in demo recording and the tape used for the playback check. The demo take is
 * compared with a second, independent evaluation of its formula, then with another take made the
 * same way, to show that it is repeatable. The tape is checked for where its -60 dB sits in each
 * of the two views.
 */
#include "app/DemoTake.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace spoolbox;

namespace
{
// The left and right sample of one frame, evaluated from the formula (r is that frame's random value).
std::pair<float, float> demoFrame (juce::int64 n, float r)
{
    // p and q both run from 0 to 0.5 s and start again, a quarter of a second apart: at n = 12000,
    // t is 0.25, so p is 0.25 while q is back at 0.
    const double t = (double) n / 48000.0, p = std::fmod (t, 0.5), q = std::fmod (t + 0.25, 0.5);
    const double h = 0.45 * std::sin (0.21 * t) * std::sin (0.05 * t + 1.0) + 0.55;
    const double k = std::sin ((60.0 * std::exp (-30.0 * p) + 52.0) * 2.0 * juce::MathConstants<double>::pi * p) *
                     std::exp (-16.0 * p);
    // Turns r from 0..1 into -1..1 and lets the burst fade with q. The right channel takes it with
    // the opposite sign.
    const double b = std::exp (-60.0 * q) * (2.0 * r - 1.0) * 0.35;
    const double c = (0.7 * std::sin (1741.6989671501813 * t) + std::sin (1382.300767579509 * t) +
                      0.6 * std::sin (2070.937877246392 * t)) *
                     0.18 * (0.4 * std::sin (3.1 * t) + 0.6);
    return { (float) ((0.75 * k + b + c) * h * 0.82), (float) ((0.75 * k - 0.8 * b + 0.9 * c) * h * 0.8) };
}
} // namespace

TEST (DemoTake, SeventyFiveRepeatableSecondsOfTheFormula)
{
    const auto take = makeDemoTake();
    ASSERT_EQ (take->frames(), 3600000);
    EXPECT_EQ (take->numChannels, 2);
    EXPECT_DOUBLE_EQ (take->sampleRate, 48000.0);
    EXPECT_EQ (take->capacity, (juce::int64) 86400 * 48000);

    juce::Random random (7);
    for (juce::int64 n = 0; n < 300000; ++n)
    {
        // One random value is drawn for every frame, also for those skipped below; otherwise r
        // would belong to another frame than the one compared.
        const float r = random.nextFloat();
        // Checks the multiples of 4999, 61 of them from 0 to 299940, and the neighbours 4799 and
        // 4800.
        if (n % 4999 != 0 && n != 4800 && n != 4799)
            continue;
        const auto [left, right] = demoFrame (n, r);
        ASSERT_FLOAT_EQ (take->sample (0, n), left) << n;
        ASSERT_FLOAT_EQ (take->sample (1, n), right) << n;
    }

    const auto again = makeDemoTake();
    for (juce::int64 n : { (juce::int64) 0, (juce::int64) 123457, (juce::int64) 3599999 })
        EXPECT_EQ (again->sample (0, n), take->sample (0, n));
    EXPECT_EQ (again->minMax (1, 0, 3600000), take->minMax (1, 0, 3600000));
    EXPECT_LT (take->minMax (0, 0, 3600000).second, 1.0f);
}

TEST (DemoTake, PlaybackCheckTapeIsQuiet)
{
    const auto simple = makePlaybackCheckTape (false);
    ASSERT_EQ (simple.tracks.size(), 1u);
    const auto& clip = simple.tracks[0].firstClip;
    ASSERT_NE (clip.take, nullptr);
    EXPECT_EQ (clip.takeName, "Playback check (at -60 dB)");
    EXPECT_EQ (clip.edit.length(), clip.take->frames());
    // The simple tape is made quiet at the clip and the master stays at 0 dB; the advanced tape
    // below does it the other way round. Were both set, the level would drop twice.
    EXPECT_FLOAT_EQ (clip.edit.gain, -60.0f);
    EXPECT_FLOAT_EQ (simple.master.volume, 0.0f);
    EXPECT_DOUBLE_EQ (simple.rate, 48000.0);
    EXPECT_EQ (simple.tracks[0].name, "Track 1");

    const auto advanced = makePlaybackCheckTape (true);
    EXPECT_FLOAT_EQ (advanced.tracks[0].firstClip.edit.gain, 0.0f);
    EXPECT_FLOAT_EQ (advanced.master.volume, -60.0f);
}
