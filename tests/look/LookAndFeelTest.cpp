/*
 * Checks how TapeLookAndFeel turns the current skin into JUCE component colours, fonts and painted
 * parts. The skin is global state reached through setCurrentSkin and currentSkin, so the tests
 * that change it hold a guard that puts index 0 back. Colours and fonts are read straight from the
 * look object. The drawing tests paint into transparent images in memory and compare single
 * pixels, so they need no window.
 */
#include "look/Skin.h"
#include "look/TapeLookAndFeel.h"

#include <gtest/gtest.h>

using namespace spoolbox::ui;

namespace
{
struct SkinRestorer
{
    ~SkinRestorer() { setCurrentSkin (0); }
};
} // namespace

TEST (LookAndFeel, ColoursFollowTheSkinAndFixedOnesStay)
{
    SkinRestorer restore;
    // The constructor alone has to load skins 0 and 2, since applySkinColours is not called for
    // them; index 7 takes the longer path below.
    for (int index : { 0, 2, 7 })
    {
        setCurrentSkin (index);
        // Taken before the switch to 0 and back, so the expectations stay those of the skin at
        // index.
        const auto& skin = currentSkin();
        TapeLookAndFeel look;
        if (index == 7)
        {
            // The detour matters: the constructor already loaded skin 7, so calling
            // applySkinColours at once would prove nothing. The first call overwrites the colours
            // with those of skin 0, and only a working second call brings skin 7 back.
            setCurrentSkin (0);
            look.applySkinColours(); // a later skin change is picked up by applySkinColours
            setCurrentSkin (7);
            look.applySkinColours();
        }
        SCOPED_TRACE (skin.name);
        // Alphas are bytes: 217 of 255 is about 85 % opaque, 153 is 60 % and 140 about 55 %.
        // Entries with a literal colour or black must come out the same for the three skins.
        const std::pair<int, juce::Colour> expected[] = {
            { juce::PopupMenu::backgroundColourId, juce::Colour (0xff201d1a) },
            { juce::PopupMenu::textColourId, skin.cream },
            { juce::PopupMenu::highlightedBackgroundColourId, skin.wave.withAlpha ((juce::uint8) 217) },
            { juce::PopupMenu::highlightedTextColourId, juce::Colours::black },
            { juce::PopupMenu::headerTextColourId, skin.wave },
            { juce::ComboBox::textColourId, skin.cream },
            { juce::ComboBox::backgroundColourId, skin.band },
            { juce::ComboBox::arrowColourId, skin.wave },
            { juce::ComboBox::outlineColourId, juce::Colours::black },
            { juce::AlertWindow::backgroundColourId, juce::Colour (0xff24211d) },
            { juce::AlertWindow::textColourId, skin.cream },
            { juce::AlertWindow::outlineColourId, skin.wave },
            { juce::TextButton::buttonColourId, juce::Colour (0xff3a3632) },
            { juce::TextButton::buttonOnColourId, skin.wave },
            { juce::TextButton::textColourOffId, skin.cream },
            { juce::TextButton::textColourOnId, juce::Colours::black },
            { juce::ScrollBar::thumbColourId, skin.wave.withAlpha ((juce::uint8) 140) },
            { juce::TooltipWindow::backgroundColourId, juce::Colour (0xff24211d) },
            { juce::TooltipWindow::textColourId, skin.cream },
            { juce::TooltipWindow::outlineColourId, skin.wave.withAlpha ((juce::uint8) 153) },
            { juce::ResizableWindow::backgroundColourId, skin.desk },
            { juce::DocumentWindow::textColourId, skin.cream },
        };
        for (const auto& [id, colour] : expected)
            EXPECT_EQ (look.findColour (id).getARGB(), colour.getARGB()) << std::hex << id;
    }
}

