/*
 * Measures made-up sine tones and compares the loudness with values that follow from their level,
 * length and frequency. The tones helper builds a source that computes its samples on request, and
 * measureLoudness reads it block by block, reporting progress as it goes. The expected figures
 * rest on two gates, an absolute one at -70 LUFS and a relative one 10 LU below the level of what
 * passed the first. A result of -1e9 means that there was nothing to measure. The last test feeds
 * the meter directly, to show that the block sizes do not matter.
 */
#include "engine/Loudness.h"

#include "EffectsTestUtil.h"

#include <complex>
#include <gtest/gtest.h>
#include <numbers>

namespace spoolbox
{
namespace
{
using namespace spoolbox::testing;

struct Segment
{
    double seconds;
    double dbfs; // peak level of the sine; -1000 for digital silence
};

// A phase-continuous sine made of stretches at different levels, in both channels or the left
// one only (the right then silent), produced block by block.
BlockSource tones (double rate, double hz, std::vector<Segment> segments, bool rightToo = true, int channels = 2)
{
    BlockSource s;
    s.sampleRate = rate;
    s.numChannels = channels;
    std::vector<juce::int64> ends;
    for (const auto& seg : segments)
    {
        // Lengths are rounded to whole frames stretch by stretch, and ends holds the first frame
        // after each stretch.
        s.length += (juce::int64) std::llround (seg.seconds * rate);
        ends.push_back (s.length);
    }
    // The lambda copies what it uses, because the source is called long after this function has
    // returned.
    s.read = [=] (juce::int64 start, int count, float* const* out)
    {
        // The search starts over in each call, so blocks can be read in any order. It stops at the
        // last stretch, so frames beyond the end keep that level.
        size_t k = 0;
        for (int i = 0; i < count; ++i)
        {
            const juce::int64 n = start + i;
            while (k + 1 < ends.size() && n >= ends[k])
                ++k;
            const double db = segments[k].dbfs;
            const double gain = db <= -1000.0 ? 0.0 : std::pow (10.0, db / 20.0);
            // The phase comes from the absolute frame number, so it runs on unbroken across blocks
            // and changes of level.
            const float x = (float) (gain * std::sin (2.0 * std::numbers::pi * hz * (double) n / rate));
            out[0][i] = x;
            if (channels == 2)
                out[1][i] = rightToo ? x : 0.0f;
        }
        return true;
    };
    return s;
}

TEST (Loudness, CalibrationSines)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        // A sine's mean square lies 3.01 dB under its peak, and two equal channels add 3.01 dB, so
        // -20 dBFS in both reads -20. One channel alone reads -23.01.
        EXPECT_NEAR (measureLoudness (tones (rate, 997.0, { { 10.0, -20.0 } })).lufs, -20.0, 0.1);
        EXPECT_NEAR (measureLoudness (tones (rate, 997.0, { { 10.0, -20.0 } }, false)).lufs, -23.0, 0.1);
        // One channel of a mono source counts once, like one side of a stereo pair.
        EXPECT_NEAR (measureLoudness (tones (rate, 997.0, { { 10.0, -20.0 } }, false, 1)).lufs, -23.0, 0.1);
        // Full scale in one channel reads -3.01.
        EXPECT_NEAR (measureLoudness (tones (rate, 997.0, { { 10.0, 0.0 } }, false)).lufs, -3.01, 0.05);
    }
}

TEST (Loudness, ToneSequencesOfTech3341)
{
    // In the first two sequences the -36 stretches fall to the relative gate and the -72 ones to
    // the absolute gate, which leaves -23. In the third all is kept: (40 * 10^-2.6 + 20.1 * 10^-2)
    // / 60.1 is about 0.00502, again -23.
    const std::vector<Segment> sequences[] = {
        { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } },
        { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } },
        { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } },
    };
    for (double rate : { 44100.0, 48000.0 })
        for (size_t i = 0; i < std::size (sequences); ++i)
            EXPECT_NEAR (measureLoudness (tones (rate, 1000.0, sequences[i])).lufs, -23.0, 0.1)
                << "sequence " << i + 1 << " at " << rate << " Hz";
}

// For 20 s each at -20 and -40 the mean power is 0.00505, about -23, so the relative gate lies
// near -33 and drops the quiet half. With -26 instead, both halves pass and the mean is about -22.
TEST (Loudness, GatesLeaveOutSilenceAndQuietStretches)
{
    const double rate = 48000.0;
    // Silence and anything below -70 LUFS measure nothing.
    const auto silence = measureLoudness (tones (rate, 1000.0, { { 5.0, -1000.0 } }));
    EXPECT_EQ (silence.lufs, -1e9);
    EXPECT_EQ (silence.peak, 0.0f);
    const auto faint = measureLoudness (tones (rate, 1000.0, { { 5.0, -75.0 } }));
    // The peak is not gated: it is reported even where the loudness has no value.
    EXPECT_EQ (faint.lufs, -1e9);
    EXPECT_NEAR (faint.peak, std::pow (10.0, -75.0 / 20.0), 1e-6);

    // The absolute gate drops silence around the programme (ungated this would read about -25).
    EXPECT_NEAR (measureLoudness (tones (rate, 1000.0, { { 20.0, -1000.0 }, { 30.0, -20.0 }, { 40.0, -1000.0 } })).lufs,
                 -20.0, 0.1);
    // The relative gate drops a stretch more than 10 LU below; ungated these would read about -23.
    EXPECT_NEAR (measureLoudness (tones (rate, 1000.0, { { 20.0, -20.0 }, { 20.0, -40.0 } })).lufs, -20.0, 0.1);
    // A stretch less than 10 LU below is kept.
    EXPECT_LT (measureLoudness (tones (rate, 1000.0, { { 20.0, -20.0 }, { 20.0, -26.0 } })).lufs, -21.5);
}

