#pragma once

#include <juce_graphics/juce_graphics.h>

namespace spoolbox::ui
{

// The program's four typefaces. Each asks for its family by name ("Arial Black", "Arial",
// "Segoe Print", "Consolas") and is given the installed family that fontconfig chooses for it.
juce::Font logoFont (float height);                   // product lettering, heavy italic
juce::Font uiFont (float height, int styleFlags = 0); // every view's text; flags as juce::Font
juce::Font handwritingFont (float height);            // cassette labels, bold
juce::Font monoFont (float height);                   // fixed-width texts

// The installed stand-in for any family name and style (for fonts named outside the four
// functions above); the font itself when the framework already knows its family.
juce::Font withInstalledFamily (const juce::Font& font);

} // namespace spoolbox::ui
