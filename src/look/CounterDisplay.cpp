/*
 * Paints the tape counter from a stored snapshot of the deck's state. setState compares the
 * incoming snapshot with the stored one and asks for a repaint when they differ; paint then reads
 * the stored copy alone. Which lamps light and what the save text says is worked out by static
 * functions of the state, so those rules can be checked without painting. The width of the main
 * time decides where the small rows begin.
 */
#include "CounterDisplay.h"

#include "Drawing.h"
#include "Fonts.h"
#include "Skin.h"
#include "model/TimeText.h"

#include <cmath>

namespace spoolbox::ui
{

namespace
{
// In design units, 7 in from each edge of the face: 7 + 646 + 7 = 660 and 7 + 96 + 7 = 110. It has
// to follow any change of the design size.
const juce::Rectangle<float> glass { 7.0f, 7.0f, 646.0f, 96.0f };
constexpr float mainDigitHeight = 44.0f, smallDigitHeight = 18.0f;

// Scales the alpha a colour already has, so k above 1 strengthens a faint ghost colour; the cap
// keeps the result a valid alpha.
juce::Colour dim (juce::Colour c, float k)
{
    return c.withAlpha (juce::jmin (1.0f, c.getFloatAlpha() * k));
}

juce::String clockText (double seconds)
{
    return formatClock (std::isfinite (seconds) ? seconds : 0.0, true);
}
} // namespace

CounterDisplay::CounterDisplay()
{
    setInterceptsMouseClicks (false, false);
}

void CounterDisplay::setState (const State& next)
{
    // The comparison is the defaulted one, so a field added to State takes part in it without a
    // change here.
    if (next == shown)
        return;
    shown = next;
    repaint();
}

bool CounterDisplay::recLit (const State& s)
{
    // Steady during a running recording; once that is paused the lamp follows blink, in step with
    // PAUSE.
    return s.recording && (! s.paused || s.blink);
}
bool CounterDisplay::pauseLit (const State& s)
{
    // Blinks only for a paused recording; paused playback keeps it steadily lit.
    return s.paused && (s.blink || ! s.recording);
}

juce::String CounterDisplay::saveLoadText (const State& s)
{
    // busy is tested before loading, so with both set the percentage is shown. Progress of 0.426
    // reads 43%, 1.2 is held at 100% and a value that is not finite counts as 0.
    if (s.busy)
    {
        const double p = std::isfinite (s.progress) ? juce::jlimit (0.0, 1.0, s.progress) : 0.0;
        return "SAVE " + juce::String ((int) std::round (p * 100.0)) + "%";
    }
    return s.loading ? "LOAD" : "SAVE";
}

bool CounterDisplay::saveLoadLit (const State& s)
{
    return s.busy || s.loading;
}

float CounterDisplay::smallRowsX (const State& s)
{
    // The 16 and the digit height must match those paint uses for the main time, or the rows would
    // no longer keep their gap of 26 from it.
    return glass.getX() + 16.0f + segmentTextWidth (clockText (s.position), mainDigitHeight) + 26.0f;
}

void CounterDisplay::paint (juce::Graphics& g)
{
    const auto& skin = currentSkin();
    const auto& s = shown;
    const auto lit = skin.vfd, ghost = skin.vfdGhost;
    const auto W = glass;

    // The smaller ratio makes the whole face fit: at 330 x 110 pixels the scale is 0.5 and the 55
    // pixel high face is moved down by 27.5.
    const float scale = juce::jmin ((float) getHeight() / designHeight, (float) getWidth() / designWidth);
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (scale).translated (
        ((float) getWidth() - designWidth * scale) / 2.0f, ((float) getHeight() - designHeight * scale) / 2.0f));

    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.fillRoundedRectangle (0.0f, 2.0f, designWidth, designHeight, 8.0f);
    g.setColour (juce::Colour (0xff0b0c0c));
    g.fillRoundedRectangle (0.0f, 0.0f, designWidth, designHeight, 8.0f);

