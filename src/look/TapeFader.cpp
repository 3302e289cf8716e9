/*
 * Maps a level in decibels to a place on a vertical slot and back, and turns mouse movement into
 * new levels. Drags, double clicks and wheel notches work out a position and hand it to
 * setPosition, which converts, stores and reports it through onChange, between onDragStart and
 * onDragEnd. An owner pushes levels in through setValue, which reports nothing. What is stored is
 * the level; paint derives the cap's place from it.
 */
#include "TapeFader.h"

#include "ApproximatelyEqual.h"
#include "Drawing.h"
#include "Fonts.h"
#include "Skin.h"

#include <cmath>

namespace spoolbox::ui
{

// Three straight pieces that meet at -20 dB and 0 dB, so the curve has no jump. Levels beyond
// -60..12 are held at the ends and NaN gives the bottom. For example, -10 dB gives 0.75 - 0.225 =
// 0.525.
double faderPosition (double dB)
{
    if (std::isnan (dB))
        return 0.0;
    dB = juce::jlimit (-60.0, 12.0, dB);
    if (dB >= 0.0)
        return 0.75 + dB * 0.25 / 12.0;
    if (dB >= -20.0)
        return 0.75 + dB * 0.45 / 20.0;
    return (dB + 60.0) * 0.3 / 40.0;
}

// Inverse of faderPosition, piece by piece; change both together or the cap drifts away from the
// mouse. For example, 0.525 gives -0.225 / 0.45 x 20 = -10 dB.
double faderDecibels (double p)
{
    if (std::isnan (p) || p < 0.0)
        return -60.0;
    p = juce::jmin (p, 1.0);
    if (p >= 0.75)
        return (p - 0.75) * 4.0 * 12.0;
    if (p >= 0.3)
        return (p - 0.75) / 0.45 * 20.0;
    return p / 0.3 * 40.0 - 60.0;
}

TapeFader::TapeFader()
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

// Keeps the level as given, neither rounded nor clamped; faderPosition holds it within the scale
// when it is drawn or dragged.
void TapeFader::setValue (double dB)
{
    if (approximatelyEqual (dB, value))
        return;
    value = dB;
    repaint();
}

void TapeFader::setPosition (double p)
{
    // Rounding comes before the comparison, so movement within the same 0.1 dB neither repaints
    // nor reports.
    const double dB = std::round (faderDecibels (p) * 10.0) / 10.0;
    if (approximatelyEqual (dB, value))
        return;
    value = dB;
    repaint();
    if (onChange)
        onChange (dB);
}

juce::Rectangle<float> TapeFader::slotBounds() const
{
    const auto b = getLocalBounds().toFloat();
    // The 14 pixels left free at each end hold half of the 22 pixel cap and its shadow, which sits
    // 2 pixels lower.
    return { b.getX() + b.getWidth() / 2.0f - 3.0f, b.getY() + 14.0f, 6.0f, juce::jmax (0.0f, b.getHeight() - 28.0f) };
}

// Equals the slot's height, so the cap follows the mouse pixel for pixel; the floor of 1 keeps
// mouseDrag from dividing by zero.
double TapeFader::travel() const
{
    return juce::jmax (1.0, (double) getHeight() - 28.0);
}

void TapeFader::mouseDown (const juce::MouseEvent&)
{
    dragging = true;
    dragStartPosition = faderPosition (value);
    if (onDragStart)
        onDragStart();
}

void TapeFader::mouseDrag (const juce::MouseEvent& e)
{
    const double dy = (double) (e.position.y - e.mouseDownPosition.y);
    // Measured from the position at the press, not from the last event, so rounding to 0.1 dB does
    // not add up during a drag. y grows downwards, hence the minus.
    setPosition (dragStartPosition - dy / (e.mods.isShiftDown() ? 4.0 * travel() : travel()));
}

void TapeFader::mouseUp (const juce::MouseEvent&)
{
    if (dragging && onDragEnd)
        onDragEnd();
    dragging = false;
}

void TapeFader::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDragStart)
        onDragStart();
    setPosition (faderPosition (0.0));
    if (onDragEnd)
        onDragEnd();
}

void TapeFader::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (onDragStart)
        onDragStart();
    const double step = e.mods.isShiftDown() ? fineWheelStep : wheelStep;
    // The sign of deltaY sets the direction and its size is ignored. From 0 dB, a plain notch up
    // gives 0.77, which is 0.96 dB and rounds to 1.0 dB.
    setPosition (faderPosition (value) + (wheel.deltaY > 0.0f ? step : -step));
    if (onDragEnd)
        onDragEnd();
}

void TapeFader::paint (juce::Graphics& g)
{
    const auto& skin = currentSkin();
    const auto b = getLocalBounds().toFloat();
    const auto slot = slotBounds();
    const float sx = slot.getX(), sy = slot.getY(), L = slot.getHeight();
    auto yOf = [&] (double dB) { return sy + L - (float) faderPosition (dB) * L; };

    g.setFont (uiFont (9.0f));
    for (const int dB : { 12, 6, 0, -6, -12, -20, -40, -60 })
    {
        const float y = std::round (yOf (dB));
        g.setColour (skin.bandText.withAlpha (dB == 0 ? 0.9f : 0.45f));
        g.drawLine (sx - 9.0f, y, sx - 3.0f, y, 1.0f);
        g.drawLine (sx + 9.0f, y, sx + 15.0f, y, 1.0f);
        const auto text = dB > 0 ? "+" + juce::String (dB) : juce::String (dB);
        drawTextIfVisible (g, text, { b.getX(), y - 6.0f, juce::jmax (0.0f, sx - 11.0f - b.getX()), 12.0f },
                           juce::Justification::centredRight);
    }

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (slot, 3.0f);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.drawRoundedRectangle (slot.translated (0.0f, 1.0f), 3.0f, 1.0f);

    const auto cap = juce::Rectangle<float> (b.getX() + b.getWidth() / 2.0f - 15.0f, yOf (value) - 11.0f, 30.0f, 22.0f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (cap.translated (0.0f, 2.0f), 3.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a4b4e), 0.0f, cap.getY(), juce::Colour (0xff1b1c1d),
                                             0.0f, cap.getBottom(), false));
    g.fillRoundedRectangle (cap, 3.0f);
    g.setColour (juce::Colours::white.withAlpha (0.15f));
    for (int k = -2; k <= 2; ++k)
    {
        const float y = cap.getCentreY() + 3.0f * (float) k;
        g.drawLine (cap.getX() + 4.0f, y, cap.getX() + 26.0f, y, 1.0f);
    }
    g.setColour (skin.bandText);
    g.fillRect (cap.getX() + 2.0f, cap.getY() + 11.0f - 0.75f, 26.0f, 1.5f);
}

} // namespace spoolbox::ui
