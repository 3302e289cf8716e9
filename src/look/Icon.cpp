/*
 * Builds the application icon by painting layers into a new transparent image: shadow, body,
 * cassette and record light. Measures are fractions of the size, so the proportions hold as it
 * changes.
 */
#include "Icon.h"

#include "CassetteView.h"
#include "Skin.h"

namespace spoolbox::ui
{

juce::Image drawIcon (int size)
{
    if (size < 1)
        return {};

    const auto& skin = currentSkin();
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);

    const float s = (float) size;
    const float m = 0.03f * s, d = juce::jmax (s - 0.06f * s, 0.0f), r = 0.18f * s;

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (m, m + 0.012f * s, d, d, r);
    g.setGradientFill (juce::ColourGradient (skin.faceLight, 0.0f, m, skin.faceDark, 0.0f, m + d, false));
    g.fillRoundedRectangle (m, m, d, d, r);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawRoundedRectangle (m, m, d, d, r, 0.008f * s);

    // A fixed pose, wound to 0.35 with set reel angles, gives the same cassette on each call;
    // showLabel is false, so the name is not written.
    drawCassette (g, { 0.1f * s, 0.1f * s, 0.8f * s, 0.8f * s }, 0.35, 0.3f, 1.1f, "Spoolbox", true, false, false);

    const float light = 0.11f * s;
    const auto lamp = juce::Rectangle<float> ((s - light) / 2.0f, 0.3f * s, light, light);
    g.setColour (skin.red.withAlpha (0.4f));
    g.fillEllipse (lamp.expanded (0.02f * s));
    g.setColour (skin.recKey);
    g.fillEllipse (lamp);
    return image;
}

} // namespace spoolbox::ui
