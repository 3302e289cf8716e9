#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox::ui
{

// "+1.5 dB", "0.0 dB", "-6.0 dB".
juce::String formatGainDb (double db);
// Below 10 s "2.35 s", otherwise a clock with tenths.
juce::String formatSeconds (double seconds);
// The value below a becomes a, any other becomes min (value, b).
template <typename T> T holdTo (T value, T a, T b)
{
    return value < a ? a : std::min (value, b);
}

} // namespace spoolbox::ui
