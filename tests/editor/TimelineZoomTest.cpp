/*
 * Checks the arithmetic that maps samples to pixels on the timeline, with plain facts in place of
 * a session. Three values move together: the samples per pixel, the offset of the left edge in
 * samples, and the flag that the whole extent is shown. Tests first fit or set a view, then zoom
 * around a point or let it follow the transport, and compare all that should have changed. Most
 * use a width of 1000 px, so a scale of 480 spans 480000 samples.
 */
#include "editor/TimelineZoom.h"

#include <gtest/gtest.h>

using spoolbox::ui::TimelineFacts;
using spoolbox::ui::TimelineZoom;

namespace
{
// The fields not set here keep their defaults, which the tests rely on for a take that is neither
// recording nor playing.
TimelineFacts simple (juce::int64 length)
{
    TimelineFacts f;
    f.sampleRate = 48000.0;
    f.length = length;
    return f;
}

TimelineFacts advanced (juce::int64 length, juce::int64 tapeEnd)
{
    auto f = simple (length);
    f.advanced = true;
    f.tapeExtentEnd = tapeEnd;
    return f;
}
} // namespace

TEST (TimelineZoom, AnEmptySimpleTakeFitsOneSecond)
{
    TimelineZoom z;
    z.zoomToFit (simple (0), 1000.0f);
    // An empty take counts as one second, 48000 samples over 1000 px, so the scale cannot become
    // zero.
    EXPECT_DOUBLE_EQ (z.samplesPerPixel, 48.0);
    EXPECT_TRUE (z.fitWhole);
    EXPECT_EQ (z.offset, 0.0);
    EXPECT_DOUBLE_EQ (TimelineZoom::extent (simple (100000)), 100000.0);
}

TEST (TimelineZoom, TheAdvancedExtentIsAtLeastThirtySecondsWithRoomAfterTheLastClip)
{
    EXPECT_DOUBLE_EQ (TimelineZoom::extent (advanced (48000, 48000)), 30.0 * 48000.0);
    // The later of the two ends counts, with 5 % added: 60 s gives 63 s, above the 30 s minimum.
    EXPECT_DOUBLE_EQ (TimelineZoom::extent (advanced (60 * 48000, 50 * 48000)), 1.05 * 60 * 48000.0);
    // An effect tail beyond the last clip counts as well.
    EXPECT_DOUBLE_EQ (TimelineZoom::extent (advanced (60 * 48000, 80 * 48000)), 1.05 * 80 * 48000.0);
}

TEST (TimelineZoom, ZoomingStopsAtSixteenPixelsPerSampleAndAtTheFitScale)
{
    const auto f = simple (480000);
    TimelineZoom z;
    z.zoomToFit (f, 1000.0f);
    // From 480, thirteen halvings would already pass the limit of 0.0625, so a hundred steps show
    // that it holds.
    for (int i = 0; i < 100; ++i)
        z.zoomAround (f, 1000.0f, 0.5, 500.0);
    EXPECT_DOUBLE_EQ (z.samplesPerPixel, 0.0625);
    EXPECT_FALSE (z.fitWhole);
    for (int i = 0; i < 100; ++i)
        z.zoomAround (f, 1000.0f, 2.0, 500.0);
    EXPECT_DOUBLE_EQ (z.samplesPerPixel, 480.0);
    EXPECT_TRUE (z.fitWhole);
    EXPECT_EQ (z.offset, 0.0);

    // 0.999 of the fit scale counts as fitted; just below it does not.
    z.samplesPerPixel = 480.0 * 0.999;
    // A factor of 1 leaves the scale alone and only has the fitted flag worked out again.
    z.zoomAround (f, 1000.0f, 1.0, 0.0);
    EXPECT_TRUE (z.fitWhole);
    z.samplesPerPixel = 480.0 * 0.998;
    z.zoomAround (f, 1000.0f, 1.0, 0.0);
    EXPECT_FALSE (z.fitWhole);
}