TEST (LookAndFeel, Fonts)
{
    TapeLookAndFeel look;
    juce::TextButton button;
    // The second argument is the button height. The button itself is never sized, so the choice
    // between 15 and 11 has to come from that argument.
    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 40).getHeight(), 15.0f);
    EXPECT_TRUE (look.getTextButtonFont (button, 40).isBold());
    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 20).getHeight(), 11.0f);
    juce::ComboBox box;
    EXPECT_FLOAT_EQ (look.getComboBoxFont (box).getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (look.getPopupMenuFont().getHeight(), 15.0f);
    EXPECT_FLOAT_EQ (look.getAlertWindowMessageFont().getHeight(), 15.0f);
    EXPECT_FALSE (look.getAlertWindowMessageFont().isBold());
    EXPECT_FLOAT_EQ (look.getAlertWindowTitleFont().getHeight(), 18.0f);
    EXPECT_TRUE (look.getAlertWindowTitleFont().isBold());
    EXPECT_EQ (look.getDefaultScrollbarWidth(), 10);
}

TEST (LookAndFeel, ComboBoxTextAndArrow)
{
    SkinRestorer restore;
    setCurrentSkin (1);
    const auto& skin = currentSkin();
    TapeLookAndFeel look;
    juce::ComboBox box;
    box.setBounds (0, 0, 160, 24);
    juce::Label label;
    look.positionComboBoxText (box, label);
    // Of the 160 pixels the text starts at 6 and takes 130, which leaves 24 at the right (136 to
    // 159) for the arrow.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (6, 0, 130, 24));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 13.0f);

    // Each call paints into a new image, so one arrow cannot show through the next. The box keeps
    // the enabled state of the last call, so it is still disabled when it is drawn again below;
    // the pixel read there lies in the body, far left of the arrow.
    auto arrowPixel = [&] (bool enabled)
    {
        box.setEnabled (enabled);
        juce::Image image (juce::Image::ARGB, 160, 24, true);
        juce::Graphics g (image);
        look.drawComboBox (g, 160, 24, false, 0, 0, 160, 24, box);
        return image.getPixelAt (160 - 14, 11); // inside the arrow, below its top edge
    };
    EXPECT_EQ (arrowPixel (true).getARGB(), skin.wave.getARGB());
    EXPECT_EQ (arrowPixel (false).getARGB(), skin.waveDim.getARGB());

    juce::Image image (juce::Image::ARGB, 160, 24, true);
    {
        juce::Graphics g (image);
        look.drawComboBox (g, 160, 24, false, 0, 0, 160, 24, box);
    }
    EXPECT_EQ (image.getPixelAt (40, 12).getARGB(), 0xff121110u);
}

TEST (LookAndFeel, PopupMenuBackgroundAndScrollbar)
{
    SkinRestorer restore;
    setCurrentSkin (3);
    TapeLookAndFeel look;
    juce::Image image (juce::Image::ARGB, 50, 40, true);
    {
        juce::Graphics g (image);
        look.drawPopupMenuBackground (g, 50, 40);
    }
    EXPECT_EQ (image.getPixelAt (25, 20).getARGB(), 0xff201d1au);
    const auto edge = image.getPixelAt (25, 0);
    // The edge is wave at 35 % over the menu fill. The blend is rounded to bytes, hence the
    // tolerance of 2.
    const auto expectedEdge = juce::Colour (0xff201d1a).overlaidWith (currentSkin().wave.withAlpha (0.35f));
    EXPECT_NEAR (edge.getRed(), expectedEdge.getRed(), 2);
    EXPECT_NEAR (edge.getGreen(), expectedEdge.getGreen(), 2);

    juce::ScrollBar bar (true);
    juce::Image track (juce::Image::ARGB, 10, 100, true);
    {
        juce::Graphics g (track);
        // The thumb starts at 20 and is 30 long, so it covers rows 20 to 49: row 35 is inside it
        // and row 80 shows bare track. The image starts transparent, so the alpha check on row 80
        // proves that the track itself is painted.
        look.drawScrollbar (g, bar, 0, 0, 10, 100, true, 20, 30, false, true);
    }
    const auto thumb = track.getPixelAt (5, 35);
    const auto idle = track.getPixelAt (5, 80);
    EXPECT_GT (thumb.getRed(), idle.getRed()); // the thumb in wave over the dark track
    EXPECT_GT (idle.getAlpha(), 100);
}
