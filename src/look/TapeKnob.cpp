/*
 * Turns vertical drags, wheel notches and double clicks into a value on a scale supplied by the
 * owner, and paints the knob that shows it. Input becomes a proportion of 0..1, which
 * setProportion maps through fromProportion, stores and reports; proportion() goes the other way
 * through toProportion for painting and for the start of the next gesture. Since the value alone
 * is stored, the two curves have to be inverses of each other, or a wheel notch would start from a
 * different place than the last one reached.
 */
#include "TapeKnob.h"

#include "ApproximatelyEqual.h"
#include "Skin.h"

#include <cmath>

namespace spoolbox::ui
{

namespace
{
// Position 0 lies at -135 degrees, 0.5 straight up and 1 at +135 degrees, a sweep of 270 degrees
// in radians.
float angleOf (double position)
{
    return (float) position * 4.712389f - 2.3561945f;
}

// Angles run clockwise from twelve o'clock, as in juce::Path::addCentredArc, so lines and arcs
// given the same angle line up. The cosine is subtracted because y grows downwards.
juce::Point<float> pointAt (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

void radialLine (juce::Graphics& g, juce::Point<float> centre, float angle, float from, float to, float thickness)
{
    g.drawLine ({ pointAt (centre, from, angle), pointAt (centre, to, angle) }, thickness);
}
} // namespace

TapeKnob::TapeKnob()
{
    textFor = [] (double v) { return juce::String (v, 2); };
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void TapeKnob::setScale (std::function<double (double)> from, std::function<double (double)> to, double defaultTo,
                         std::function<juce::String (double)> text)
{
    fromProportion = std::move (from);
    toProportion = std::move (to);
    textFor = std::move (text);
    defaultValue = defaultTo;
    setValue (defaultTo);
}

void TapeKnob::setValue (double newValue)
{
    if (approximatelyEqual (newValue, value))
        return;
    value = newValue;
    repaint();
}

void TapeKnob::setProportion (double p)
{
    // A curve or a drag that yields NaN or infinity leaves the value as it was; jlimit would not
    // catch NaN.
    if (! std::isfinite (p))
        return;
    p = juce::jlimit (0.0, 1.0, p);
    const double v = fromProportion ? fromProportion (p) : p;
    if (approximatelyEqual (v, value))
        return;
    value = v;
    repaint();
    if (onChange)
        onChange (v);
}

double TapeKnob::proportion() const
{
    // A curve may give infinity or NaN, for instance a logarithm at value 0; the knob then stands
    // at its left stop.
    const double p = toProportion ? toProportion (value) : value;
    return std::isfinite (p) ? juce::jlimit (0.0, 1.0, p) : 0.0;
}

void TapeKnob::mouseDown (const juce::MouseEvent&)
{
    dragging = true;
    dragStartProportion = proportion();
    if (onDragStart)
        onDragStart();
}

void TapeKnob::mouseDrag (const juce::MouseEvent& e)
{
    const double dy = (double) (e.position.y - e.mouseDownPosition.y);
    // Measured from the proportion at the press, so a curve that rounds its values still moves on
    // once the distance is large enough. 55 pixels up add 55 / 220 = 0.25, or about 0.06 with
    // Shift.
    setProportion (dragStartProportion - dy / (e.mods.isShiftDown() ? fineDragSpan : dragSpan));
}

void TapeKnob::mouseUp (const juce::MouseEvent&)
{
    // The flag is cleared after the callback, so onDragEnd still finds dragging true.
    if (dragging && onDragEnd)
        onDragEnd();
    dragging = false;
}

void TapeKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDragStart)
        onDragStart();
    // The default takes the same path as a drag, through both curves, so onChange fires if the
    // value differs. JUCE sends the double click after mouseUp, when the gesture of the press has
    // already ended.
    setProportion (toProportion ? toProportion (defaultValue) : defaultValue);
    if (onDragEnd)
        onDragEnd();
}

void TapeKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (onDragStart)
        onDragStart();
    const double step = e.mods.isShiftDown() ? fineWheelStep : wheelStep;
    setProportion (proportion() + (wheel.deltaY > 0.0f ? step : -step));
    if (onDragEnd)
        onDragEnd();
}