TEST (TimelineZoom, ZoomingKeepsTheSampleUnderThePointer)
{
    const auto f = simple (480000);
    TimelineZoom z;
    z.zoomToFit (f, 1000.0f);
    // The sample under x is x * scale + offset, here 300 * 480 = 144000. At a quarter of the
    // scale, 120, the offset must become 144000 - 36000 = 108000.
    const double before = 300.0 * z.samplesPerPixel + z.offset;
    z.zoomAround (f, 1000.0f, 0.25, 300.0);
    EXPECT_NEAR (300.0 * z.samplesPerPixel + z.offset, before, 1e-6);
    // Near the end the offset is held so that the view stays inside the extent.
    z.zoomAround (f, 1000.0f, 0.5, 999.0);
    EXPECT_LE (z.offset + 1000.0 * z.samplesPerPixel, 480000.0 + 1e-6);
}

TEST (TimelineZoom, ARecordingWidensInStepsOfAQuarter)
{
    struct Case
    {
        double seconds, span;
    };
    // The span starts at 30 s and grows by a factor of 1.25. It widens before the recording
    // reaches the right edge: 27.7 s still fits in 30 s, but 27.8 s already takes 37.5 s.
    for (const auto c : { Case { 0.0, 30.0 }, Case { 27.7, 30.0 }, Case { 27.8, 37.5 }, Case { 34.7, 37.5 },
                          Case { 35.0, 46.875 }, Case { 43.0, 46.875 }, Case { 44.0, 58.59375 } })
    {
        auto f = simple ((juce::int64) (c.seconds * 48000.0));
        f.recording = true;
        TimelineZoom z;
        // Leftover values from an earlier view, which following a recording has to replace.
        z.fitWhole = false;
        z.offset = 1234.0;
        z.follow (f, 1000.0f);
        EXPECT_NEAR (z.samplesPerPixel * 1000.0 / 48000.0, c.span, 1e-9) << c.seconds;
        EXPECT_EQ (z.offset, 0.0);
        EXPECT_TRUE (z.fitWhole);
    }
}

TEST (TimelineZoom, PlayingTurnsThePageSoThePlayheadStandsAtFivePercent)
{
    auto f = simple (48000 * 600);
    f.playing = true;
    TimelineZoom z;
    z.fitWhole = false;
    z.samplesPerPixel = 100.0; // 100000 samples across 1000 px
    z.offset = 0.0;
    f.playhead = 97000; // inside the right 2 %: nothing moves
    z.follow (f, 1000.0f);
    EXPECT_EQ (z.offset, 0.0);
    // One sample past 98 % of the view. The new offset is the playhead less 5 % of 100000 samples,
    // 93001.
    f.playhead = 98001;
    z.follow (f, 1000.0f);
    EXPECT_DOUBLE_EQ (z.offset, 98001.0 - 5000.0);
    f.playhead = 50000; // left of the view
    z.follow (f, 1000.0f);
    EXPECT_DOUBLE_EQ (z.offset, 45000.0);
    // Stopped, the view stays where it is.
    f.playing = false;
    f.playhead = 900000;
    z.follow (f, 1000.0f);
    EXPECT_DOUBLE_EQ (z.offset, 45000.0);
}

TEST (TimelineZoom, AWidthOfZeroCountsAsOne)
{
    const auto f = simple (480000);
    // Widths below one pixel are raised to 1, which keeps the division by the width defined.
    EXPECT_DOUBLE_EQ (TimelineZoom::fitScale (f, 0.0f), 480000.0);
    EXPECT_DOUBLE_EQ (TimelineZoom::fitScale (f, 0.5f), 480000.0);
    TimelineZoom z;
    z.zoomToFit (f, 0.0f);
    EXPECT_DOUBLE_EQ (z.samplesPerPixel, 480000.0);
    z.fitWhole = true;
    z.follow (f, 0.0f);
    EXPECT_DOUBLE_EQ (z.samplesPerPixel, 480000.0);
    EXPECT_EQ (z.offset, 0.0);
}
