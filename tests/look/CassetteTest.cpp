/*
 * Tests the cassette picture by numbers, not by a reference image. The reels are checked through
 * the angles, position and repaint requests that advanceReels leaves behind, with reelRadius
 * giving the size of a pack for a share of tape from 0 to 1. The label is rendered and its ink
 * counted by colour. Both view tests count repaints with a RepaintRecorder, and the label test
 * takes it off before it renders.
 */
#include "ControlTesting.h"
#include "look/CassetteView.h"

#include <cmath>

using namespace spoolbox::ui;
using spoolbox::testing::RepaintRecorder;

TEST (ReelModel, PackRadiiFollowTheWoundTape)
{
    EXPECT_NEAR (reelRadius (0.0), 0.056f, 1.0e-6f);
    EXPECT_NEAR (reelRadius (1.0), 0.17f, 1.0e-6f);
    EXPECT_NEAR (reelRadius (-3.0), 0.056f, 1.0e-6f);
    EXPECT_NEAR (reelRadius (2.0), 0.17f, 1.0e-6f);
    // The area of tape grows linearly: half the tape holds half the added area.
    const double half = std::pow (reelRadius (0.5), 2.0), empty = std::pow (reelRadius (0.0), 2.0),
                 full = std::pow (reelRadius (1.0), 2.0);
    // Worked out: the squares are 0.003136 and 0.0289, their mean is 0.016018, so half the tape
    // has a radius of about 0.1266, more than the 0.113 halfway between the two radii.
    EXPECT_NEAR (half - empty, (full - empty) / 2.0, 1.0e-7);
}

TEST (CassetteView, ReelsTurnWithTheTapeAndRepaintOnlyTheirWindow)
{
    CassetteView view;
    view.setSize (360, 240);
    auto& repaints = RepaintRecorder::attach (view);
    EXPECT_EQ (view.reelWindowArea(), juce::Rectangle<int> (75, 81, 210, 51));

    view.advanceReels (0.0, 0.0f, 1.0 / 60.0);
    EXPECT_EQ (repaints.count(), 0);

    // Playing at position 0: the bare right hub turns about three times as fast.
    view.advanceReels (0.0, 1.0f, 0.5);
    const double moved = 0.3456 * 0.5;
    const double twoPi = juce::MathConstants<double>::twoPi;
    // fmod keeps the sign of its first argument, so a full turn is added and fmod taken again. For
    // the right reel, 0.4 - 0.1728 / 0.056 is about -2.686, which becomes 3.598.
    auto wrapped = [twoPi] (double a) { return std::fmod (std::fmod (a, twoPi) + twoPi, twoPi); };
    EXPECT_NEAR (view.leftAngle, wrapped (0.0 - moved / 0.17), 1.0e-5);
    EXPECT_NEAR (view.rightAngle, wrapped (0.4 - moved / 0.056), 1.0e-5);
    EXPECT_NEAR ((moved / reelRadius (0.0)) / (moved / reelRadius (1.0)), 3.04, 0.01);
    ASSERT_EQ (repaints.count(), 1);
    EXPECT_EQ (repaints.areas[0], view.reelWindowArea());
    EXPECT_GE (view.leftAngle, 0.0f);
    EXPECT_LT (view.rightAngle, (float) twoPi);

    // Standing at a new place (a seek): the packs change, the reels do not turn.
    const float left = view.leftAngle, right = view.rightAngle;
    view.advanceReels (0.5, 0.0f, 1.0 / 60.0);
    EXPECT_EQ (repaints.count(), 2);
    EXPECT_EQ (view.position, 0.5);
    EXPECT_EQ (view.leftAngle, left);
    EXPECT_EQ (view.rightAngle, right);
    // A step of 0.00005 is too small to ask for a repaint, where the jump to 0.5 did.
    view.advanceReels (0.50005, 0.0f, 1.0 / 60.0);
    EXPECT_EQ (repaints.count(), 2);

    // Backwards the reels turn the other way; positions are clamped.
    view.advanceReels (7.0, -2.0f, 0.01);
    EXPECT_EQ (view.position, 1.0);
    // The clamped position sets the packs before the turn, so the left reel is a bare hub here:
    // 0.006912 / 0.056 adds about 0.123 radians.
    EXPECT_NEAR (view.leftAngle, wrapped (left + 2.0 * 0.3456 * 0.01 / 0.056), 1.0e-5);
}

TEST (CassetteView, LabelRepaintsOnChangeAndWritesInTheRightInk)
{
    CassetteView view;
    view.setSize (360, 240);
    {
        auto& repaints = RepaintRecorder::attach (view);
        view.setLabel ({}, false, false);
        EXPECT_EQ (repaints.count(), 0);
        view.setLabel ("Late show", true, false);
        view.setLabel ("Late show", true, false);
        view.setLabel ("Late show", true, true);
        EXPECT_EQ (repaints.count(), 2);
        view.setCachedComponentImage (nullptr);
    }

    // The writing area of the label, and the ink found there.
    const juce::Rectangle<int> writing { 70, 31, 249, 36 };
    auto inkIn = [&] (const juce::String& label, bool hasAudio, bool recording)
    {
        view.setLabel (label, hasAudio, recording);
        const auto image = spoolbox::testing::render (view);
        int red = 0, blue = 0, faintBlue = 0;
        for (int y = writing.getY(); y < writing.getBottom(); ++y)
            for (int x = writing.getX(); x < writing.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // The two blue limits nest: a pixel that passes for blue, more than 25 above red,
                // also counts as faintBlue, more than 5 above. Faded ink therefore shows as a high
                // third count with a second of 0.
                red += c.getRed() > c.getGreen() + 80 ? 1 : 0;
                blue += c.getBlue() > c.getRed() + 25 ? 1 : 0;
                faintBlue += c.getBlue() > c.getRed() + 5 ? 1 : 0;
            }
        return std::array<int, 3> { red, blue, faintBlue };
    };
    const auto written = inkIn ("Late show", true, false);
    const auto blank = inkIn ("Late show", false, false);
    const auto recording = inkIn ("Late show", false, true);
    EXPECT_GT (written[1], 50); // full blue ink
    EXPECT_EQ (written[0], 0);
    EXPECT_EQ (blank[1], 0); // "blank tape" in faded ink
    EXPECT_GT (blank[2], 50);
    EXPECT_EQ (blank[0], 0);
    EXPECT_GT (recording[0], 50); // red ink while recording
    EXPECT_EQ (recording[2], 0);
}
