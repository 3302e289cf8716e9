/*
 * Runs tables of typed text through the parsers and tables of seconds through the formatters, then
 * checks the day arithmetic on local times. Both parsers answer -1 for text they refuse.
 */
#include "model/TimeText.h"

#include <gtest/gtest.h>

using namespace spoolbox;

TEST (TimeText, ParseTimeOfDay)
{
    // The result is minutes after midnight: "21:30" is 21 * 60 + 30 = 1290. Without a separator
    // four digits are needed, and minutes after a separator take two.
    const std::pair<const char*, int> cases[] = {
        { "21:30", 1290 }, { "21.30", 1290 }, { "2130", 1290 }, { " 9:05 ", 545 }, { "0:00", 0 },
        { "23:59", 1439 }, { "24:00", -1 },   { "9:5", -1 },    { "930", -1 },     { "", -1 },
        { "ab:cd", -1 },   { "9:60", -1 },    { "123:00", -1 }, { "9:05:00", -1 }, { "-1:00", -1 },
    };
    for (auto [text, expected] : cases)
        EXPECT_EQ (parseTimeOfDay (text), expected) << text;
}

TEST (TimeText, ParseDuration)
{
    // The result is in seconds. A lone number is minutes, two fields are hours and minutes, and a
    // third adds seconds: "0.45.30" is 45 * 60 + 30 = 2730. A number too large to hold is refused.
    const std::pair<const char*, double> cases[] = {
        { "90", 5400 }, { "1:30", 5400 }, { "0:00:45", 45 }, { "0.45.30", 2730 },
        { "1:60", -1 }, { "1::2", -1 },   { "1:2:3:4", -1 }, { "x", -1 },
        { "", -1 },     { "  ", -1 },     { "1:2:60", -1 },  { "99999999999999999999", -1 },
    };
    for (auto [text, expected] : cases)
        EXPECT_EQ (parseDuration (text), expected) << text;
}

TEST (TimeText, FormatClockAndDescribeDuration)
{
    // Tenths are cut off, not rounded, so 59.96 stays below the minute. Negative times show as
    // zero.
    const std::tuple<double, bool, const char*> clocks[] = {
        { 0, false, "00:00" },   { 65.25, true, "01:05.2" }, { 3725, false, "1:02:05" },     { 59.96, true, "00:59.9" },
        { -3, true, "00:00.0" }, { 3600, false, "1:00:00" }, { 360000, false, "100:00:00" }, { 0.3, true, "00:00.3" },
    };
    for (auto [seconds, tenths, expected] : clocks)
        EXPECT_EQ (formatClock (seconds, tenths), expected) << seconds;

    // Halves go to the even second: 59.5 becomes 60, 1.5 becomes 2, but 0.5 becomes 0.
    const std::pair<double, const char*> durations[] = {
        { 45, "45 s" }, { 120, "2 min" }, { 90, "1 min 30 s" }, { 59.5, "1 min" }, { 0.5, "0 s" }, { 1.5, "2 s" },
    };
    for (auto [seconds, expected] : durations)
        EXPECT_EQ (describeDuration (seconds), expected) << seconds;
}

TEST (TimeText, DaysAndTimesOfDay)
{
    const juce::Time ref (2026, 2, 14, 21, 30, 0, 0, true); // 14 March, local
    // The answer must lie after the reference: 21:30 asked for at exactly 21:30 is tomorrow's,
    // 21:31 still today's.
    const juce::Time same = timeOnDay (1290, ref);
    EXPECT_EQ (same.getDayOfMonth(), 15);
    EXPECT_EQ (same.getHours(), 21);
    EXPECT_EQ (same.getMinutes(), 30);

    const juce::Time later = timeOnDay (1291, ref);
    EXPECT_EQ (later.getDayOfMonth(), 14);
    EXPECT_EQ (later.getMinutes(), 31);

    // Month and year ends.
    const juce::Time newYear = nextDay (juce::Time (2026, 11, 31, 7, 15, 20, 500, true));
    // Months count from 0, so 31 December rolls over to month 0. The clock time stays but the
    // milliseconds are dropped.
    EXPECT_EQ (newYear.getYear(), 2027);
    EXPECT_EQ (newYear.getMonth(), 0);
    EXPECT_EQ (newYear.getDayOfMonth(), 1);
    EXPECT_EQ (newYear.getHours(), 7);
    EXPECT_EQ (newYear.getSeconds(), 20);
    EXPECT_EQ (newYear.getMilliseconds(), 0);
}
