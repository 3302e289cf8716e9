#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox
{

// A name as the tape keeps it (a track's name, a take's name): control characters U+0000 to
// U+001F are dropped, a tab becomes a space, and so are the characters no XML document may hold
// (U+FFFE, U+FFFF, lone surrogates). Names are cleaned where they enter the tape.
juce::String cleanName (const juce::String& text);

// The text without the characters XML 1.0 forbids (U+0000 to U+0008, U+000B, U+000C, U+000E to
// U+001F, U+FFFE, U+FFFF, lone surrogates), which no character reference may stand for either.
juce::String xmlSafeText (const juce::String& text);

} // namespace spoolbox
