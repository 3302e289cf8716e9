/*
 * Checks how the knob and the fader turn mouse input into values, and how they report it. A
 * recorder hooks their callbacks and writes down the order, since each change made by the mouse
 * must lie between a start and an end. Setting a value from code repaints but calls nobody back,
 * while setting a proportion or position does both, and neither acts when the value stays the
 * same. The fader also passes through a law between decibels and travel, which is tested by itself
 * first. Mouse tests skip without a display.
 */
#include "ControlTesting.h"
#include "look/ApproximatelyEqual.h"
#include "look/TapeFader.h"
#include "look/TapeKnob.h"

#include <cmath>
#include <limits>

using namespace spoolbox::ui;
using spoolbox::testing::MouseWindow;
using spoolbox::testing::RepaintRecorder;

namespace
{
// The callbacks of a knob or fader, in the order they came: "start", "end" and the values.
template <typename Control> struct Gestures
{
    // Replaces the control's callbacks with ones that capture this. The recorder must therefore
    // stay in place and exist while the control is in use.
    explicit Gestures (Control& control)
    {
        control.onDragStart = [this] { log.add ("start"); };
        control.onDragEnd = [this] { log.add ("end"); };
        control.onChange = [this] (double v)
        {
            // The log keeps only the order and the values go into their own list, so a test can
            // compare the sequence as one string.
            log.add ("change");
            values.push_back (v);
        };
    }
    juce::String text() const { return log.joinIntoString (" "); }
    void clear()
    {
        log.clear();
        values.clear();
    }
    juce::StringArray log;
    std::vector<double> values;
};
} // namespace

TEST (ApproximatelyEqual, ToleratesRoundingAlsoForNegativeValues)
{
    // In doubles 0.1 + 0.2 is slightly above 0.3, so an exact test would call them different.
    EXPECT_TRUE (spoolbox::approximatelyEqual (0.1 + 0.2, 0.3));
    EXPECT_TRUE (spoolbox::approximatelyEqual (-0.1 - 0.2, -0.3));
    // The neighbouring double, the smallest possible difference at -60. A tolerance scaled by the
    // signed value would be negative here and reject it.
    EXPECT_TRUE (spoolbox::approximatelyEqual (-60.0, std::nextafter (-60.0, 0.0)));
    // A tolerance relative to the size shrinks to nothing at 0, so tiny values need an absolute
    // allowance.
    EXPECT_TRUE (spoolbox::approximatelyEqual (0.0, std::numeric_limits<double>::denorm_min()));
    EXPECT_FALSE (spoolbox::approximatelyEqual (-3.0, -3.1));
    // The tolerance must stay narrow: 1.0e-12 is already some 4500 rounding steps at 1.
    EXPECT_FALSE (spoolbox::approximatelyEqual (1.0, 1.0 + 1.0e-12));
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // Infinity minus itself is not a number, so a comparison by difference alone would fail here.
    EXPECT_TRUE (spoolbox::approximatelyEqual (inf, inf));
    EXPECT_FALSE (spoolbox::approximatelyEqual (inf, 1.0e308));
    EXPECT_FALSE (spoolbox::approximatelyEqual (nan, nan));
}

