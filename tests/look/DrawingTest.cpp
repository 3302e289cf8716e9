/*
 * Checks the drawing helpers in two ways: by their numbers and by the pixels they leave. The
 * seven-segment outlines are read back as corner points and compared with worked geometry, while
 * widths are compared with sums of advances. The other painters draw into a small image whose
 * pixels are then sampled at chosen places, with thresholds wide enough for anti-aliased edges.
 * One test swaps in a renderer that counts calls, because skipped work cannot be seen in the
 * pixels. The skin is shared state, so the lettering test selects one before it reads the colours.
 */
#include "look/Drawing.h"

#include "look/Fonts.h"
#include "look/Skin.h"

#include <gtest/gtest.h>
#include <vector>

using namespace spoolbox::ui;

namespace
{
// A software renderer that counts what a painter asks of it.
class CountingRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    // Counts first and then forwards, so the picture is the same as without the counting.
    void setFill (const juce::FillType& fill) override
    {
        ++fills;
        LowLevelGraphicsSoftwareRenderer::setFill (fill);
    }
    void setFont (const juce::Font& font) override
    {
        ++fonts;
        LowLevelGraphicsSoftwareRenderer::setFont (font);
    }
    void drawGlyph (int glyph, const juce::AffineTransform& transform) override
    {
        ++glyphs;
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, transform);
    }

    // Running totals that nothing resets. A test takes a snapshot and compares against it, since
    // setting up a Graphics may itself cause calls.
    int fills = 0, fonts = 0, glyphs = 0;
};

// Returns the corners of a path made of straight lines. Closing a subpath adds no point, so a
// closed hexagon yields six, and curve elements would be left out.
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator i (path); i.next();)
        if (i.elementType == juce::Path::Iterator::startNewSubPath || i.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ i.x1, i.y1 });
    return points;
}

int countPixels (const juce::Image& image, std::function<bool (juce::Colour)> match)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += match (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}
} // namespace

TEST (SevenSegment, BarsFollowTheCellGeometry)
{
    // Height 100: t = 13, b = 3.64, c = 6.5, d = 10.14, e = 49.5, m = 50, half-thickness 6.5.
    const auto top = pointsOf (sevenSegmentPath (1, 100.0f));
    // The bar is a hexagon with pointed ends on the line y = c. It runs from d = 10.14 to 56 -
    // 10.14 = 45.86, and each tip widens over the half-thickness: 10.14 + 6.5 = 16.64. The order
    // of the points matters, as they are compared by index.
    const std::vector<juce::Point<float>> expectedTop { { 10.14f, 6.5f }, { 16.64f, 0.0f },  { 39.36f, 0.0f },
                                                        { 45.86f, 6.5f }, { 39.36f, 13.0f }, { 16.64f, 13.0f } };
    // Must be an ASSERT: the loop indexes both lists by the size of the first.
    ASSERT_EQ (top.size(), expectedTop.size());
    for (size_t i = 0; i < top.size(); ++i)
    {
        EXPECT_NEAR (top[i].x, expectedTop[i].x, 1.0e-3f) << i;
        EXPECT_NEAR (top[i].y, expectedTop[i].y, 1.0e-3f) << i;
    }

    const auto upperRight = pointsOf (sevenSegmentPath (2, 100.0f));
    // An upright bar centred on e = 49.5, so it spans 43 to 56, the cell's right edge. It ends at
    // m - b = 50 - 3.64 = 46.36, which leaves a gap to the bar below.
    const std::vector<juce::Point<float>> expectedUpperRight {
        { 49.5f, 10.14f }, { 56.0f, 16.64f }, { 56.0f, 39.86f }, { 49.5f, 46.36f }, { 43.0f, 39.86f }, { 43.0f, 16.64f }
    };
    ASSERT_EQ (upperRight.size(), expectedUpperRight.size());
    for (size_t i = 0; i < upperRight.size(); ++i)
    {
        EXPECT_NEAR (upperRight[i].x, expectedUpperRight[i].x, 1.0e-3f) << i;
        EXPECT_NEAR (upperRight[i].y, expectedUpperRight[i].y, 1.0e-3f) << i;
    }

    // All seven fill the cell exactly: 0.56 x height wide, height tall.
    const auto all = sevenSegmentPath (127, 50.0f);
    // Seven hexagons of six points each.
    EXPECT_EQ (pointsOf (all).size(), 42u);
    EXPECT_NEAR (all.getBounds().getX(), 0.0f, 1.0e-4f);
    EXPECT_NEAR (all.getBounds().getRight(), 28.0f, 1.0e-4f);
    EXPECT_NEAR (all.getBounds().getY(), 0.0f, 1.0e-4f);
    EXPECT_NEAR (all.getBounds().getBottom(), 50.0f, 1.0e-4f);
    EXPECT_TRUE (sevenSegmentPath (0, 50.0f).isEmpty());
}

