/*
 * Fills JUCE's colour table from the current skin and replaces the drawing and fonts of some stock
 * widgets. Widgets drawn by the base class take their colours from that table, a copy made by
 * applySkinColours, while the drawing methods here also ask currentSkin() at each paint. After a
 * skin change the table therefore has to be filled again, or old and new colours appear side by
 * side.
 */
#include "TapeLookAndFeel.h"

#include "Fonts.h"
#include "Skin.h"

namespace spoolbox::ui
{

// The base class constructor has already entered its own colours; this overwrites the ones listed
// below, and the others keep the base's values.
TapeLookAndFeel::TapeLookAndFeel()
{
    applySkinColours();
}

// Literal colours, such as the menu, alert and tooltip backgrounds, stay the same in every skin.
// drawScrollbar and drawComboBox do not read this table, so the track, thumb, frame and arrow are
// changed there.
void TapeLookAndFeel::applySkinColours()
{
    const auto& skin = currentSkin();
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff201d1a));
    setColour (juce::PopupMenu::textColourId, skin.cream);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, skin.wave.withAlpha (0.85f));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::black);
    setColour (juce::PopupMenu::headerTextColourId, skin.wave);
    setColour (juce::ComboBox::textColourId, skin.cream);
    setColour (juce::ComboBox::backgroundColourId, skin.band);
    setColour (juce::ComboBox::arrowColourId, skin.wave);
    setColour (juce::ComboBox::outlineColourId, juce::Colours::black);
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff24211d));
    setColour (juce::AlertWindow::textColourId, skin.cream);
    setColour (juce::AlertWindow::outlineColourId, skin.wave);
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3632));
    setColour (juce::TextButton::buttonOnColourId, skin.wave);
    setColour (juce::TextButton::textColourOffId, skin.cream);
    setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    setColour (juce::ScrollBar::thumbColourId, skin.wave.withAlpha (0.55f));
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xff24211d));
    setColour (juce::TooltipWindow::textColourId, skin.cream);
    setColour (juce::TooltipWindow::outlineColourId, skin.wave.withAlpha (0.6f));
    setColour (juce::ResizableWindow::backgroundColourId, skin.desk);
    setColour (juce::DocumentWindow::textColourId, skin.cream);
}

juce::Typeface::Ptr TapeLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // The family is replaced first and the base class then looks up the typeface as usual, so text
    // drawn by stock widgets gets the same treatment.
    return LookAndFeel_V4::getTypefaceForFont (withInstalledFamily (font));
}

void TapeLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                     bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                                     bool isMouseDown)
{
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle ((float) x + 1.0f, (float) y + 1.0f, (float) width - 2.0f, (float) height - 2.0f, 3.0f);

    // The thumb's start and size run along the bar, so they are y and height when it is vertical,
    // x and width otherwise. Across the bar it takes the full width, less 2 pixels on each side: 6
    // of the default 10.
    const auto thumb = isScrollbarVertical ? juce::Rectangle<int> (x, thumbStartPosition, width, thumbSize)
                                           : juce::Rectangle<int> (thumbStartPosition, y, thumbSize, height);
    // Pressed is tested before hovered, as both can hold at the same time.
    const float alpha = isMouseDown ? 0.9f : isMouseOver ? 0.75f : 0.5f;
    g.setColour (currentSkin().wave.withAlpha (alpha));
    g.fillRoundedRectangle (thumb.toFloat().reduced (2.0f), 3.0f); // reduced() stops at zero size
}

int TapeLookAndFeel::getDefaultScrollbarWidth()
{
    return 10;
}

juce::Font TapeLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Grows with the button up to a limit: a height of 20 gives 11, and from about 27.3 upwards it
    // stays at 15.
    return uiFont (juce::jmin ((float) buttonHeight * 0.55f, 15.0f), juce::Font::bold);
}

juce::Font TapeLookAndFeel::getAlertWindowTitleFont()
{
    return uiFont (18.0f, juce::Font::bold);
}
juce::Font TapeLookAndFeel::getAlertWindowMessageFont()
{
    return uiFont (15.0f);
}

void TapeLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The fill comes from the colour table and the frame from the live skin.
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (currentSkin().wave.withAlpha (0.35f));
    g.drawRect (0, 0, width, height, 1);
}

// JUCE also derives the height of menu rows from this font, so a larger size makes menus taller.
juce::Font TapeLookAndFeel::getPopupMenuFont()
{
    return uiFont (15.0f);
}

void TapeLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                    juce::ComboBox& box)
{
    const auto& skin = currentSkin();
    // The half pixel inset puts the 1 pixel outline on whole pixels, which keeps it sharp; jmax
    // stops the size from going negative in a tiny box.
    const juce::Rectangle<float> area (0.5f, 0.5f, juce::jmax (0.0f, (float) width - 1.0f),
                                       juce::jmax (0.0f, (float) height - 1.0f));
    g.setColour (juce::Colour (0xff121110));
    g.fillRoundedRectangle (area, 4.0f);

    // Passing true counts focus in a child too, such as the text field of an editable box.
    g.setColour (box.hasKeyboardFocus (true) ? skin.wave.withAlpha (0.8f) : juce::Colours::black);
    g.drawRoundedRectangle (area, 4.0f, 1.0f);

    // The arrow is centred 14 pixels from the right edge and reaches from 18.5 to 9.5 pixels
    // before it. The button rectangle passed by JUCE is ignored, so positionComboBoxText has to
    // leave this space free.
    const float arrowX = (float) width - 22.0f + 8.0f, middle = (float) height / 2.0f;
    juce::Path arrow;
    arrow.addTriangle (arrowX - 4.5f, middle - 2.0f, arrowX + 4.5f, middle - 2.0f, arrowX, middle + 3.5f);
    g.setColour (box.isEnabled() ? skin.wave : skin.waveDim);
    g.fillPath (arrow);
}

juce::Font TapeLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return uiFont (13.0f);
}

void TapeLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text starts at 6 and ends 24 pixels before the right edge, 5.5 pixels clear of the
    // arrow.
    label.setBounds (6, 0, box.getWidth() - 30, box.getHeight());
    label.setFont (getComboBoxFont (box));
}

} // namespace spoolbox::ui
