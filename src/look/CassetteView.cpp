/*
 * Draws a cassette with turning reels and keeps the small state that animates it. advanceReels
 * turns a tape position and speed into two hub angles and repaints just the reel window, while
 * setLabel repaints everything when the label or its flags change. paint then draws the housing,
 * passes the stored state to drawCassette and lays the glass on top. drawCassette itself holds no
 * state and scales to any area. Painting and the partial repaint share the same rectangle helpers,
 * so the repainted region follows the drawn window.
 */
#include "CassetteView.h"

#include "Drawing.h"
#include "Fonts.h"
#include "Skin.h"

#include <cmath>

namespace spoolbox::ui
{

namespace
{
// Width divided by height.
constexpr float aspect = 1.58f;

// The cassette's own rectangle fitted and centred in an area.
juce::Rectangle<float> cassetteIn (juce::Rectangle<float> area)
{
    // Tries the full width first and falls back to the full height when that is too tall. An area
    // of 316 by 300 gives 316 by 200; one of 316 by 100 gives 158 by 100.
    float cw = area.getWidth(), ch = area.getWidth() / aspect;
    if (area.getHeight() < ch)
    {
        ch = area.getHeight();
        cw = ch * aspect;
    }
    return { area.getCentreX() - cw / 2.0f, area.getCentreY() - ch / 2.0f, cw, ch };
}

juce::Rectangle<float> cassetteAreaOf (juce::Rectangle<float> b)
{
    // The margins are 16 at each side and 14 above and below; the clamp keeps a very small
    // component from giving a negative size.
    return { b.getX() + 16.0f, b.getY() + 14.0f, juce::jmax (0.0f, b.getWidth() - 32.0f),
             juce::jmax (0.0f, b.getHeight() - 28.0f) };
}

juce::Rectangle<float> reelWindowOf (juce::Rectangle<float> c)
{
    // The window's vertical centre is 0.33 + 0.212 / 2 = 0.436 of the height, which is where
    // drawCassette puts the reel centres. Move one and the other must follow.
    return { c.getX() + 0.19f * c.getWidth(), c.getY() + 0.33f * c.getHeight(), 0.62f * c.getWidth(),
             0.212f * c.getHeight() };
}

float wrapAngle (double angle)
{
    const double twoPi = juce::MathConstants<double>::twoPi;
    // fmod keeps the sign of its input, so -1 stays -1 and becomes about 5.28 after the
    // correction. Keeping the angle within one turn stops the float from losing precision as the
    // tape runs on.
    double a = std::fmod (angle, twoPi);
    if (a < 0.0)
        a += twoPi;
    return (float) a;
}

juce::Rectangle<float> circle (juce::Point<float> centre, float radius)
{
    return juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre);
}

void drawTapePack (juce::Graphics& g, juce::Point<float> centre, float r)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6e4528), centre.x, centre.y, juce::Colour (0xff2c1a0e),
                                             centre.x + r, centre.y, true));
    g.fillEllipse (circle (centre, r));
    g.setColour (juce::Colours::black.withAlpha (0.12f));
    // Faint rings at 0.87, 0.74, 0.61, 0.48 and 0.35 of the radius suggest the layers of wound
    // tape.
    for (int i = 1; i <= 5; ++i)
        g.drawEllipse (circle (centre, r * (1.0f - 0.13f * (float) i)), 0.6f);
    g.setColour (juce::Colour (0xff9a6c47).withAlpha (0.35f));
    g.drawEllipse (circle (centre, r - 0.5f), 0.9f);
}

void drawReelHub (juce::Graphics& g, juce::Point<float> c, float a, float angle)
{
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.fillEllipse (circle (c, 1.08f * a));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff7f4ee), c.x - 0.5f * a, c.y - 0.6f * a,
                                             juce::Colour (0xffb9b3a8), c.x + 0.6f * a, c.y + 0.7f * a, true));
    g.fillEllipse (circle (c, a));
    g.setColour (juce::Colour (0xff141312));
    g.fillEllipse (circle (c, 0.64f * a));
    g.setColour (juce::Colour (0xffe9e5dd));
    for (int i = 0; i < 6; ++i)
    {
        juce::Path tooth;
        // Each tooth is built around the origin, pointing up from the edge of the dark hole
        // towards its centre. The extra 0.5 overlaps the rim so that no gap shows. It has to be
        // rotated before it is moved to the hub, or it would swing around the component's corner.
        tooth.addRoundedRectangle (-0.09f * a, -0.64f * a - 0.5f, 0.18f * a, 0.42f * 0.64f * a, 0.03f * a);
        g.fillPath (tooth,
                    juce::AffineTransform::rotation (angle + (float) i * juce::MathConstants<float>::twoPi / 6.0f)
                        .translated (c));
    }
}
} // namespace