TEST (SevenSegment, CharacterCodes)
{
    // Each bit lights one bar, 1 being the top and 2 the upper right. So '1' is 2 + 4 = 6, '7'
    // adds the top bar for 7, and '0' is 127 without the 64 that '-' uses alone. Characters
    // without a pattern give 0.
    const std::pair<char, int> codes[] = { { '-', 64 },  { '0', 63 },  { '1', 6 },   { '2', 91 }, { '3', 79 },
                                           { '4', 102 }, { '5', 109 }, { '6', 125 }, { '7', 7 },  { '8', 127 },
                                           { '9', 111 }, { 'A', 0 },   { ' ', 0 } };
    for (const auto& [character, code] : codes)
        EXPECT_EQ (sevenSegmentCode (character), code) << character;
}

TEST (SevenSegment, WidthsAddTheAdvances)
{
    // A digit advances 0.76 of the height and a colon 0.32: 4 x 7.6 + 3.2 = 33.6. The point in the
    // next line takes 0.24.
    EXPECT_NEAR (segmentTextWidth ("12:34", 10.0f), 33.6f, 1.0e-4f);
    EXPECT_NEAR (segmentTextWidth ("1.5", 10.0f), 7.6f + 2.4f + 7.6f, 1.0e-4f);
    EXPECT_FLOAT_EQ (segmentTextWidth ("", 10.0f), 0.0f);

    juce::Image image (juce::Image::ARGB, 200, 40, true);
    juce::Graphics g (image);
    // Drawing returns the advance, which must agree with the measuring function or a caller's
    // layout would drift. Here both give 5 x 22.8 + 9.6 + 7.2 = 130.8.
    EXPECT_NEAR (drawSegmentText (g, "01:23.4", { 2.0f, 2.0f }, 30.0f, juce::Colours::green, juce::Colours::red),
                 segmentTextWidth ("01:23.4", 30.0f), 1.0e-4f);
}

TEST (SevenSegment, ABlankDrawsOnlyTheGhostAndAdvancesACell)
{
    // Pure green and pure red, so that one colour channel is enough to tell lit bars from ghost
    // bars.
    const juce::Colour lit (0xff00ff00), ghost (0xffff0000);
    juce::Image image (juce::Image::ARGB, 60, 50, true);
    {
        juce::Graphics g (image);
        // A blank takes a full digit cell, 0.76 x 40 = 30.4, so a blanked digit does not shift its
        // neighbours.
        EXPECT_NEAR (drawSegmentText (g, " ", { 5.0f, 5.0f }, 40.0f, lit, ghost), 30.4f, 1.0e-4f);
    }
    EXPECT_EQ (countPixels (image, [] (juce::Colour c) { return c.getGreen() > 0; }), 0);
    EXPECT_GT (countPixels (image, [] (juce::Colour c) { return c.getRed() > 200 && c.getAlpha() == 255; }), 200);
}

TEST (SevenSegment, DigitsLeanRight)
{
    // A lit "1" is its right-hand bars: its top sits further right than its foot.
    const juce::Colour lit (0xff00ff00);
    juce::Image image (juce::Image::ARGB, 80, 110, true);
    {
        juce::Graphics g (image);
        drawSegmentText (g, "1", { 0.0f, 0.0f }, 100.0f, lit, juce::Colours::transparentBlack);
    }
    // Scans a row from the right and returns the index of the first solid pixel. A row without one
    // gives -1, which is far from either expected edge and fails the check.
    auto rightmostLit = [&image] (int y)
    {
        for (int x = image.getWidth() - 1; x >= 0; --x)
            if (image.getPixelAt (x, y).getAlpha() > 200) // the fill, not its faint glow
                return x;
        return -1;
    };
    // The bar's right edge at x = 0.56 h, sheared by -0.07 y and moved right by 0.07 h.
    EXPECT_NEAR (rightmostLit (18) + 1, 56 + 7 - 0.07 * 18, 1.0);
    // Adding 1 turns a pixel index into the position of its right edge. The edge is expected at
    // 61.74 in row 18 and at 57.26 here, a lean of about 4.5 pixels that the tolerance of 1 cannot
    // hide.
    EXPECT_NEAR (rightmostLit (82) + 1, 56 + 7 - 0.07 * 82, 1.0);
    EXPECT_LT (countPixels (image, [] (juce::Colour c) { return c.getAlpha() > 200; }),
               80 * 110 / 3); // only two bars
}

