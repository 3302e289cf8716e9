/*
 * Simulates and draws a needle meter with a peak lamp. The owner calls setLevel regularly with the
 * time passed since the last call; it moves the needle like a damped spring, counts the lamp down
 * and repaints just the areas that changed. Drawing is laid out in a fixed design space, and
 * designTransform fits that to the component for paint as well as for the repaint areas, so the
 * two stay in step.
 */
#include "VuMeter.h"

#include "Drawing.h"
#include "Fonts.h"
#include "Skin.h"

#include <cmath>

namespace spoolbox::ui
{

namespace
{
// In design units. The pivot is the point that paint derives again as cx and cy, 161 and 143 +
// 0.42 x 134 = 199.28. If they differ, the needle no longer points at its marks.
constexpr float pivotX = 161.0f, pivotY = 199.28f, needleLength = 156.78f;
const juce::Rectangle<float> faceArea { 9.0f, 9.0f, 304.0f, 134.0f };

// Deflection 0 is the left end of the scale at -0.84 radians, 0.5 points straight up and 1 is the
// right end.
float needleAngle (float deflection)
{
    return deflection * 1.68f - 0.84f;
}

juce::Point<float> tipOf (float deflection)
{
    const float a = needleAngle (deflection);
    return { pivotX + needleLength * std::sin (a), pivotY - needleLength * std::cos (a) };
}
} // namespace

// Linear in amplitude, not in decibels, which crowds the marks on the left. -20 VU gives 0, +3 VU
// gives 1, and 0 VU gives 0.9 / 1.3125, about 0.686. Below -20 VU the result is slightly negative.
float vuDeflection (float vu)
{
    return (std::pow (10.0f, vu / 20.0f) - 0.1f) / (std::pow (10.0f, 0.15f) - 0.1f);
}

VuMeter::VuMeter (const juce::String& labelText) : label (labelText)
{
    // Mouse events pass through to whatever lies behind the meter.
    setInterceptsMouseClicks (false, false);
}

juce::AffineTransform VuMeter::designTransform() const
{
    // The smaller ratio fits the whole design without distortion; the space left over is split
    // evenly between both sides.
    const float s = juce::jmin ((float) getWidth() / designWidth, (float) getHeight() / designHeight);
    return juce::AffineTransform::scale (s).translated (((float) getWidth() - designWidth * s) / 2.0f,
                                                        ((float) getHeight() - designHeight * s) / 2.0f);
}

juce::Rectangle<int> VuMeter::toComponent (juce::Rectangle<float> designArea) const
{
    if (designArea.isEmpty())
        return {};
    // Rounds outwards to whole pixels, so partly covered edge pixels are repainted too.
    return designArea.transformedBy (designTransform()).getSmallestIntegerContainer();
}

// The box from pivot to tip, widened to take in the stroke and the shadow, which lies up to 3
// units right and 2 down. A wider needle or a longer shadow needs a larger margin, or traces stay
// behind.
juce::Rectangle<int> VuMeter::needleArea (float deflection) const
{
    const auto tip = tipOf (deflection);
    const auto box = juce::Rectangle<float>::leftTopRightBottom (
        juce::jmin (pivotX, tip.x) - 5.0f, juce::jmin (pivotY, tip.y) - 5.0f, juce::jmax (pivotX, tip.x) + 5.0f,
        juce::jmax (pivotY, tip.y) + 9.0f);
    return toComponent (box.getIntersection ({ 0.0f, 0.0f, designWidth, designHeight }));
}

juce::Rectangle<int> VuMeter::lampArea() const
{
    // Leaves 2 units around the lamp's glow as paint draws it.
    return toComponent ({ 288.5f, 11.5f, 21.0f, 21.0f });
}

void VuMeter::setLevel (float gain, float peak, double seconds)
{
    if (! std::isfinite (seconds) || seconds < 0.0)
        seconds = 0.0;

    // Zero, negative and NaN gains all fail the test and count as silence, -100 dB.
    const float dBFS = gain > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (gain)) : -100.0f;
    // 0 VU stands for -14 dBFS: a gain of 0.2 is about -13.98 dBFS, so 0.02 VU and a deflection
    // near 0.69. The limits let the needle rest slightly past either end of the scale; an infinite
    // gain goes to the right one.
    const float target = juce::jlimit (-0.04f, 1.07f, std::isfinite (dBFS) ? vuDeflection (dBFS + 14.0f) : 1.07f);