TEST (Loudness, NeedsFourHundredMilliseconds)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        // 0.35 s does not fill a single measuring window of 0.4 s, while 0.4 s fills exactly one,
        // 19200 frames at 48 kHz.
        EXPECT_EQ (measureLoudness (tones (rate, 1000.0, { { 0.35, -20.0 } })).lufs, -1e9);
        EXPECT_NEAR (measureLoudness (tones (rate, 1000.0, { { 0.4, -20.0 } })).lufs, -20.0, 0.2);
    }
    BlockSource empty = tones (48000.0, 1000.0, { { 0.0, -20.0 } });
    EXPECT_EQ (measureLoudness (empty).lufs, -1e9);
}

TEST (Loudness, KWeightingMatchesThePublishedFilter)
{
    // The two stages at 48 kHz as published with the recommendation.
    const double stages[2][5] = {
        { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 },
        { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 },
    };
    const auto publishedDb = [&] (double hz)
    {
        // z1 is a delay of one sample at this frequency. Putting it into both stages and
        // multiplying them gives the gain of the whole filter.
        const auto z1 = std::polar (1.0, -2.0 * std::numbers::pi * hz / 48000.0);
        std::complex<double> h = 1.0;
        for (const auto& s : stages)
            h *= (s[0] + s[1] * z1 + s[2] * z1 * z1) / (1.0 + s[3] * z1 + s[4] * z1 * z1);
        return toDb (std::abs (h));
    };
    // Only differences from 997 Hz are compared, so a constant offset in the loudness formula
    // cancels out and the shape of the curve is what is tested.
    const double reference = measureLoudness (tones (48000.0, 997.0, { { 4.0, -20.0 } })).lufs;
    for (double hz : { 25.0, 50.0, 100.0, 500.0, 2000.0, 5000.0, 10000.0, 16000.0 })
    {
        const double lufs = measureLoudness (tones (48000.0, hz, { { 4.0, -20.0 } })).lufs;
        EXPECT_NEAR (lufs - reference, publishedDb (hz) - publishedDb (997.0), 0.05) << hz << " Hz";
    }
}

TEST (Loudness, ProgressCancelAndReadFailure)
{
    // The second half is louder, so the peak tells how far the reading got: about 0.5 after the
    // first second, 1.0 after both.
    const auto source = tones (48000.0, 1000.0, { { 1.0, -6.0 }, { 1.0, 0.0 } });

    std::vector<double> fractions;
    const auto whole = measureLoudness (source,
                                        [&] (double f)
                                        {
                                            fractions.push_back (f);
                                            return true;
                                        });
    EXPECT_FALSE (whole.cancelled);
    EXPECT_NEAR (whole.peak, 1.0f, 1e-4f);
    // The division rounds up, as a partial last block gets its own callback.
    ASSERT_EQ (fractions.size(), (size_t) ((96000 + measureBlockSize - 1) / measureBlockSize));
    EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
    EXPECT_EQ (fractions.back(), 1.0);
    EXPECT_DOUBLE_EQ (fractions.front(), (double) measureBlockSize / 96000.0);

    // Stopping at the first callback keeps the first block's peak.
    const auto stopped = measureLoudness (source, [] (double) { return false; });
    EXPECT_TRUE (stopped.cancelled);
    EXPECT_EQ (stopped.lufs, -1e9);
    EXPECT_NEAR (stopped.peak, std::pow (10.0, -6.0 / 20.0), 1e-4);

    auto broken = source;
    // Reads work for the first second and fail from frame 48000 on. The good second must not be
    // passed off as a result, and a failure must not look like a cancel.
    broken.read = [inner = source.read] (juce::int64 start, int count, float* const* out)
    { return start < 48000 && inner (start, count, out); };
    const auto failed = measureLoudness (broken);
    EXPECT_EQ (failed.lufs, -1e9);
    EXPECT_FALSE (failed.cancelled);
}

TEST (Loudness, MeterAcceptsAnyBlockSizes)
{
    const auto source = tones (44100.0, 440.0, { { 3.0, -12.0 }, { 3.0, -30.0 } });
    std::vector<float> left ((size_t) source.length), right ((size_t) source.length);
    float* channels[2] = { left.data(), right.data() };
    ASSERT_TRUE (source.read (0, (int) source.length, channels));

    LoudnessMeter whole, split;
    whole.prepare (44100.0);
    split.prepare (44100.0);
    whole.feed (left.data(), right.data(), (int) left.size());
    forEachBlock ((int) left.size(),
                  [&] (int at, int count) { split.feed (left.data() + at, right.data() + at, count); });
    // Equality is exact, so the filter state and the running sums must carry over between calls as
    // if the sound had come in one piece.
    EXPECT_EQ (whole.blocks(), split.blocks());
    EXPECT_EQ (whole.blocks().size(), 60u); // 6 s of 4410-frame blocks; a partial block never counts
    EXPECT_EQ (whole.integratedLoudness(), split.integratedLoudness());
}

} // namespace
} // namespace spoolbox
