/*
 * Holds fastPeakOfEdited to the result of peakOfEdited, which serves as the reference for the peak
 * of a take under an edit list. Random edit lists from randomEdit give broad coverage, a
 * hand-worked case pins down known values, and single loud frames probe the places where the gain
 * changes. Floats are compared for exact equality, except against a gain worked out from decibels.
 */
#include "EditTestUtil.h"

#include <cmath>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
juce::int64 randomPosition (juce::Random& rng, juce::int64 length)
{
    // nextInt excludes its bound, so the + 1 lets the end position itself be drawn. The cast
    // limits lengths to what an int holds.
    return length > 0 ? (juce::int64) rng.nextInt ((int) length + 1) : 0;
}

// An edit list as the commands build it: cuts, reversals, kept ranges and volume changes of any
// length (short ones ramp over less than 256 frames), fades with and without their own origins.
EditState randomEdit (juce::Random& rng, juce::int64 frames)
{
    EditState e (frames);
    const int operations = rng.nextInt (9);
    for (int i = 0; i < operations; ++i)
    {
        const juce::int64 length = e.length();
        // Earlier cuts and kept ranges can leave almost nothing, so the list may get fewer
        // operations than drawn.
        if (length < 4)
            break;
        juce::int64 a = randomPosition (rng, length);
        // Half the ranges are 1 to 700 frames long, so short ramps come up often. Here b can pass
        // the end; keep and addVolumeChange get it clamped, cut and reverse get it as it is.
        juce::int64 b = rng.nextBool() ? randomPosition (rng, length) : a + 1 + rng.nextInt (700);
        if (b < a)
            std::swap (a, b);
        switch (rng.nextInt (5))
        {
        case 0:
            e.cut (a, b);
            break;
        case 1:
            e.reverse (a, b);
            break;
        case 2:
            e.keep (a, std::min (b, length));
            break;
        // Takes draws 3 and 4, so two in five operations are volume changes, from -60 up to almost
        // +24 dB.
        default:
            e.addVolumeChange (a, std::min (b, length), rng.nextFloat() * 84.0f - 60.0f);
            break;
        }
    }
    const juce::int64 length = e.length();
    if (rng.nextBool())
    {
        // Each trim takes at most a quarter, so at least half the length stays between them.
        e.trimIn = randomPosition (rng, length / 4);
        e.trimOut = length - randomPosition (rng, length / 4);
    }
    const int shapes[] = { 0, 1, 2, 3, 7 };
    e.fadeInShape = shapes[rng.nextInt (5)];
    e.fadeOutShape = shapes[rng.nextInt (5)];
    // Fades can overlap when the trims are tight: of 1200 frames, trims at 300 and 900 leave 600,
    // while each fade may be 400.
    e.fadeIn = rng.nextInt (3) == 0 ? 0 : randomPosition (rng, length / 3);
    e.fadeOut = rng.nextInt (3) == 0 ? 0 : randomPosition (rng, length / 3);
    e.fadeInOrigin = rng.nextBool() ? -1 : randomPosition (rng, length);
    e.fadeOutOrigin = rng.nextBool() ? -1 : randomPosition (rng, length);
    e.gain = rng.nextFloat() * 30.0f - 10.0f; // left out of the measurement
    e.normalise();
    return e;
}
} // namespace

TEST (PeakScanTest, SummaryScanEqualsTheExactScanOnRandomEditLists)
{
    // The fixed seed repeats the same lists on each run. Spikes and edits share this generator, so
    // an added draw changes all that follow.
    juce::Random rng (2026);
    constexpr juce::int64 frames = 200000;
    std::vector<float> spikes ((size_t) frames, 0.0f);
    for (int i = 0; i < 80; ++i)
        spikes[(size_t) rng.nextInt ((int) frames)] = (rng.nextFloat() * 0.7f + 0.3f) * (rng.nextBool() ? 1.0f : -1.0f);

    // Noise with spikes, and ramps whose loudest frame is always at one end of a stretch.
    const std::function<float (juce::int64, int)> kinds[] = {
        [&] (juce::int64 i, int c)
        {
            // Stays within ±0.05, below the smallest spike of 0.3, so a spike is the louder one
            // before gains apply.
            const float noise = (float) ((i * 7919 + c * 104729) % 2001 - 1000) * 0.00005f;
            return spikes[(size_t) i] != 0.0f && (c == 0 || i % 2 == 0) ? spikes[(size_t) i] : noise;
        },
        [] (juce::int64 i, int c) { return (float) i / (float) frames * (c == 0 ? 1.0f : -0.5f); },
        [] (juce::int64 i, int) { return (float) (frames - i) / (float) frames * (i % 2 == 0 ? 1.0f : -1.0f); },
    };
    int compared = 0;
    for (const auto& kind : kinds)
    {
        for (const auto& [rate, channels] : { std::pair { 48000.0, 1 }, std::pair { 44100.0, 2 } })
        {
            const auto take = takeOf (frames, rate, channels, kind);
            for (int i = 0; i < 60; ++i)
            {
                const auto edit = randomEdit (rng, frames);
                const float exact = peakOfEdited (*take, edit);
                ASSERT_EQ (fastPeakOfEdited (*take, edit), exact)
                    << "edit list " << i << ": " << edit.segments.size() << " segments, " << edit.volumeRegions.size()
                    << " regions, fades " << edit.fadeIn << "/" << edit.fadeOut;
                ++compared;
            }
        }
    }
    // 3 kinds of audio x 2 formats x 60 lists; a loop that ran short would fail here.
    EXPECT_EQ (compared, 360);
}