// The radius of a tape pack as a fraction of the cassette's width, for a reel holding the given
// share of the tape. The area of the pack, not its radius, grows evenly with the tape, hence the
// square root: 0 gives 0.056, 0.5 about 0.127 and 1 gives 0.17. The result is never zero, which
// advanceReels relies on when it divides by it.
float reelRadius (double fill)
{
    const double f = std::isfinite (fill) ? juce::jlimit (0.0, 1.0, fill) : 0.0;
    return (float) std::sqrt (0.003136 + 0.025764 * f);
}

// Paints from back to front: shell, head opening, label, window, tape packs, hubs, glare and
// screws. Positions and sizes are mostly fractions of the fitted cassette, so the drawing scales
// as a whole. At position 0 the left reel is full, at 1 the right one; the angles are in radians.
void drawCassette (juce::Graphics& g, juce::Rectangle<float> area, double position, float leftAngle, float rightAngle,
                   const juce::String& label, bool hasAudio, bool recording, bool showLabel)
{
    const auto& skin = currentSkin();
    const auto box = cassetteIn (area);
    const float l = box.getX(), m = box.getY(), cw = box.getWidth(), ch = box.getHeight();
    if (cw <= 0.0f || ch <= 0.0f)
        return;
    // Maps fractions of the cassette's width and height to a point in the graphics context.
    auto at = [&] (float a, float b) { return juce::Point<float> (l + a * cw, m + b * ch); };

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (box.translated (0.0f, 0.008f * cw), 0.03f * cw);
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xff3a3937), 0.0f, m, juce::Colour (0xff1c1b1a), 0.0f, m + ch, false));
    g.fillRoundedRectangle (box, 0.03f * cw);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawRoundedRectangle (box.reduced (1.0f), 0.03f * cw, 1.0f);

    juce::Path head;
    head.startNewSubPath (at (0.2f, 0.72f));
    head.lineTo (at (0.8f, 0.72f));
    head.lineTo (at (0.86f, 1.0f));
    head.lineTo (at (0.14f, 1.0f));
    head.closeSubPath();
    g.setColour (juce::Colour (0xff2a2927));
    g.fillPath (head);
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.strokePath (head, juce::PathStrokeType (1.0f));

    g.setColour (juce::Colour (0xff0a0a0a));
    g.fillEllipse (circle (at (0.29f, 0.86f), 0.02f * cw));
    g.fillEllipse (circle (at (0.71f, 0.86f), 0.02f * cw));
    g.fillRect (juce::Rectangle<float> (0.035f * cw, 0.035f * cw).withCentre (at (0.4f, 0.88f)));
    g.fillRect (juce::Rectangle<float> (0.035f * cw, 0.035f * cw).withCentre (at (0.6f, 0.88f)));
    g.fillRect (juce::Rectangle<float> (0.08f * cw, 0.04f * cw).withCentre (at (0.5f, 0.9f)));

    const juce::Rectangle<float> labelArea { l + 0.06f * cw, m + 0.055f * ch, 0.88f * cw, 0.6f * ch };
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff6efdc), 0.0f, labelArea.getY(),
                                             juce::Colour (0xffe7dcc0), 0.0f, labelArea.getBottom(), false));
    g.fillRoundedRectangle (labelArea, 0.018f * cw);

    // Each entry is a top edge, as a fraction of the height, and an index into the skin's stripe
    // colours. The stripes are 0.026 high, so 0.27 and 0.296 touch, as do 0.552 and 0.578.
    const std::pair<float, int> stripes[] = { { 0.27f, 0 }, { 0.296f, 1 }, { 0.552f, 1 }, { 0.578f, 0 } };
    for (const auto& [top, index] : stripes)
    {
        g.setColour (skin.stripes[(size_t) index]);
        g.fillRect (labelArea.getX(), m + top * ch, labelArea.getWidth(), 0.026f * ch);
    }

    const juce::Rectangle<float> side { l + 0.085f * cw, m + 0.085f * ch, 0.06f * cw, 0.15f * ch };
    g.setColour (juce::Colour (0xff1e1e1e));
    g.fillRoundedRectangle (side, 0.006f * cw);
    g.setColour (juce::Colour (0xfff6efdc));
    g.setFont (uiFont (0.8f * side.getHeight(), juce::Font::bold));
    drawTextIfVisible (g, "A", side, juce::Justification::centred);

    g.setColour (juce::Colour (0x40273a7a));
    g.drawLine (l + 0.16f * cw, m + 0.235f * ch, l + 0.92f * cw, m + 0.235f * ch, 1.0f);

    if (showLabel)
    {
        const auto ink = juce::Colour (recording ? 0xffb3241e : 0xff22306e);
        // A recording counts as written even before there is audio, so its label shows in place of
        // the blank tape text.
        const bool written = hasAudio || recording;
        const auto writing =
            juce::Rectangle<float> (l + 0.165f * cw, m + 0.07f * ch, 0.76f * cw, 0.17f * ch).toNearestInt();
        // Fitting the text is skipped when the clip leaves the label out, as a repaint of the reel
        // window normally does.
        if (g.clipRegionIntersects (writing))
        {
            g.setColour (written ? ink : ink.withAlpha (0.45f));
            g.setFont (handwritingFont (0.115f * ch));
            g.drawFittedText (written ? label : juce::String ("blank tape"), writing, juce::Justification::centredLeft,
                              1, 0.7f);
        }

        g.setColour (juce::Colour (0xff55503f));
        g.setFont (uiFont (0.042f * ch, juce::Font::bold));
        drawTextIfVisible (g, "Spoolbox", { l + 0.09f * cw, m + 0.612f * ch, 0.4f * cw, 0.034f * ch },
                           juce::Justification::centredLeft);
        drawTextIfVisible (g, "TYPE I  NORMAL BIAS  C-90", { l + 0.5f * cw, m + 0.612f * ch, 0.41f * cw, 0.034f * ch },
                           juce::Justification::centredRight);
    }

    // The window is painted over the label, so it has to come after the paper and the stripes.
    const auto window = reelWindowOf (box);
    const float windowCorner = 0.05f * ch;
    g.setColour (juce::Colour (0xff100f0e));
    g.fillRoundedRectangle (window, windowCorner);

    const auto leftCentre = at (0.29f, 0.436f), rightCentre = at (0.71f, 0.436f);
    {
        // A full pack has a radius of 0.17 of the width, but the window is only about 0.134 of it
        // high, so the packs are clipped to the window. The saved state lifts the clip again at
        // the end of this block.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (window, windowCorner);
        g.reduceClipRegion (clip);
        drawTapePack (g, leftCentre, reelRadius (1.0 - position) * cw);
        drawTapePack (g, rightCentre, reelRadius (position) * cw);
        g.setColour (juce::Colour (0xff3d2615));
        g.fillRect (l + 0.29f * cw, window.getBottom() - 0.012f * ch, 0.42f * cw, 0.012f * ch);
    }

    // The hubs go over the packs. An empty pack, at 0.056, still shows as a thin ring around the
    // hub's shadow, at 0.054.
    drawReelHub (g, leftCentre, 0.05f * cw, leftAngle);
    drawReelHub (g, rightCentre, 0.05f * cw, rightAngle);

    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.drawRoundedRectangle (window, windowCorner, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.fillRect (window.withHeight (0.35f * window.getHeight()));

    for (const auto& [x, y] : { std::pair { 0.035f, 0.055f }, std::pair { 0.965f, 0.055f },
                                std::pair { 0.035f, 0.945f }, std::pair { 0.965f, 0.945f }, std::pair { 0.5f, 0.69f } })
        drawScrew (g, at (x, y), 0.014f * cw, 2.0f * x + 0.6f);
}

