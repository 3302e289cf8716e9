#pragma once

#include <juce_graphics/juce_graphics.h>

namespace spoolbox::ui
{

// Face textures, generated pixel by pixel from a fixed seed: the same size always gives the
// same picture. Each is a new ARGB image, transparent where nothing is drawn. Owners make them
// once and keep them.
juce::Image makeBrushedTexture (int width, int height);  // horizontal brushed-metal streaks
juce::Image makeWoodTexture (int width, int height);     // wood grain for the cheeks
juce::Image makeHammeredTexture (int width, int height); // hammer-finish dimples

} // namespace spoolbox::ui
