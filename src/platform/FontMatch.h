#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox
{

// An installed font file, named as the framework's font list names it (the family and style
// that FreeType reads from the file).
struct InstalledFont
{
    juce::String family;
    juce::String style;
    juce::File file;

    bool isValid() const noexcept { return family.isNotEmpty(); }
};

// The installed font that fontconfig chooses for a family name (for example "Arial") and style:
// the family itself when it is installed, else its metric-compatible or look-alike stand-in
// ("Arial" -> Liberation Sans, "Arial Black" -> Lato Black, "Segoe Print" -> Comic Neue,
// "Consolas" -> Inconsolata), else fontconfig's own best substitute. Invalid when fontconfig
// finds nothing at all. Safe to call from any thread.
InstalledFont matchInstalledFont (const juce::String& family, bool bold, bool italic);

} // namespace spoolbox
