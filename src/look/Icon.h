#pragma once

#include <juce_graphics/juce_graphics.h>

namespace spoolbox::ui
{

// The application icon, size x size pixels, from the current skin: a rounded body with a
// cassette and a record light, transparent around it. Null for sizes below 1.
juce::Image drawIcon (int size);

} // namespace spoolbox::ui
