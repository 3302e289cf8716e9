#include "ControlTesting.h"
#include "look/MeterBar.h"
#include "look/VuMeter.h"

#include <cmath>

using namespace spoolbox::ui;
using spoolbox::testing::RepaintRecorder;

TEST (MeterBar, SegmentsCoverThreeDecibelsEach)
{
    const std::pair<float, int> cases[] = {
        { 0.0f, 0 },
        { -1.0f, 0 },
        { 1.0e-6f, 0 }, // below -45 dBFS
        { std::pow (10.0f, -44.0f / 20.0f), 1 },
        { std::pow (10.0f, -3.0f / 20.0f), 14 },
        { 0.5f, 13 },
        { 1.0f, 15 },
        { 1.1f, 16 },
        { 100.0f, 16 },
    };
    for (const auto& [gain, segments] : cases)
        EXPECT_EQ (MeterBar::segmentsFor (gain), segments) << gain;
}

TEST (MeterBar, FallsAt24DecibelsASecondAndHoldsThePeak)
{
    MeterBar bar;
    bar.setSize (14, 120);
    auto& repaints = RepaintRecorder::attach (bar);

    bar.setLevel (0.0f, 0.0); // the first call always draws
    EXPECT_EQ (repaints.count(), 1);
    bar.setLevel (0.0f, 1.0 / 60.0);
    EXPECT_EQ (repaints.count(), 1);

    bar.setLevel (1.0f, 0.0);
    EXPECT_EQ (bar.litSegments, 15);
    bar.setLevel (1.1f, 0.0);
    EXPECT_EQ (bar.litSegments, 16);
    EXPECT_EQ (bar.peakSegment, 16);
    EXPECT_EQ (repaints.count(), 3);

    bar.setLevel (0.0f, 0.5); // 1.1 less 12 dB: -11.2 dBFS
    EXPECT_NEAR (bar.level, 1.1f * std::pow (10.0f, -12.0f / 20.0f), 1.0e-6f);
    EXPECT_EQ (bar.litSegments, 12);
    EXPECT_EQ (bar.peakSegment, 16);
    bar.setLevel (0.0f, 0.5); // -23.2 dBFS, the peak held 1.0 s so far
    EXPECT_EQ (bar.litSegments, 8);
    EXPECT_EQ (bar.peakSegment, 16);
    bar.setLevel (0.0f, 0.25); // held past 1.2 s: the peak drops to the level (-29.2 dBFS)
    EXPECT_EQ (bar.litSegments, 6);
    EXPECT_EQ (bar.peakSegment, 6);
    EXPECT_EQ (repaints.count(), 6);

    bar.setLevel (0.0f, 5.0); // more than 100 dB of fall: nothing left
    EXPECT_EQ (bar.level, 0.0f);
    EXPECT_EQ (bar.litSegments, 0);
}

TEST (MeterBar, PeakSegmentIsLitAboveTheLevel)
{
    MeterBar bar;
    bar.setSize (14, 132); // 128 inside: 8 pixels a segment
    bar.setLevel (0.7f, 0.0);
    bar.setLevel (0.001f, 1.0); // the level falls 24 dB (-27.1 dBFS: 6 segments), the peak (14) is held
    ASSERT_EQ (bar.litSegments, 6);
    ASSERT_EQ (bar.peakSegment, 14);
    const auto image = spoolbox::testing::render (bar);
    auto segmentColour = [&] (int i) // the middle row of a segment
    {
        const int y = 2 + 128 - i * 8 - 4;
        return image.getPixelAt (7, y);
    };
    const auto lit = segmentColour (5), unlit = segmentColour (6), peak = segmentColour (13);
    EXPECT_GT (lit.getGreen(), 150);
    EXPECT_LT (unlit.getGreen(), 60);
    EXPECT_GT (peak.getBrightness(), 0.4f);
    EXPECT_LT (segmentColour (12).getBrightness(), 0.3f);
}

TEST (VuLaw, MarksOfTheScale)
{
    EXPECT_NEAR (vuDeflection (-20.0f), 0.0f, 1.0e-6f);
    EXPECT_NEAR (vuDeflection (0.0f), 0.6857f, 1.0e-4f);
    EXPECT_NEAR (vuDeflection (3.0f), 1.0f, 1.0e-6f);
}