CassetteView::CassetteView()
{
    // Clicks pass through to whatever lies behind, for this component and its children.
    setInterceptsMouseClicks (false, false);
}

juce::Rectangle<int> CassetteView::reelWindowArea() const
{
    // Takes the same steps as paint to find the window, then adds 3 pixels for the outline and
    // soft edges and rounds outwards to whole pixels.
    return reelWindowOf (cassetteIn (cassetteAreaOf (getLocalBounds().toFloat())))
        .expanded (3.0f)
        .getSmallestIntegerContainer();
}

// Moves the animation on by the given seconds. A position that is not finite keeps the old one,
// and a bad speed or time counts as zero, so no NaN can enter the stored angles.
void CassetteView::advanceReels (double newPosition, float speed, double seconds)
{
    newPosition = std::isfinite (newPosition) ? juce::jlimit (0.0, 1.0, newPosition) : position;
    if (! std::isfinite (speed))
        speed = 0.0f;
    if (! std::isfinite (seconds) || seconds < 0.0)
        seconds = 0.0;
    // The stored position stays as it was here, so tiny steps add up instead of being lost: with
    // four steps of 0.00003 the fourth passes the limit and repaints.
    if (speed == 0.0f && std::abs (newPosition - position) < 0.0001)
        return;

    position = newPosition;
    // With no speed, a jump in position resizes the packs but leaves the hubs at their angles.
    if (speed != 0.0f)
    {
        // The tape moved is a length in cassette widths, and dividing it by a pack's radius gives
        // radians. At position 0, a length of 0.056 turns the empty right reel by 1 radian and the
        // full left one by about 0.33. A negative speed turns both the other way.
        const double moved = (double) speed * tapeSpeed * seconds;
        leftAngle = wrapAngle ((double) leftAngle - moved / reelRadius (1.0 - position));
        rightAngle = wrapAngle ((double) rightAngle - moved / reelRadius (position));
    }
    repaint (reelWindowArea());
}