void TapeKnob::paint (juce::Graphics& g)
{
    const auto& skin = currentSkin();
    const auto b = getLocalBounds().toFloat();
    const auto c = b.getCentre();
    const float side = juce::jmin (b.getWidth(), b.getHeight());
    // The 2 pixels keep the outer ends of the scale marks inside the component; at a side of 4 or
    // less nothing remains to draw.
    const float R = side / 2.0f - 2.0f;
    if (R <= 0.0f)
        return;
    const double p = proportion();
    const float angle = angleOf (p);

    // Eleven marks, 27 degrees apart; 0, 5 and 10 are the longer ones, at both stops and at the
    // top.
    for (int i = 0; i <= 10; ++i)
    {
        const bool major = i % 5 == 0;
        g.setColour (skin.bandText.withAlpha (major ? 0.95f : 0.6f));
        radialLine (g, c, angleOf (i / 10.0), major ? R - 7.0f : R - 5.0f, R, major ? 2.0f : 1.4f);
    }

    // The arc is left out when it would be too short to see. The smaller position goes first so
    // that it runs clockwise on either side of the origin: with origin 0.5 and p 0.3 it spans 0.3
    // to 0.5.
    if (std::abs (p - arcOrigin) > 0.002)
    {
        const float radius = R - juce::jmax (0.24f * R, 5.0f);
        juce::Path arc;
        arc.addCentredArc (c.x, c.y, radius, radius, 0.0f, angleOf (juce::jmin (p, arcOrigin)),
                           angleOf (juce::jmax (p, arcOrigin)), true);
        g.setColour (skin.wave.withAlpha (0.85f));
        g.strokePath (arc, juce::PathStrokeType (side > 70.0f ? 2.2f : 1.8f, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
    }

    const float S = 0.74f * R;
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillEllipse (juce::Rectangle<float> (2.0f * S + 4.0f, 2.0f * S + 4.0f).withCentre ({ c.x, c.y + 3.0f }));
    g.setGradientFill (
        juce::ColourGradient (skin.knobSkirtLight, 0.0f, c.y - S, skin.knobSkirtDark, 0.0f, c.y + S, false));
    g.fillEllipse (juce::Rectangle<float> (2.0f * S, 2.0f * S).withCentre (c));

    const auto knurl = skin.knobSkirtLight.brighter (0.6f);
    for (int i = 0; i < 40; ++i)
    {
        // The ridges turn with the knob, but their brightness depends on the final angle on
        // screen, so the light stays put, strongest at 0.6 radians right of the top. Opacity runs
        // from 0.25 to 0.75.
        const float a = (float) i * juce::MathConstants<float>::twoPi / 40.0f + angle;
        const float lit = 0.5f * std::cos (a - 0.6f) + 0.5f;
        g.setColour (knurl.withAlpha (0.5f * lit + 0.25f));
        radialLine (g, c, a, 0.82f * S, S - 0.8f, 1.3f);
    }

    const float C = 0.68f * S;
    const auto cap = juce::Rectangle<float> (2.0f * C, 2.0f * C).withCentre (c);
    g.setGradientFill (juce::ColourGradient (skin.knobCapLight, c.x - 0.5f * C, c.y - 0.8f * C, skin.knobCapDark,
                                             c.x + 0.6f * C, c.y + C, true));
    g.fillEllipse (cap);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    for (int j = 1; j <= 5; ++j)
    {
        const float ring = C - 0.15f * C * (float) j;
        g.drawEllipse (juce::Rectangle<float> (2.0f * ring, 2.0f * ring).withCentre (c), 0.8f);
    }
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawEllipse (cap, 1.0f);

    g.setColour (skin.knobPointer);
    // The pointer is drawn in two parts, on the cap and on the skirt, after everything else so
    // that the rings and ridges do not cross it.
    radialLine (g, c, angle, 0.25f * C, 0.92f * C, 3.0f);
    g.setColour (skin.bandText);
    radialLine (g, c, angle, 0.84f * S, S - 1.0f, 2.4f);
}

} // namespace spoolbox::ui