TEST (TapeKnob, DragIsOneGestureAndFollowsTheMappings)
{
    if (! MouseWindow::available())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";

    TapeKnob knob;
    // The two mappings must be inverses of each other. The mouse moves the proportion, while the
    // value and the callbacks use the mapped range.
    knob.fromProportion = [] (double p) { return p * 20.0 - 10.0; }; // -10 .. +10
    knob.toProportion = [] (double v) { return (v + 10.0) / 20.0; };
    knob.setValue (0.0);
    Gestures gestures (knob);
    MouseWindow window (knob, 60, 60);

    window.press ({ 30.0f, 30.0f });
    window.drag ({ 30.0f, 8.0f });   // 22 pixels up: a tenth of the sweep
    window.drag ({ 31.0f, 8.0f });   // no vertical change: no call
    window.drag ({ 30.0f, 140.0f }); // far down: clamped at the bottom stop
    window.release ({ 30.0f, 140.0f });
    EXPECT_EQ (gestures.text(), "start change change end");
    ASSERT_EQ (gestures.values.size(), 2u);
    // The full sweep is 220 pixels. From 0, which is proportion 0.5, 22 pixels up give 0.6, and
    // 0.6 x 20 - 10 = 2.
    EXPECT_NEAR (gestures.values[0], 2.0, 1.0e-9);
    EXPECT_NEAR (gestures.values[1], -10.0, 1.0e-9);
    EXPECT_FALSE (knob.dragging);

    // With Shift a full sweep takes 900 pixels.
    gestures.clear();
    window.pause (1000);
    window.press ({ 30.0f, 50.0f });
    window.drag ({ 30.0f, -40.0f }, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    window.release ({ 30.0f, -40.0f });
    ASSERT_EQ (gestures.values.size(), 1u);
    // The knob still stands at its bottom stop. 90 of 900 pixels are a tenth of the sweep, or 2
    // units, so it reaches -8.
    EXPECT_NEAR (gestures.values[0], -10.0 + 20.0 * 90.0 / 900.0, 1.0e-9);
}

TEST (TapeKnob, DoubleClickReturnsToTheDefaultAsAGestureOfItsOwn)
{
    if (! MouseWindow::available())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";

    TapeKnob knob;
    knob.defaultValue = 0.5;
    knob.setValue (0.2);
    Gestures gestures (knob);
    MouseWindow window (knob, 60, 60);

    window.doubleClick ({ 30.0f, 30.0f });
    // Each press and release is a gesture; the framework sends the double click after the
    // second release.
    EXPECT_EQ (gestures.text(), "start end start end start change end");
    ASSERT_EQ (gestures.values.size(), 1u);
    EXPECT_DOUBLE_EQ (gestures.values[0], 0.5);

    // At its default already, a double click calls no onChange.
    gestures.clear();
    window.pause (1000);
    window.doubleClick ({ 30.0f, 30.0f });
    // The third pair still appears, but without a change between its start and end.
    EXPECT_EQ (gestures.text(), "start end start end start end");
}

TEST (TapeKnob, EachWheelNotchIsAStep)
{
    if (! MouseWindow::available())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";

    TapeKnob knob;
    knob.setValue (0.5);
    Gestures gestures (knob);
    MouseWindow window (knob, 60, 60);

    window.wheel ({ 30.0f, 30.0f }, 0.0f, 0.1f);
    window.wheel ({ 30.0f, 30.0f }, 0.0f, -0.1f);
    window.wheel ({ 30.0f, 30.0f }, 0.0f, -0.1f, juce::ModifierKeys::shiftModifier);
    // The step has a fixed size whatever the delta: 0.3 sideways moves the knob by 0.025, just as
    // 0.1 upwards did. Shift cuts the step to a fifth, 0.005.
    window.wheel ({ 30.0f, 30.0f }, 0.3f, 0.0f); // only sideways: one step down
    EXPECT_EQ (gestures.text(), "start change end start change end start change end start change end");
    ASSERT_EQ (gestures.values.size(), 4u);
    EXPECT_NEAR (gestures.values[0], 0.525, 1.0e-12);
    EXPECT_NEAR (gestures.values[1], 0.5, 1.0e-12);
    EXPECT_NEAR (gestures.values[2], 0.495, 1.0e-12);
    EXPECT_NEAR (gestures.values[3], 0.47, 1.0e-12);
}

TEST (TapeKnob, SettersRepaintOnlyOnChangeAndOnlySetProportionCallsBack)
{
    TapeKnob knob;
    knob.setSize (60, 60);
    Gestures gestures (knob);
    auto& repaints = RepaintRecorder::attach (knob);

    // Setting the value repaints without onChange, so an owner that updates the knob does not hear
    // its own change back.
    knob.setValue (-0.3);
    EXPECT_EQ (repaints.count(), 1);
    knob.setValue (-0.1 - 0.2); // equal within rounding: the exact framework test would differ
    EXPECT_EQ (repaints.count(), 1);
    EXPECT_TRUE (gestures.log.isEmpty());

    knob.setProportion (1.7); // clamped to 1
    EXPECT_EQ (knob.value, 1.0);
    knob.setProportion (1.0);
    // Not a number is ignored. If stored, it would differ from every later value, itself included.
    knob.setProportion (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (gestures.text(), "change");
    EXPECT_EQ (repaints.count(), 2);
    EXPECT_EQ (knob.textFor (0.256), "0.26");
}

TEST (TapeKnob, ArcIsDrawnOnlyAwayFromItsOrigin)
{
    auto picture = [] (double value, double origin)
    {
        TapeKnob knob;
        knob.setSize (80, 80);
        knob.arcOrigin = origin;
        knob.setValue (value);
        return spoolbox::testing::render (knob);
    };
    // The arc lies between the ticks and the skirt; at the 12 o'clock position (x 40, y 10 to 12).
    auto arcAlpha = [] (const juce::Image& image) { return image.getPixelAt (40, 10).getAlpha(); };
    EXPECT_EQ (arcAlpha (picture (0.5, 0.5)), 0);
    // A distance of 0.001 is too short to be drawn as an arc.
    EXPECT_EQ (arcAlpha (picture (0.501, 0.5)), 0);
    // The top of the dial is proportion 0.5. An arc from 0 to 0.9 passes it, while one from 0 to
    // 0.4 stops before it.
    EXPECT_GT (arcAlpha (picture (0.9, 0.0)), 100);
    EXPECT_EQ (arcAlpha (picture (0.4, 0.0)), 0);
}

TEST (FaderLaw, PositionsAndLevels)
{
    // Three straight pieces meet at -20 dB (0.3) and 0 dB (0.75). For -40 dB that is halfway along
    // the lowest piece, 0.15, and for 6 dB halfway along the top one, 0.875. Levels outside -60 to
    // 12 dB stay at the ends.
    const std::pair<double, double> law[] = { { -80.0, 0.0 }, { -60.0, 0.0 },   { -40.0, 0.15 },
                                              { -20.0, 0.3 }, { -10.0, 0.525 }, { 0.0, 0.75 },
                                              { 6.0, 0.875 }, { 12.0, 1.0 },    { 20.0, 1.0 } };
    for (const auto& [dB, position] : law)
        EXPECT_NEAR (faderPosition (dB), position, 1.0e-12) << dB;

    const std::pair<double, double> inverse[] = { { -0.1, -60.0 }, { 0.0, -60.0 }, { 0.15, -40.0 }, { 0.3, -20.0 },
                                                  { 0.75, 0.0 },   { 1.0, 12.0 },  { 1.5, 12.0 } };
    for (const auto& [position, dB] : inverse)
        EXPECT_NEAR (faderDecibels (position), dB, 1.0e-12) << position;

    // Steps of 0.7 dB visit the three pieces at uneven points, so an error in either direction's
    // slope shows up in the round trip.
    for (double dB = -60.0; dB <= 12.0; dB += 0.7)
        EXPECT_NEAR (faderDecibels (faderPosition (dB)), dB, 1.0e-9) << dB;
}

TEST (TapeFader, PositionsRoundToATenthOfADecibel)
{
    TapeFader fader;
    fader.setSize (50, 228); // a travel of 200 pixels
    Gestures gestures (fader);
    auto& repaints = RepaintRecorder::attach (fader);

    fader.setPosition (faderPosition (-3.04));
    fader.setPosition (faderPosition (-3.04));
    fader.setPosition (faderPosition (-2.96));
    // Both -3.04 and -2.96 round to -3.0, so the second and third calls change nothing.
    EXPECT_EQ (gestures.text(), "change");
    ASSERT_EQ (gestures.values.size(), 1u);
    EXPECT_EQ (gestures.values[0], -3.0);
    EXPECT_EQ (fader.value, -3.0);
    EXPECT_EQ (repaints.count(), 1);

    fader.setValue (-3.0);
    // A new value from code: it repaints, but the list of reported values stays at one.
    fader.setValue (-12.5);
    EXPECT_EQ (repaints.count(), 2);
    EXPECT_EQ (gestures.values.size(), 1u);
    // The slot leaves 14 pixels at either end, 228 - 28 = 200, and is centred across the width:
    // (50 - 6) / 2 = 22.
    EXPECT_EQ (fader.slotBounds(), juce::Rectangle<float> (22.0f, 14.0f, 6.0f, 200.0f));
}

TEST (TapeFader, DragDoubleClickAndWheelFollowTheLaw)
{
    if (! MouseWindow::available())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";

    TapeFader fader;
    Gestures gestures (fader);
    MouseWindow window (fader, 50, 228); // a travel of 200 pixels

    // From 0 dB (0.75) 45 pixels down is 0.525: -10 dB.
    window.press ({ 25.0f, 60.0f });
    window.drag ({ 25.0f, 105.0f });
    window.release ({ 25.0f, 105.0f });
    EXPECT_EQ (gestures.text(), "start change end");
    ASSERT_EQ (gestures.values.size(), 1u);
    EXPECT_NEAR (gestures.values[0], -10.0, 1.0e-12);

    // With Shift 4 x 200 pixels make the travel: 80 pixels up from 0.525 is 0.625.
    gestures.clear();
    window.pause (1000);
    window.press ({ 25.0f, 100.0f });
    window.drag ({ 25.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    window.release ({ 25.0f, 20.0f });
    ASSERT_EQ (gestures.values.size(), 1u);
    EXPECT_NEAR (gestures.values[0], -5.6, 1.0e-12); // (0.625 - 0.75) / 0.45 x 20 = -5.56, rounded

    gestures.clear();
    window.pause (1000);
    window.doubleClick ({ 25.0f, 60.0f });
    EXPECT_EQ (gestures.text(), "start end start end start change end");
    // The fader's default is 0 dB, where a double click returns it.
    EXPECT_EQ (fader.value, 0.0);

    gestures.clear();
    window.pause (1000);
    window.wheel ({ 25.0f, 60.0f }, 0.0f, 0.2f); // +0.02 above 0.75: +0.96 dB, rounded +1.0
    // From 1.0 dB, position 0.7708, a step of 0.02 down gives 0.7508. That is 0.04 dB, which
    // rounds to 0.0, so rounding does not pile up here.
    window.wheel ({ 25.0f, 60.0f }, 0.2f, 0.0f); // sideways only: a step down
    window.wheel ({ 25.0f, 60.0f }, 0.0f, -0.2f, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (gestures.text(), "start change end start change end start change end");
    ASSERT_EQ (gestures.values.size(), 3u);
    EXPECT_EQ (gestures.values[0], 1.0);
    EXPECT_EQ (gestures.values[1], 0.0);
    // Shift makes the step 0.004. At 0.746 the law gives about -0.18 dB, which rounds to -0.2.
    EXPECT_NEAR (gestures.values[2], std::round (faderDecibels (0.75 - 0.004) * 10.0) / 10.0, 1.0e-12);
}