    // Splits the time into steps of at most 2 ms, so the motion depends little on the call rate:
    // 1/60 s gives 9 steps of about 1.85 ms. The limit of 100 bounds the work after a pause, with
    // longer steps beyond 0.2 s.
    int steps = (int) std::ceil (seconds / 0.002);
    double dt = seconds;
    if (steps > 0)
    {
        steps = juce::jmin (steps, 100);
        dt = seconds / steps;
    }
    else
    {
        steps = 1;
    }
    for (int i = 0; i < steps; ++i)
    {
        // The velocity is updated first and the needle moves with the new one; this order keeps a
        // simulated spring steadier than the reverse.
        velocity += (float) (((target - needle) * stiffness - velocity * damping) * dt);
        needle += (float) (velocity * dt);
    }
    needle = juce::jlimit (-0.05f, 1.08f, needle);

    const bool wasLit = peakLampLeft > 0.0;
    // Lights from -0.5 dBFS, about 0.944. Each such peak restarts the full time, and otherwise the
    // elapsed seconds are taken off down to 0.
    if (peak >= std::pow (10.0f, -0.025f))
        peakLampLeft = lampSeconds;
    else
        peakLampLeft = juce::jmax (0.0, peakLampLeft - seconds);

    // Compared with the needle last sent for painting, not with the previous call, so slow drift
    // adds up until it shows. The threshold is about 0.16 units at the tip. The old area is
    // included to erase the old needle.
    if (std::abs (needle - drawnNeedle) > 0.0006f)
    {
        repaint (needleArea (drawnNeedle).getUnion (needleArea (needle)));
        drawnNeedle = needle;
    }
    // The lamp looks the same as long as it is lit, so it is repainted just when it goes on or
    // off.
    if (wasLit != (peakLampLeft > 0.0))
        repaint (lampArea());
}

