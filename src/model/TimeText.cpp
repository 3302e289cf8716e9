/*
 * Turns times into text and typed text into times, and finds days and times on the local calendar.
 * The functions keep no state. Both parsers read a full stop as a colon and answer with a negative
 * number when the text does not fit; the minutes parseTimeOfDay returns are in the form timeOnDay
 * takes.
 */
#include "TimeText.h"

#include <cmath>

namespace spoolbox
{

namespace
{
bool allDigits (const juce::String& s)
{
    return s.isNotEmpty() && s.containsOnly ("0123456789");
}
} // namespace

juce::String formatClock (double seconds, bool tenths)
{
    if (! (seconds > 0.0))
        seconds = 0.0;
    // Counts whole tenths, rounded down; the small addition saves a value that floating point left
    // just under a tenth. 3725.47 s gives t = 37254, shown as 1:02:05.4 with tenths.
    const auto t = (juce::int64) std::floor (seconds * 10.0 + 0.000001);
    const juce::int64 h = t / 36000;
    const juce::int64 m = t / 600 - h * 60;
    const juce::int64 s = t / 10 - (t / 600) * 60;
    juce::String text;
    if (h == 0)
        text = juce::String (m).paddedLeft ('0', 2);
    else
        text = juce::String (h) + ":" + juce::String (m).paddedLeft ('0', 2);
    text << ":" << juce::String (s).paddedLeft ('0', 2);
    if (tenths)
        text << "." << juce::String (t % 10);
    return text;
}

juce::String describeDuration (double seconds)
{
    // Rounding comes before the split, so 59.6 s reads "1 min" and not "60 s".
    const auto n = (juce::int64) std::nearbyint (seconds); // halves to even in the default rounding mode
    if (n >= 60)
    {
        if (n % 60 == 0)
            return juce::String (n / 60) + " min";
        return juce::String (n / 60) + " min " + juce::String (n % 60) + " s";
    }
    return juce::String (n) + " s";
}

int parseTimeOfDay (const juce::String& input)
{
    auto text = input.trim().replaceCharacter ('.', ':');
    // Four bare digits are split in the middle: "0730" becomes 07:30, which returns 450. Three
    // digits such as "730" are turned down.
    if (! text.containsChar (':') && text.length() == 4 && allDigits (text))
        text = text.substring (0, 2) + ":" + text.substring (2);
    if (! text.containsChar (':'))
        return -1;
    const auto hours = text.upToFirstOccurrenceOf (":", false, false);
    const auto minutes = text.fromFirstOccurrenceOf (":", false, false);
    if (hours.length() < 1 || hours.length() > 2 || minutes.length() != 2 || ! allDigits (hours) ||
        ! allDigits (minutes))
        return -1;
    const int h = hours.getIntValue(), m = minutes.getIntValue();
    if (h > 23 || m >= 60)
        return -1;
    return h * 60 + m;
}

double parseDuration (const juce::String& input)
{
    const auto text = input.trim().replaceCharacter ('.', ':');
    if (text.isEmpty())
        return -1.0;
    // A bare number means minutes, so "90" is 5400 s. The limit of 12 digits keeps the value well
    // inside 64 bits.
    if (allDigits (text))
        return text.length() > 12 ? -1.0 : (double) text.getLargeIntValue() * 60.0;
    juce::StringArray parts;
    parts.addTokens (text, ":", "");
    if (parts.size() < 2 || parts.size() > 3)
        return -1.0;
    for (const auto& p : parts)
        if (! allDigits (p) || p.length() > 12)
            return -1.0;
    // The first part is hours even when there are only two: "1:30" is 5400 s and "1:02:03" is 3723
    // s. Only the later parts are held below 60.
    const double a = (double) parts[0].getLargeIntValue();
    const juce::int64 b = parts[1].getLargeIntValue();
    const juce::int64 c = parts.size() == 3 ? parts[2].getLargeIntValue() : 0;
    if (b >= 60 || c >= 60)
        return -1.0;
    return a * 3600.0 + (double) b * 60.0 + (double) c;
}

juce::Time nextDay (juce::Time t)
{
    // Adding 24 hours to noon lands on the next date even when the clocks change by an hour that
    // day; from close to midnight it could miss it. The original time of day is put back
    // afterwards.
    const juce::Time noon (t.getYear(), t.getMonth(), t.getDayOfMonth(), 12, 0, 0, 0, true);
    const juce::Time later = noon + juce::RelativeTime::seconds (86400.0);
    return juce::Time (later.getYear(), later.getMonth(), later.getDayOfMonth(), t.getHours(), t.getMinutes(),
                       t.getSeconds(), 0, true);
}

juce::Time timeOnDay (int minutesOfDay, juce::Time reference)
{
    const juce::Time same (reference.getYear(), reference.getMonth(), reference.getDayOfMonth(), minutesOfDay / 60,
                           minutesOfDay % 60, 0, 0, true);
    // The result is strictly later than reference: at exactly 09:30, asking for 570 gives 09:30
    // the next day.
    return same > reference ? same : nextDay (same);
}

} // namespace spoolbox
