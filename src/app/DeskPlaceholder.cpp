/*
 * Draws a static deck face with no child components and no input. The constructor renders the
 * brushed texture once, so a repaint only has to stretch the stored image. paint fills the
 * background in window pixels, then sets one transform; from there on the coordinates are design
 * units and the layers go on from back to front.
 */
#include "DeskPlaceholder.h"

#include "look/Drawing.h"
#include "look/Fonts.h"
#include "look/Skin.h"
#include "look/Textures.h"

namespace spoolbox
{

DeskPlaceholder::DeskPlaceholder() : brushed (ui::makeBrushedTexture (designWidth, designHeight))
{
    setSize (designWidth, designHeight);
}

void DeskPlaceholder::paint (juce::Graphics& g)
{
    const auto& skin = ui::currentSkin();
    const auto bounds = getLocalBounds().toFloat();
    // A radial gradient from the centre to the corner at (0, 0): its radius is half the diagonal,
    // so the plain desk colour is reached only at the corners.
    g.setGradientFill (juce::ColourGradient (skin.desk.brighter (0.35f), bounds.getCentre(), skin.desk, {}, true));
    g.fillAll();

    // The face, scaled from the design size and centred.
    const float s = juce::jmin (bounds.getWidth() / designWidth, bounds.getHeight() / designHeight);
    // The shift follows the scaling and so counts in window pixels. A window of 1500 x 780 gives s
    // = min (1.25, 1) = 1 and moves the face 150 to the right and 0 down.
    const auto transform = juce::AffineTransform::scale (s).translated ((bounds.getWidth() - s * designWidth) * 0.5f,
                                                                        (bounds.getHeight() - s * designHeight) * 0.5f);
    g.addTransform (transform);

    const juce::Rectangle<float> face (40.0f, 40.0f, designWidth - 80.0f, designHeight - 80.0f);
    g.setGradientFill (
        juce::ColourGradient (skin.faceLight, face.getTopLeft(), skin.faceDark, face.getBottomLeft(), false));
    g.fillRoundedRectangle (face, 18.0f);
    g.drawImage (brushed, face, juce::RectanglePlacement::stretchToFit);
    g.setColour (skin.faceEdge);
    g.drawRoundedRectangle (face, 18.0f, 2.0f);

    for (const auto corner :
         { face.getTopLeft() + juce::Point<float> (24, 24), face.getTopRight() + juce::Point<float> (-24, 24),
           face.getBottomLeft() + juce::Point<float> (24, -24), face.getBottomRight() + juce::Point<float> (-24, -24) })
        ui::drawScrew (g, corner, 9.0f, 0.6f);

    // Tops at y = 190, 200 and 210, each 6 high, leave gaps of 4. skin.stripes must hold at least
    // three colours.
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (skin.stripes[(size_t) i]);
        g.fillRect (face.getX(), face.getY() + 150.0f + 10.0f * (float) i, face.getWidth(), 6.0f);
    }

    const juce::Rectangle<float> badge (100.0f, 80.0f, 520.0f, 60.0f);
    g.setFont (ui::logoFont (48.0f));
    g.setColour (skin.badgeShadow);
    // The shadow goes first, 2 units lower, so that the badge text lies over it.
    g.drawText ("Spoolbox", badge.translated (0.0f, 2.0f), juce::Justification::centredLeft, false);
    g.setColour (skin.badge);
    g.drawText ("Spoolbox", badge, juce::Justification::centredLeft, false);

    const juce::Rectangle<float> counter (700.0f, 250.0f, 360.0f, 110.0f);
    g.setColour (skin.vfdGlass);
    g.fillRoundedRectangle (counter, 8.0f);
    ui::drawSegmentText (g, "00:00.0", counter.getTopLeft() + juce::Point<float> (30.0f, 25.0f), 60.0f, skin.vfd,
                         skin.vfdGhost);

    const juce::Rectangle<float> label (140.0f, 250.0f, 480.0f, 110.0f);
    g.setColour (skin.cream);
    g.fillRoundedRectangle (label, 6.0f);
    g.setColour (juce::Colour (0xff1e2a5a));
    g.setFont (ui::handwritingFont (30.0f));
    g.drawText ("Spoolbox by Fernwhistle", label, juce::Justification::centred, false);

    ui::drawEngravedText (g, "The decks are on their way.", { 140.0f, 420.0f, 920.0f, 40.0f },
                          juce::Justification::centredLeft, ui::uiFont (26.0f, juce::Font::bold));
    ui::drawEngravedOutline (g, { 120.0f, 400.0f, 960.0f, 200.0f }, 10.0f);

    const juce::Rectangle<float> band (140.0f, 480.0f, 920.0f, 90.0f);
    g.setGradientFill (
        juce::ColourGradient (skin.bandLight, band.getTopLeft(), skin.band, band.getBottomLeft(), false));
    g.fillRoundedRectangle (band, 6.0f);
    g.setColour (skin.bandText);
    g.setFont (ui::monoFont (18.0f));
    // The length of this text depends on the skin, so the last argument lets it end in an ellipsis
    // when it outgrows the 888 units between the margins.
    g.drawText (skin.name + " - " + skin.blurb, band.reduced (16.0f), juce::Justification::centredLeft, true);
}

} // namespace spoolbox
