/*
 * Turns numbers into read-out text without keeping state; the cut-offs near zero are half of the
 * last digit shown, so -0.04 dB reads "0 dB" and not "-0.0 dB".
 */
#include "StripTexts.h"

#include <cmath>

namespace spoolbox::ui
{

juce::String formatDb (double db)
{
    if (std::abs (db) < 0.05)
        return "0 dB";
    return (db > 0.0 ? "+" : "") + juce::String (db, 1) + " dB";
}

juce::String formatHz (double hz)
{
    // 1500 reads "1.50 kHz" and 12500 reads "12.5 kHz".
    if (hz >= 1000.0)
        return juce::String (hz / 1000.0, hz >= 10000.0 ? 1 : 2) + " kHz";
    return juce::String (juce::roundToInt (hz)) + " Hz";
}

juce::String formatMs (double ms)
{
    if (ms < 10.0)
        return juce::String (ms, 1) + " ms";
    return juce::String (juce::roundToInt (ms)) + " ms";
}

juce::String thresholdText (double db)
{
    // Levels above 0 dB read "OFF" as well.
    return db > -0.05 ? juce::String ("OFF") : juce::String (db, 1) + " dB";
}

juce::String ratioText (double ratio)
{
    return juce::String (ratio, 1) + " : 1";
}

juce::String panText (double pan)
{
    if (pan > -0.005 && pan < 0.005)
        return "CENTRE";
    // The sign picks the side and abs drops it from the number: -0.35 reads "L 35".
    return (pan < 0.0 ? "L " : "R ") + juce::String (juce::roundToInt (100.0 * std::abs (pan)));
}

juce::String speedText (double factor)
{
    return juce::String (factor, 2) + "x";
}

juce::String tapeText (double amount)
{
    return amount < 0.005 ? juce::String ("OFF") : juce::String (juce::roundToInt (amount * 100.0)) + "%";
}

juce::String gainReductionText (float db)
{
    // The reduction comes in as a positive amount, so the minus is added by hand.
    return db <= 0.05f ? juce::String ("GR 0") : "-" + juce::String (db, 1) + " dB";
}

} // namespace spoolbox::ui
