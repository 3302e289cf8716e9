/*
 * Painting helpers for the look of the deck: screws, engraved lines and lettering, and slanted
 * seven-segment text. For the latter, a character becomes a bit mask, the mask becomes a path of
 * bars, and drawSegmentText places these paths cell by cell. segmentTextWidth steps through the
 * same advances, so a caller can lay things out beside a text before drawing it. The helpers
 * change the colour or font of the Graphics they are given and do not restore it.
 */
#include "Drawing.h"

#include "Skin.h"

#include <cmath>

namespace spoolbox::ui
{

void drawScrew (juce::Graphics& g, juce::Point<float> centre, float r, float slotAngle)
{
    const float x = centre.x, y = centre.y;

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    // The shadow's radius is 1.12 r and its centre 0.18 r lower: for r = 10 it reaches 13 below
    // the centre but only 9.4 above it, so the head drawn next hides its upper edge.
    g.fillEllipse (juce::Rectangle<float> (2.24f * r, 2.24f * r).withCentre ({ x, y + 0.18f * r }));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff2f2f0), x - 0.6f * r, y - 0.7f * r,
                                             juce::Colour (0xff7d8080), x + 0.7f * r, y + 0.8f * r, true));
    const auto head = juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre);
    g.fillEllipse (head);

    g.setColour (juce::Colour (0xff555858));
    g.drawEllipse (head, 0.1f * r);

    const float dx = std::cos (slotAngle) * 0.78f * r, dy = std::sin (slotAngle) * 0.78f * r;
    g.setColour (juce::Colour (0xff3a3c3c));
    g.drawLine (x - dx, y - dy, x + dx, y + dy, 0.26f * r);
    g.setColour (juce::Colours::white.withAlpha (0.45f));
    // With a level slot the dark line ends 0.13 r below its middle; this light line covers 0.12 r
    // to 0.20 r and so catches the slot's lower edge.
    g.drawLine (x - dx, y - dy + 0.16f * r, x + dx, y + dy + 0.16f * r, 0.08f * r);
}

void drawEngravedOutline (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    g.setColour (juce::Colours::white.withAlpha (0.55f));
    // The light copy goes first and 1.2 lower, so that the dark line stays whole where the two
    // overlap.
    g.drawRoundedRectangle (area.translated (0.0f, 1.2f), cornerSize, 1.2f);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.drawRoundedRectangle (area, cornerSize, 1.2f);
}

void drawTextIfVisible (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                        juce::Justification justification)
{
    // Font and colour are the caller's to set beforehand.
    if (g.clipRegionIntersects (area.getSmallestIntegerContainer().expanded (1)))
        g.drawText (text, area, justification, false);
}

void drawEngravedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Justification justification, const juce::Font& font)
{
    // The margin of 2 leaves room for the copy drawn one unit lower. Returning here also leaves
    // the font and colour of g as they were.
    if (! g.clipRegionIntersects (area.getSmallestIntegerContainer().expanded (2)))
        return;
    const auto& skin = currentSkin();
    g.setFont (font);
    g.setColour (skin.engravingShadow);
    g.drawText (text, area.translated (0.0f, 1.0f), justification, false);
    g.setColour (skin.engraving);
    g.drawText (text, area, justification, false);
}

// ---------------------------------------------------------------------------------------------
juce::Path sevenSegmentPath (int segments, float height)
{
    // t is the bar thickness, c the centre line of the outer bars, e that of the right-hand ones,
    // and b the inset that keeps neighbouring tips apart. For a height of 100, t = 13, c = 6.5, e
    // = 49.5 and b = 3.64, so the top bar runs from x = 10.14 to 45.86.
    const float t = 0.13f * height, b = 0.28f * t, c = 0.5f * t, d = b + c;
    const float e = 0.56f * height - c, m = 0.5f * height, w = t / 2.0f;
    // The row number is the segment's bit number, so the order of the rows must agree with the
    // masks from sevenSegmentCode.
    const juce::Point<float> ends[7][2] = {
        { { d, c }, { e - b, c } },                   // top
        { { e, d }, { e, m - b } },                   // upper right
        { { e, m + b }, { e, height - c - b } },      // lower right
        { { d, height - c }, { e - b, height - c } }, // bottom
        { { c, m + b }, { c, height - c - b } },      // lower left
        { { c, d }, { c, m - b } },                   // upper left
        { { d, m }, { e - b, m } },                   // middle
    };

    juce::Path path;
    for (int bit = 0; bit < 7; ++bit)
    {
        if ((segments & (1 << bit)) == 0)
            continue;
        const auto p1 = ends[bit][0], p2 = ends[bit][1];
        path.startNewSubPath (p1);
        // Each bar is a hexagon with a point at either end, and its direction decides which way
        // the thickness w is laid off. The two ends of a level bar share the same y.
        if (std::abs (p1.y - p2.y) < 0.01f)
        {
            path.lineTo (p1.x + w, p1.y - w);
            path.lineTo (p2.x - w, p2.y - w);
            path.lineTo (p2);
            path.lineTo (p2.x - w, p2.y + w);
            path.lineTo (p1.x + w, p1.y + w);
        }
        else
        {
            path.lineTo (p1.x + w, p1.y + w);
            path.lineTo (p2.x + w, p2.y - w);
            path.lineTo (p2);
            path.lineTo (p2.x - w, p2.y - w);
            path.lineTo (p1.x - w, p1.y + w);
        }
        path.closeSubPath();
    }
    return path;
}

