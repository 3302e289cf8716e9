#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox::ui
{

// The channel strips' read-outs.
// "0 dB" near zero, else a sign for gains above it, one decimal and " dB" (+3.5 dB, -12.0 dB).
juce::String formatDb (double db);
// From 1000 Hz on in kHz with two decimals (one from 10 kHz on), below it whole hertz.
juce::String formatHz (double hz);
// Below 10 ms one decimal, else whole milliseconds.
juce::String formatMs (double ms);

// "OFF" at 0 dB, else the level with one decimal (-12.5 dB).
juce::String thresholdText (double db);
// "3.0 : 1".
juce::String ratioText (double ratio);
// "CENTRE" in the middle, else the side and a percentage of the way there (L 35, R 100).
juce::String panText (double pan);
// "1.00x".
juce::String speedText (double factor);
// "OFF" or a percentage (35%).
juce::String tapeText (double amount);
// "GR 0" for a gain reduction of 0.05 dB or less, else "-3.2 dB".
juce::String gainReductionText (float db);

} // namespace spoolbox::ui