TEST (PeakScanTest, SteadyStretchesTakeTheirGainFromTheRegionsOverThem)
{
    // The loudest frame lies inside a -6 dB region, past its ramps; the next loudest outside it.
    const auto take = takeOf (100000, 48000.0, 1,
                              [] (juce::int64 i, int) { return i == 50000 ? 0.9f : (i == 90000 ? -0.4f : 0.0f); });
    EditState e (100000);
    e.addVolumeChange (10000, 80000, -6.0f);
    EXPECT_EQ (fastPeakOfEdited (*take, e), peakOfEdited (*take, e));
    // About 0.451, still above the 0.4 outside the region. Ignoring the region would give 0.9, and
    // missing the frame 0.4.
    EXPECT_NEAR (fastPeakOfEdited (*take, e), 0.9f * std::pow (10.0f, -6.0f / 20.0f), 1e-6);

    e.addVolumeChange (10000, 80000, 6.0f); // back as it was: the region is gone
    EXPECT_EQ (fastPeakOfEdited (*take, e), 0.9f);

    // Equal trims leave no frames to measure.
    e.trimIn = e.trimOut = 5000;
    EXPECT_EQ (fastPeakOfEdited (*take, e), 0.0f);
    EXPECT_EQ (fastPeakOfEdited (*makeTake (48000), EditState (48000)), 0.0f);
}

TEST (PeakScanTest, FramesNextToEveryBoundaryAreMeasuredExactly)
{
    // One loud frame at a time, on and around each place where a gain or the audio changes.
    struct Case
    {
        const char* name;
        std::function<void (EditState&)> edit;
        std::vector<juce::int64> boundaries; // edited positions
    };
    // The long region ramps over 256 frames at each end, hence 4256 and 8744. The short one has
    // only 300 frames, so its ramps meet at 4150.
    const Case cases[] = {
        { "fade-in with its own origin",
          [] (EditState& e)
          {
              e.fadeIn = 3000;
              e.fadeInOrigin = 5000;
              e.fadeInShape = 0;
          },
          { 5000, 8000 } },
        { "fade-out with its own origin",
          [] (EditState& e)
          {
              // A fade-out's origin is its end, so it starts at 15000 - 3000 = 12000.
              e.fadeOut = 3000;
              e.fadeOutOrigin = 15000;
              e.fadeOutShape = 3;
          },
          { 12000, 15000 } },
        { "anchored fades", [] (EditState& e) { e.fadeIn = e.fadeOut = 2000; }, { 2000, 18000 } },
        { "long region", [] (EditState& e) { e.addVolumeChange (4000, 9000, 6.0f); }, { 4000, 4256, 8744, 9000 } },
        { "short region", [] (EditState& e) { e.addVolumeChange (4000, 4300, -12.0f); }, { 4000, 4150, 4300 } },
        { "one-frame region", [] (EditState& e) { e.addVolumeChange (7000, 7001, -20.0f); }, { 7000 } },
        { "crossfaded join", [] (EditState& e) { e.cut (10000, 10500); }, { 9880, 10000, 10120 } },
        { "trims", [] (EditState& e) { e.keep (3000, 17000); }, { 3000, 17000 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditState e (20000);
        c.edit (e);
        e.normalise();
        for (const auto boundary : c.boundaries)
        {
            for (juce::int64 q = boundary - 2; q <= boundary + 2; ++q)
            {
                // Boundaries are edited positions but the take is filled by source frame: after
                // the cut of 500 frames, position 10120 reads frame 10620.
                const juce::int64 frame = e.sourcePosition (q);
                // A new take for each position keeps all other frames silent, so no louder
                // neighbour can hide a wrong gain.
                const auto take =
                    takeOf (20000, 48000.0, 1, [frame] (juce::int64 i, int) { return i == frame ? 0.8f : 0.0f; });
                EXPECT_EQ (fastPeakOfEdited (*take, e), peakOfEdited (*take, e)) << "position " << q;
            }
        }
    }
}