TEST (VuMeter, NeedleSettlesLikeASpring)
{
    VuMeter meter ("L");
    const float zeroVu = std::pow (10.0f, -14.0f / 20.0f);
    float highest = 0.0f;
    for (int tick = 0; tick < 180; ++tick)
    {
        meter.setLevel (zeroVu, zeroVu, 1.0 / 60.0);
        highest = juce::jmax (highest, meter.needle);
    }
    EXPECT_NEAR (meter.needle, 0.6857f, 1.0e-4f);
    EXPECT_GT (highest, 0.6857f + 0.005f); // it overshoots a little, as a damped needle does
    EXPECT_LT (highest, 0.6857f + 0.1f);

    for (int tick = 0; tick < 180; ++tick)
        meter.setLevel (0.0f, 0.0f, 1.0 / 60.0);
    EXPECT_NEAR (meter.needle, -0.04f, 1.0e-4f);

    meter.setLevel (100.0f, 0.0f, 2.0); // far above full scale: the pin holds it
    EXPECT_LE (meter.needle, 1.08f);
}

TEST (VuMeter, SubStepsAreAtMost100)
{
    // An independent integration: 100 steps of 5 ms from rest towards 0 VU.
    float needle = 0.0f, velocity = 0.0f;
    const float target = vuDeflection (0.0f);
    for (int i = 0; i < 100; ++i)
    {
        velocity += (float) (((target - needle) * 182.25f - velocity * 21.06f) * 0.005);
        needle += (float) (velocity * 0.005);
    }
    VuMeter meter ("R");
    meter.setLevel (std::pow (10.0f, -14.0f / 20.0f), 0.0f, 0.5);
    EXPECT_NEAR (meter.needle, needle, 1.0e-6f);
    EXPECT_NEAR (meter.velocity, velocity, 1.0e-5f);

    const float before = meter.needle, speed = meter.velocity;
    meter.setLevel (1.0f, 0.0f, 0.0); // no time: nothing moves
    EXPECT_EQ (meter.needle, before);
    EXPECT_EQ (meter.velocity, speed);
}

TEST (VuMeter, RepaintsOnlyTheNeedleSweepAndTheLamp)
{
    VuMeter meter ("L");
    meter.setSize (322, 152);
    for (int tick = 0; tick < 240; ++tick)
        meter.setLevel (0.0f, 0.0f, 1.0 / 60.0);
    auto& repaints = RepaintRecorder::attach (meter);

    // A lit lamp repaints only its own area.
    meter.setLevel (0.0f, 0.95f, 1.0 / 60.0);
    ASSERT_EQ (repaints.count(), 1);
    EXPECT_EQ (repaints.areas[0], meter.lampArea());
    EXPECT_EQ (meter.lampArea(), juce::Rectangle<int> (288, 11, 22, 22));
    meter.setLevel (0.0f, 0.0f, 0.5);
    meter.setLevel (0.0f, 0.0f, 0.5);
    meter.setLevel (0.0f, 0.0f, 0.1);
    EXPECT_EQ (repaints.count(), 1);
    EXPECT_GT (meter.peakLampLeft, 0.0);
    meter.setLevel (0.0f, 0.0f, 0.15); // 1.25 s since the peak: dark
    EXPECT_EQ (meter.peakLampLeft, 0.0);
    ASSERT_EQ (repaints.count(), 2);
    EXPECT_EQ (repaints.areas[1], meter.lampArea());

    // The needle: a change of 0.0005 is not drawn, 0.0007 is, over the old and new sweep.
    repaints.clear();
    meter.drawnNeedle = meter.needle - 0.0005f;
    meter.setLevel (0.0f, 0.0f, 0.0);
    EXPECT_EQ (repaints.count(), 0);
    meter.drawnNeedle = 0.5f;
    meter.setLevel (0.0f, 0.0f, 0.0);
    ASSERT_EQ (repaints.count(), 1);
    EXPECT_EQ (repaints.areas[0], meter.needleArea (0.5f).getUnion (meter.needleArea (meter.needle)));
    EXPECT_EQ (meter.drawnNeedle, meter.needle);

    // An upright needle at its centre: the line from the pivot up, grown and clipped to the face.
    EXPECT_EQ (meter.needleArea (0.5f), juce::Rectangle<int> (156, 37, 10, 115));
    meter.setSize (161, 76); // half the size
    EXPECT_EQ (meter.needleArea (0.5f), juce::Rectangle<int> (78, 18, 5, 58));
}
