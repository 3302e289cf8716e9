#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox::ui
{

// Checks made on outside JSON text before JUCE's parser sees it: the parser recurses once per
// nesting level, and integers of 19 or more digits overflow it.
bool nestsTooDeep (const juce::String& text, int limit);
bool holdsOverlongInteger (const juce::String& text);

} // namespace spoolbox::ui
