/*
 * Gives the tool panels a shared background, call-out box and text box style, with most colours
 * taken from the current skin at the moment of the call.
 */
#include "PanelLook.h"

#include "look/Fonts.h"
#include "look/Skin.h"

namespace spoolbox::ui
{

void paintPanelBackground (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    const auto& skin = currentSkin();
    g.setGradientFill (juce::ColourGradient::vertical (skin.bandLight, bounds.getY(), skin.band, bounds.getBottom()));
    g.fillRoundedRectangle (bounds, 8.0f);
    // The stroke is centred on its path, so half a pixel of inset keeps the whole line inside the
    // bounds.
    g.setColour (skin.wave.withAlpha (0.4f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 8.0f, 1.0f);
}

juce::CallOutBox& launchPanelBox (std::unique_ptr<juce::Component> panel, juce::Rectangle<int> target)
{
    // The box deletes itself after it is dismissed, so the returned reference must not be kept
    // beyond that.
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (panel), target, nullptr);
    box.setDismissalMouseClicksAreAlwaysConsumed (true);
    return box;
}

void stylePanelTextBox (juce::TextEditor& box, const juce::String& hint)
{
    const auto& skin = currentSkin();
    // Font and text colour apply to text inserted later, so a box is styled before its setText.
    box.setFont (uiFont (13.0f));
    box.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff0e0d0c));
    box.setColour (juce::TextEditor::textColourId, skin.cream);
    box.setColour (juce::TextEditor::outlineColourId, skin.wave.withAlpha (0.35f));
    box.setColour (juce::TextEditor::focusedOutlineColourId, skin.wave);
    box.setTextToShowWhenEmpty (hint, skin.cream.withAlpha (0.3f));
    box.setSelectAllWhenFocused (true);
}

} // namespace spoolbox::ui
