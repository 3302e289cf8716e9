/*
 * A toggle button that paints its own lamp, caption and hover veil. juce::Button holds the toggle
 * state and paintButton reads it. onBand is a plain field read while painting, so changing it
 * later needs a repaint() from the caller.
 */
#include "LampSwitch.h"

#include "Drawing.h"
#include "Fonts.h"
#include "KeyBasics.h"
#include "Skin.h"

namespace spoolbox::ui
{

LampSwitch::LampSwitch (const juce::String& name) : juce::Button (name)
{
    setButtonText (name);
    // Without this a click would leave the toggle state alone and the lamp would not change.
    setClickingTogglesState (true);
    makeFaceControl (*this);
}

void LampSwitch::paintButton (juce::Graphics& g, bool highlighted, bool /*down*/)
{
    const auto& skin = currentSkin();
    const auto b = getLocalBounds().toFloat();
    // At most 12 across, with 4 pixels of the height left free: a height of 14 gives 10, and one
    // of 4 or less gives no lamp.
    const float d = juce::jmax (0.0f, juce::jmin (12.0f, b.getHeight() - 4.0f));
    const auto lampArea = juce::Rectangle<float> (2.0f, b.getY() + b.getHeight() / 2.0f - d / 2.0f, d, d);
    const float lcx = lampArea.getCentreX();

    if (getToggleState())
    {
        g.setColour (skin.lamp.withAlpha (0.35f));
        g.fillEllipse (lampArea.expanded (3.0f));
        g.setGradientFill (juce::ColourGradient (skin.lamp.brighter (0.6f), lcx - 2.0f, lampArea.getY(),
                                                 skin.lamp.darker (0.2f), lcx, lampArea.getBottom(), true));
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (skin.lamp.darker (0.65f).withSaturation (0.4f), lcx - 2.0f,
                                                 lampArea.getY(), skin.lamp.darker (0.85f), lcx, lampArea.getBottom(),
                                                 true));
    }
    g.fillEllipse (lampArea);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawEllipse (lampArea, 1.0f);

    // With a lamp of 12 the caption starts at 20; its width is held at 0 when the switch is
    // narrower than that.
    const auto caption = juce::Rectangle<float> (
        b.getX() + d + 8.0f, b.getY(), juce::jmax (0.0f, b.getRight() - (b.getX() + d + 8.0f)), b.getHeight());
    const auto justification = juce::Justification::centredLeft;
    if (onBand)
    {
        g.setFont (uiFont (11.5f, juce::Font::bold));
        g.setColour (skin.bandText.withAlpha (isEnabled() ? 0.9f : 0.4f));
        g.drawText (getButtonText(), caption, justification, true);
    }
    else
    {
        drawEngravedText (g, getButtonText(), caption, justification, uiFont (12.0f, juce::Font::bold));
    }

    if (highlighted)
    {
        g.setColour (onBand ? juce::Colours::white.withAlpha (0.05f) : juce::Colours::black.withAlpha (0.06f));
        g.fillRoundedRectangle (b, 3.0f);
    }
}

} // namespace spoolbox::ui