    g.setGradientFill (juce::ColourGradient (skin.vfdGlass, W.getCentreX(), W.getCentreY(), skin.vfdGlass.darker (0.6f),
                                             W.getX(), W.getY(), true));
    g.fillRoundedRectangle (W, 4.0f);

    drawSegmentText (g, clockText (s.position), { W.getX() + 16.0f, W.getY() + 9.0f }, mainDigitHeight, lit, ghost);

    const float x0 = smallRowsX (s);
    // A row that is not shown still draws a zero time, all in ghost colour, so the place of SEL
    // stays visible without a selection.
    auto smallRow = [&] (const char* name, double seconds, float y0, bool shownRow)
    {
        g.setFont (uiFont (10.5f, juce::Font::bold));
        g.setColour (shownRow ? lit.withAlpha (0.75f) : dim (ghost, 2.0f));
        drawTextIfVisible (g, name, { x0, y0 + 2.0f, 34.0f, 14.0f }, juce::Justification::centredLeft);
        drawSegmentText (g, clockText (shownRow ? seconds : 0.0), { x0 + 34.0f, y0 }, smallDigitHeight,
                         shownRow ? lit : ghost, ghost);
    };
    smallRow ("DUR", s.duration, W.getY() + 9.0f, true);
    smallRow ("SEL", s.selection, W.getY() + 33.0f, s.selection > 0.0);

    const float x1 = W.getX() + W.getWidth() - 140.0f;
    const auto unlit = dim (ghost, 2.5f);
    const auto lampCentre = juce::Point<float> (x1 + 6.0f, W.getY() + 17.0f);
    if (recLit (s))
    {
        g.setColour (skin.red.withAlpha (0.35f));
        g.fillEllipse (juce::Rectangle<float> (16.0f, 16.0f).withCentre (lampCentre));
        g.setColour (skin.red);
    }
    else
    {
        g.setColour (skin.red.withAlpha (0.25f));
    }
    g.fillEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (lampCentre));

    g.setFont (uiFont (12.0f, juce::Font::bold));
    const auto left = juce::Justification::centredLeft;
    g.setColour (recLit (s) ? skin.red : unlit);
    drawTextIfVisible (g, "REC", { x1 + 16.0f, W.getY() + 10.0f, 40.0f, 14.0f }, left);
    g.setColour (s.playing ? lit : unlit);
    drawTextIfVisible (g, "PLAY", { x1 + 62.0f, W.getY() + 10.0f, 40.0f, 14.0f }, left);
    g.setColour (pauseLit (s) ? lit : unlit);
    drawTextIfVisible (g, "PAUSE", { x1 + 16.0f, W.getY() + 30.0f, 50.0f, 14.0f }, left);
    g.setColour (saveLoadLit (s) ? lit : unlit);
    drawTextIfVisible (g, saveLoadText (s), { x1 + 62.0f, W.getY() + 30.0f, 70.0f, 14.0f }, left);

    const float statusTop = W.getY() + W.getHeight() - 25.0f;
    const float dividerY = std::floor (statusTop) - 2.0f;
    g.setColour (lit.withAlpha (0.12f));
    g.drawLine (W.getX() + 14.0f, dividerY, W.getRight() - 14.0f, dividerY, 1.0f);

    g.setFont (monoFont (14.0f));
    g.setColour (s.warning ? juce::Colour (0xffffa08a) : lit.withAlpha (0.9f));
    g.drawFittedText (s.status,
                      juce::Rectangle<float> (W.getX() + 14.0f, statusTop, W.getWidth() - 28.0f, 20.0f).toNearestInt(),
                      left, 1, 0.85f);

    // The gloss comes after the texts because it lies over them; it fades to nothing at the
    // glass's middle, where its rectangle ends.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.06f), 0.0f, W.getY(),
                                             juce::Colours::white.withAlpha (0.0f), 0.0f, W.getCentreY(), false));
    g.fillRoundedRectangle (W.withHeight (W.getHeight() / 2.0f), 4.0f);
    drawEngravedOutline (g, { 0.0f, 0.0f, designWidth, designHeight }, 8.0f);
}

} // namespace spoolbox::ui
