#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox
{

// "mm:ss" or "h:mm:ss", with ".t" tenths when asked; floors, never rounds.
juce::String formatClock (double seconds, bool tenths);
// "45 s", "2 min", "1 min 30 s".
juce::String describeDuration (double seconds);
// Minutes after midnight of "21:30", "21.30" or "2130"; -1 when the text is not a time.
int parseTimeOfDay (const juce::String& text);
// Seconds of "90" (minutes), "1:30" (h:mm) or "0:45:30" (h:mm:ss); -1 when not a duration.
double parseDuration (const juce::String& text);
// The same clock time on the next calendar day, also across daylight-saving changes.
juce::Time nextDay (juce::Time t);
// The next moment at that clock time strictly after the reference.
juce::Time timeOnDay (int minutesOfDay, juce::Time reference);

} // namespace spoolbox
