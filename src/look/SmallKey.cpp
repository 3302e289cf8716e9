/*
 * Paints the small text key in layers: shadow, body, top highlight, edge, an optional lit state
 * and the label. Colours are read from the current skin at paint time, so a new skin takes effect
 * with a repaint.
 */
#include "SmallKey.h"

#include "Fonts.h"
#include "KeyBasics.h"
#include "Skin.h"

namespace spoolbox::ui
{

SmallKey::SmallKey (const juce::String& name) : juce::Button (name)
{
    setButtonText (name);
    makeFaceControl (*this);
}

void SmallKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& skin = currentSkin();
    auto r = keyRectangle (getLocalBounds().toFloat());

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (r.translated (0.0f, 1.5f), 4.0f);

    juce::Colour light = skin.smallKeyLight, dark = skin.smallKeyDark;
    if (down)
    {
        // The shadow is already drawn at rest, so the key sinks 1 px towards it; the later layers
        // use the moved rectangle.
        r = r.translated (0.0f, 1.0f);
        light = light.darker (0.15f);
        dark = dark.darker (0.1f);
    }
    else if (highlighted)
    {
        light = light.brighter (0.15f);
    }

    g.setGradientFill (juce::ColourGradient (light, 0.0f, r.getY(), dark, 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, 4.0f);

    // A bright face gets a stronger highlight, as a faint one would hardly show.
    g.setColour (juce::Colours::white.withAlpha (skin.faceLight.getPerceivedBrightness() >= 0.45f ? 0.5f : 0.12f));
    g.drawLine (r.getX() + 4.0f, r.getY() + 1.0f, r.getRight() - 4.0f, r.getY() + 1.0f, 1.0f);

    g.setColour (skin.smallKeyEdge);
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    if (getToggleState())
    {
        g.setColour (skin.wave.withAlpha (0.25f));
        g.fillRoundedRectangle (r.reduced (1.0f), 3.5f);
        g.setColour (skin.wave);
        g.fillRoundedRectangle (r.getX() + 5.0f, r.getBottom() - 3.0f, r.getWidth() - 10.0f, 2.0f, 1.5f);
    }

    // A key rectangle 20 high gives 9.2, raised to 11; 40 gives 18.4, lowered to 13.
    g.setFont (uiFont (juce::jlimit (11.0f, 13.0f, 0.46f * r.getHeight()), juce::Font::bold));
    g.setColour (isEnabled() ? skin.smallKeyText : skin.smallKeyText.withAlpha (0.35f));
    g.drawText (getButtonText(), r, juce::Justification::centred, false);
}

} // namespace spoolbox::ui