void CassetteView::setLabel (const juce::String& name, bool audio, bool isRecording)
{
    // Unchanged values cost no repaint, so this can be called as often as the caller likes.
    if (name == label && audio == hasAudio && isRecording == recording)
        return;
    label = name;
    hasAudio = audio;
    recording = isRecording;
    // The label lies outside the reel window, so the whole view is repainted.
    repaint();
}

void CassetteView::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (b.translated (0.0f, 2.0f), 10.0f);
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xff1b1a19), 0.0f, y, juce::Colour (0xff070707), 0.0f, y + h, false));
    g.fillRoundedRectangle (b, 10.0f);

    drawCassette (g, cassetteAreaOf (b), position, leftAngle, rightAngle, label, hasAudio, recording, true);

    // The glass is drawn after the cassette so that its tint and reflection lie over it; its size
    // is clamped for very small views.
    const juce::Rectangle<float> glassArea { x + 6.0f, y + 6.0f, juce::jmax (0.0f, w - 12.0f),
                                             juce::jmax (0.0f, h - 12.0f) };
    g.setColour (juce::Colour (0x22101010));
    g.fillRoundedRectangle (glassArea, 8.0f);

    juce::Path reflection;
    // A slanted glare whose right edge runs from 55% of the width at the top to 18% at the bottom,
    // fading out towards the lower right.
    reflection.startNewSubPath (x + 8.0f, y + 8.0f);
    reflection.lineTo (x + 0.55f * w, y + 8.0f);
    reflection.lineTo (x + 0.18f * w, y + h - 8.0f);
    reflection.lineTo (x + 8.0f, y + h - 8.0f);
    reflection.closeSubPath();
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.11f), x, y,
                                             juce::Colours::white.withAlpha (0.0f), x + 0.4f * w, y + 0.5f * h, false));
    g.fillPath (reflection);

    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (glassArea, 8.0f, 2.0f);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.drawRoundedRectangle ({ x + 7.5f, y + 7.5f, juce::jmax (0.0f, w - 15.0f), juce::jmax (0.0f, h - 15.0f) }, 7.0f,
                            1.0f);
    drawEngravedOutline (g, b, 10.0f);
}

} // namespace spoolbox::ui