void VuMeter::paint (juce::Graphics& g)
{
    const auto& skin = currentSkin();
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (designTransform());

    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.fillRoundedRectangle (0.0f, 2.0f, designWidth, designHeight, 8.0f);
    g.setGradientFill (
        juce::ColourGradient (skin.vuBezelLight, 0.0f, 0.0f, skin.vuBezelDark, 0.0f, designHeight, false));
    g.fillRoundedRectangle (0.0f, 0.0f, designWidth, designHeight, 8.0f);

    // Cuts off the lower part of the needle, whose pivot lies below the face, and keeps the rest
    // of the drawing within it.
    g.reduceClipRegion (faceArea.toNearestInt());
    const auto f = faceArea;
    g.setGradientFill (juce::ColourGradient (skin.vuFaceLight, f.getCentreX(), f.getBottom(), skin.vuFaceDark, f.getX(),
                                             f.getY(), true));
    g.fillRoundedRectangle (f, 4.0f);

    // The scale.
    const float cx = f.getCentreX(), cy = f.getBottom() + 0.42f * f.getHeight(), r = 1.08f * f.getHeight();
    // Marks and needle share the same two functions, so a needle at a given VU points at its mark.
    auto angleOfVu = [] (float vu) { return needleAngle (vuDeflection (vu)); };
    auto at = [cx, cy] (float radius, float angle)
    { return juce::Point<float> (cx + radius * std::sin (angle), cy - radius * std::cos (angle)); };
    auto strokeArc = [&] (float radius, float from, float to, float thickness)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        g.strokePath (arc, juce::PathStrokeType (thickness));
    };

    // The red band runs from 0 VU, about 0.31 radians, to the right end and is drawn before the
    // thin scale line.
    g.setColour (skin.vuRed);
    strokeArc (r - 4.0f, angleOfVu (0.0f), 0.84f, 6.0f);
    g.setColour (skin.vuScale.withAlpha (0.85f));
    strokeArc (r - 8.0f, -0.84f, 0.84f, 1.2f);

    const auto positive = skin.vuRed.darker (0.2f);
    g.setFont (uiFont (0.12f * f.getHeight(), juce::Font::bold));
    for (const int vu : { -20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3 })
    {
        const float a = angleOfVu ((float) vu);
        // The -2 mark is shorter and has no number. Numbers are printed without a sign; the minus
        // and plus beyond the ends of the scale supply it.
        const bool numbered = vu != -2;
        g.setColour (vu > 0 ? positive : skin.vuScale);
        g.drawLine ({ at (r - 8.0f, a), at (numbered ? r + 6.0f : r + 3.0f, a) }, numbered ? 1.6f : 1.1f);
        if (numbered)
            drawTextIfVisible (g, juce::String (std::abs (vu)),
                               juce::Rectangle<float> (30.0f, 14.0f).withCentre (at (r + 15.0f, a)),
                               juce::Justification::centred);
    }
    g.setColour (skin.vuScale);
    drawTextIfVisible (g, juce::String::charToString ((juce::juce_wchar) 0x2212),
                       juce::Rectangle<float> (16.0f, 14.0f).withCentre (at (r + 2.0f, -0.96f)),
                       juce::Justification::centred);
    g.setColour (positive);
    drawTextIfVisible (g, "+", juce::Rectangle<float> (16.0f, 14.0f).withCentre (at (r + 2.0f, 0.94f)),
                       juce::Justification::centred);
    g.setColour (skin.vuScale);
    g.setFont (uiFont (0.2f * f.getHeight(), juce::Font::bold));
    drawTextIfVisible (g, "VU", { cx - 30.0f, f.getY() + 0.62f * f.getHeight() - 12.0f, 60.0f, 24.0f },
                       juce::Justification::centred);

    // The needle and its shadow.
    const auto tip = tipOf (needle);
    g.setColour (juce::Colours::black.withAlpha (0.18f));
    g.drawLine ({ { pivotX + 3.0f, pivotY + 1.0f }, tip.translated (3.0f, 2.0f) }, 2.0f);
    g.setColour (skin.vuNeedle);
    g.drawLine ({ { pivotX, pivotY }, tip }, 1.7f);

    // The cover over the pivot.
    juce::Path cover;
    // Drawn after the needle so that it hides its lower part. The upper edge bulges from 125.58 at
    // the sides to 116.87 in the middle, halfway to the control point.
    cover.startNewSubPath (9.0f, 143.0f);
    cover.lineTo (9.0f, 125.58f);
    cover.quadraticTo (161.0f, 108.16f, 313.0f, 125.58f);
    cover.lineTo (313.0f, 143.0f);
    cover.closeSubPath();
    g.setGradientFill (
        juce::ColourGradient (skin.vuBezelLight.brighter (0.1f), 0.0f, 116.2f, skin.vuBezelDark, 0.0f, 143.0f, false));
    g.fillPath (cover);

    g.setColour (skin.bandText.withAlpha (0.85f));
    g.setFont (uiFont (11.0f, juce::Font::bold));
    drawTextIfVisible (g, label, { 19.0f, 125.0f, 30.0f, 14.0f }, juce::Justification::centredLeft);
    g.setFont (logoFont (10.0f));
    drawTextIfVisible (g, "Spoolbox", { 233.0f, 125.0f, 70.0f, 14.0f }, juce::Justification::centredRight);

    // The glow and the lamp's core share the centre 299, 22, as does lampArea; move them together
    // or the repaint misses part of the glow.
    if (peakLampLeft > 0.0)
    {
        g.setColour (skin.red.withAlpha (0.4f));
        g.fillEllipse (290.5f, 13.5f, 17.0f, 17.0f);
        g.setColour (skin.red);
    }
    else
    {
        g.setColour (skin.red.darker (0.75f));
    }
    g.fillEllipse (294.5f, 17.5f, 9.0f, 9.0f);
    g.setColour (skin.vuScale.withAlpha (0.8f));
    g.setFont (uiFont (8.5f, juce::Font::bold));
    drawTextIfVisible (g, "PEAK", { 253.0f, 17.0f, 40.0f, 10.0f }, juce::Justification::centredRight);

    // A sheen that fades out at 69.3, the lower edge of the filled strip, so no border shows. It
    // comes after the needle and the texts because it lies on top of them like glass.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.28f), 0.0f, 9.0f,
                                             juce::Colours::white.withAlpha (0.0f), 0.0f, 69.3f, false));
    g.fillRect (9.0f, 9.0f, 304.0f, 60.3f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawRect (faceArea, 1.5f);
}

} // namespace spoolbox::ui
