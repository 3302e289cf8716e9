/*
 * Paints a two-state key whose look follows the toggle state kept by juce::Button; clicks flip
 * that state and paintButton reads it.
 */
#include "ToggleKey.h"

#include "Fonts.h"
#include "KeyBasics.h"
#include "Skin.h"

namespace spoolbox::ui
{

ToggleKey::ToggleKey (const juce::String& name, juce::Colour colourWhenOn)
    : juce::Button (name), onColour (colourWhenOn)
{
    setButtonText (name);
    setClickingTogglesState (true);
    makeFaceControl (*this);
}

void ToggleKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& skin = currentSkin();
    // A pressed key moves down one pixel. The shadow and caption are placed from the same
    // rectangle, so they move with it.
    auto r = keyRectangle (getLocalBounds().toFloat());
    if (down)
        r = r.translated (0.0f, 1.0f);

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (r.translated (0.0f, 1.0f), 3.0f);

    const bool on = getToggleState();
    // The on state outranks the hover shade, so hovering shows just while the key is off.
    g.setColour (on ? onColour : juce::Colour (highlighted ? 0xff3d3e41 : 0xff2c2d2f));
    g.fillRoundedRectangle (r, 3.0f);

    if (on)
    {
        g.setColour (onColour.brighter (0.4f).withAlpha (0.5f));
        g.drawRoundedRectangle (r.reduced (0.5f), 3.0f, 1.0f);
        g.setColour (juce::Colours::black);
    }
    else
    {
        g.setColour (skin.bandText.withAlpha (isEnabled() ? 0.8f : 0.3f));
    }

    // The caption's size follows the key's height: 20 pixels give 11.
    g.setFont (uiFont (0.55f * r.getHeight(), juce::Font::bold));
    g.drawText (getButtonText(), r, juce::Justification::centred, false);
}

} // namespace spoolbox::ui