TEST (EngravedText, OutsideTheClipNothingIsSet)
{
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    // The Graphics below draws through this object, so the calls that reach the renderer pass the
    // counters.
    CountingRenderer renderer (image);
    juce::Graphics g (renderer);
    g.reduceClipRegion (0, 0, 50, 50);
    const int fillsBefore = renderer.fills, fontsBefore = renderer.fonts;

    // The text area starts at x = 60, well beyond the clip's edge at 50. Both helpers must return
    // before they set a font or a colour.
    drawEngravedText (g, "REC", { 60.0f, 60.0f, 30.0f, 20.0f }, juce::Justification::centred, uiFont (12.0f));
    drawTextIfVisible (g, "REC", { 60.0f, 60.0f, 30.0f, 20.0f }, juce::Justification::centred);
    EXPECT_EQ (renderer.fills, fillsBefore);
    EXPECT_EQ (renderer.fonts, fontsBefore);
    EXPECT_EQ (renderer.glyphs, 0);

    // Just inside the grown test area it draws (the shadow and the lettering).
    drawEngravedText (g, "REC", { 51.5f, 10.0f, 30.0f, 20.0f }, juce::Justification::centredLeft, uiFont (12.0f));
    EXPECT_EQ (renderer.fonts, fontsBefore + 1);
    // Two fills for one font: the shadow and the lettering differ in colour but share the
    // typeface.
    EXPECT_EQ (renderer.fills, fillsBefore + 2);
}

TEST (EngravedText, ShadowSitsOnePixelBelowInTheSkinColours)
{
    setCurrentSkin (0); // Silver: dark lettering, a light shadow
    const auto& skin = currentSkin();
    juce::Image image (juce::Image::ARGB, 120, 60, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        drawEngravedText (g, "I", { 10.0f, 10.0f, 100.0f, 40.0f }, juce::Justification::centred,
                          uiFont (40.0f, juce::Font::bold));
    }
    // A column through the stem: the middle shows the engraving colour, the lowest lit pixel the
    // light shadow, which no lettering covers.
    int stem = -1;
    // Takes the first column whose pixel in the middle row has exactly the engraving colour. An
    // exact match rules out the blended pixels at the sides of the stem.
    for (int x = 0; x < image.getWidth() && stem < 0; ++x)
        if (image.getPixelAt (x, 30).getARGB() == skin.engraving.getARGB())
            stem = x;
    ASSERT_GE (stem, 0);
    int bottom = -1;
    // Keeps overwriting bottom, so it ends as the lowest row that stands out from the black
    // background.
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (stem, y).getBrightness() > 0.05f)
            bottom = y;
    ASSERT_GT (bottom, 30);
    EXPECT_GT (image.getPixelAt (stem, bottom).getBrightness(), skin.engraving.getBrightness() + 0.1f);
}

TEST (Screw, HeadRimAndShadowStayInsideTheirCircle)
{
    juce::Image image (juce::Image::ARGB, 60, 60, true);
    {
        juce::Graphics g (image);
        // The head reaches 20 pixels from the centre, rows 10 to 50. Row 13 is therefore on it,
        // while row 53 can only show the shadow, which has to stay translucent.
        drawScrew (g, { 30.0f, 30.0f }, 20.0f, 0.0f);
    }
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);            // outside the shadow
    EXPECT_EQ (image.getPixelAt (30, 13).getAlpha(), 255);        // on the head
    EXPECT_LT (image.getPixelAt (30, 30).getBrightness(), 0.35f); // the slot across the centre
    EXPECT_GT (image.getPixelAt (24, 22).getBrightness(), 0.7f);  // the lit upper left of the head
    EXPECT_GT (image.getPixelAt (30, 53).getAlpha(), 0);          // the shadow below
    EXPECT_LT (image.getPixelAt (30, 53).getAlpha(), 128);
}

TEST (EngravedOutline, DarkLineWithALightOneBelow)
{
    juce::Image image (juce::Image::ARGB, 60, 60, true);
    {
        juce::Graphics g (image);
        // Mid grey has a brightness of about 0.5, so a darker line and a lighter one can both be
        // told from it.
        g.fillAll (juce::Colour (0xff808080));
        drawEngravedOutline (g, { 10.0f, 10.0f, 40.0f, 40.0f }, 4.0f);
    }
    EXPECT_LT (image.getPixelAt (30, 10).getBrightness(), 0.45f); // the dark cut on the top edge
    EXPECT_GT (image.getPixelAt (30, 51).getBrightness(), 0.6f);  // the light edge under the bottom
    // The inside keeps the exact background colour: the outline must not fill its area.
    EXPECT_EQ (image.getPixelAt (30, 30).getARGB(), 0xff808080u);
}
