/*
 * Checks that the interface's fonts resolve to installed faces that can draw the needed text at
 * plausible sizes. Each font function is measured through the framework, and its text is laid out
 * glyph by glyph to find characters without an outline. The last test covers fonts created by
 * family name, which reach their typefaces through the default look and feel. That object and the
 * typeface cache are global, so the test restores both.
 */
#include "look/Fonts.h"

#include "look/TapeLookAndFeel.h"

#include <gtest/gtest.h>

using namespace spoolbox::ui;

namespace
{
// Lays the text out and checks that every visible character has an outline.
void expectGlyphs (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // One glyph per character is required because the loop uses the same index for the glyph and
    // for the character it reports.
    ASSERT_EQ (glyphs.getNumGlyphs(), text.length()) << font.getTypefaceName();
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        // A space has no outline and would fail the check below.
        if (glyphs.getGlyph (i).isWhitespace())
            continue;
        juce::Path outline;
        glyphs.getGlyph (i).createPath (outline);
        EXPECT_FALSE (outline.isEmpty()) << font.getTypefaceName() << " '" << text.substring (i, i + 1) << "'";
    }
}
} // namespace

TEST (Fonts, EveryFontIsAnInstalledFaceWithGlyphsAndSaneMetrics)
{
    const std::pair<const char*, juce::Font> fonts[] = {
        { "logo", logoFont (40.0f) },
        { "ui", uiFont (40.0f) },
        { "ui bold italic", uiFont (40.0f, juce::Font::bold | juce::Font::italic) },
        { "handwriting", handwritingFont (40.0f) },
        { "mono", monoFont (40.0f) },
    };
    for (const auto& [what, font] : fonts)
    {
        SCOPED_TRACE (what);
        EXPECT_TRUE (juce::Font::findAllTypefaceStyles (font.getTypefaceName()).contains (font.getTypefaceStyle()))
            << font.getTypefaceName() << " " << font.getTypefaceStyle();
        EXPECT_FLOAT_EQ (font.getHeight(), 40.0f);
        // Wide limits that any usable face should meet. At height 40 the ascent must exceed 24 and
        // the descent 4, and the eight letters of the word must measure between 96 and 320.
        EXPECT_GT (font.getAscent(), 40.0f * 0.6f);
        EXPECT_GT (font.getDescent(), 40.0f * 0.1f);
        const float width = font.getStringWidthFloat ("Spoolbox");
        EXPECT_GT (width, 8 * 40.0f * 0.3f);
        EXPECT_LT (width, 8 * 40.0f * 1.0f);
        expectGlyphs (font, "Spoolbox by Fernwhistle 0123:45.6");
    }
}

TEST (Fonts, StylesFollowTheirTypefaces)
{
    EXPECT_TRUE (logoFont (20.0f).isItalic());
    EXPECT_TRUE (uiFont (20.0f, juce::Font::bold).isBold());
    EXPECT_FALSE (uiFont (20.0f, juce::Font::bold).isItalic());
    EXPECT_TRUE (uiFont (20.0f, juce::Font::italic).isItalic());
    EXPECT_FALSE (uiFont (20.0f).isBold());
    EXPECT_TRUE (handwritingFont (20.0f).isBold());
    EXPECT_NE (uiFont (20.0f).getTypefaceName(), monoFont (20.0f).getTypefaceName());
    EXPECT_FLOAT_EQ (uiFont (0.0f).getHeight(), 0.1f); // the framework's limit
}

TEST (Fonts, TheInterfaceFontHasArialMetrics)
{
    // Arial's "H" and "W" advance 1479 and 1933 of 2048 units; its height is 2288 units.
    for (int flags : { 0, (int) juce::Font::bold })
    {
        // At this height one font unit is 0.01 pixels, so 1479 units come out as 14.79.
        const auto font = uiFont (22.88f, flags);
        EXPECT_NEAR (font.getStringWidthFloat ("H"), 14.79f, 0.02f) << flags;
        EXPECT_NEAR (font.getStringWidthFloat ("HH"), 29.58f, 0.04f) << flags;
    }
    EXPECT_NEAR (uiFont (22.88f).getStringWidthFloat ("W"), 19.33f, 0.02f);
}

TEST (Fonts, TheMonospacedFontIsMonospaced)
{
    const auto font = monoFont (20.0f);
    // The narrowest and the widest letters show any difference in advance most clearly.
    EXPECT_NEAR (font.getStringWidthFloat ("iiii"), font.getStringWidthFloat ("WWWW"), 0.01f);
}

TEST (Fonts, TheLookAndFeelFindsStandInsForFontsNamedDirectly)
{
    TapeLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    // Cleared after the new default is set, so that typefaces cached earlier cannot answer the
    // lookups below.
    juce::Typeface::clearTypefaceCache();

    for (const char* family : { "Arial", "Arial Black", "Segoe Print", "Consolas" })
    {
        const juce::Font font (family, 30.0f, juce::Font::plain);
        EXPECT_GT (font.getStringWidthFloat ("Spoolbox"), 30.0f) << family;
        expectGlyphs (font, "Tape 42");
    }

    // Done while look still exists, so the default never points to a destroyed object. Clearing
    // the cache again keeps its typefaces out of later tests.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}