int sevenSegmentCode (juce::juce_wchar character)
{
    // Indexed by the digit's value. The minus sign is 1 << 6, the middle bar alone; other
    // characters, blanks included, light nothing.
    static const int digits[10] = { 63, 6, 91, 79, 102, 109, 125, 7, 127, 111 };
    if (character >= '0' && character <= '9')
        return digits[character - '0'];
    return character == '-' ? 64 : 0;
}

namespace
{
// Fractions of the height. A cell is 0.56 wide, so an advance of 0.76 leaves 0.2 between digits.
constexpr float cellAdvance = 0.76f, colonAdvance = 0.32f, dotAdvance = 0.24f;

float advanceOf (juce::juce_wchar character)
{
    return character == ':' ? colonAdvance : character == '.' ? dotAdvance : cellAdvance;
}
} // namespace

float drawSegmentText (juce::Graphics& g, const juce::String& text, juce::Point<float> origin, float height,
                       juce::Colour lit, juce::Colour ghost)
{
    // 127 has all seven bits set; this path is the same for each cell, so it is built once per
    // call.
    const auto allSegments = sevenSegmentPath (127, height);
    const float dot = 0.13f * height;
    float pen = origin.x;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto character = *p;
        if (character == ':')
        {
            g.setColour (lit);
            g.fillEllipse (
                juce::Rectangle<float> (dot, dot).withCentre ({ pen + 0.14f * height, origin.y + 0.3f * height }));
            // The lower dot sits 0.04 of the height further left than the upper one, to follow the
            // lean of the digits.
            g.fillEllipse (
                juce::Rectangle<float> (dot, dot).withCentre ({ pen + 0.1f * height, origin.y + 0.72f * height }));
        }
        else if (character == '.')
        {
            g.setColour (lit);
            g.fillEllipse (juce::Rectangle<float> (dot, dot).withCentre (
                { pen + 0.06f * height, origin.y + height - 0.065f * height }));
        }
        else
        {
            // Shear about the cell's top, then lean the whole cell right so its foot stays put.
            const auto slant = juce::AffineTransform::shear (-0.07f, 0.0f)
                                   .translated (0.07f * height, 0.0f)
                                   .translated (pen, origin.y);
            // Ghost bars go down first and the lit ones cover them; a blank therefore still shows
            // an unlit cell.
            g.setColour (ghost);
            g.fillPath (allSegments, slant);
            if (const int code = sevenSegmentCode (character); code != 0)
            {
                const auto segments = sevenSegmentPath (code, height);
                // The faint stroke spills past the bars as a glow, and the solid fill then covers
                // its inner half.
                g.setColour (lit.withAlpha (0.25f));
                g.strokePath (segments, juce::PathStrokeType (0.05f * height), slant);
                g.setColour (lit);
                g.fillPath (segments, slant);
            }
        }
        pen += advanceOf (character) * height;
    }
    return pen - origin.x;
}

// Must use the same advances as drawSegmentText. "12:34" at height 44 gives (4 x 0.76 + 0.32) x 44
// = 147.84, the gap after the last digit included.
float segmentTextWidth (const juce::String& text, float height)
{
    float width = 0.0f;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        width += advanceOf (*p) * height;
    return width;
}

} // namespace spoolbox::ui
