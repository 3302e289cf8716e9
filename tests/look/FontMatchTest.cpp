/*
 * Checks that a request for a typeface family and style is answered with a font installed on this
 * machine. Each answer must name an existing file, and a family and style that the framework lists
 * itself, since the font is later looked up by those names. The tests avoid naming the
 * substitutes, which differ between machines. The second test repeats lookups from several threads
 * against answers collected beforehand.
 */
#include "platform/FontMatch.h"

#include <atomic>
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>
#include <thread>
#include <vector>

using namespace spoolbox;

TEST (FontMatch, EveryRequestedTypefaceHasAnInstalledStandIn)
{
    const struct
    {
        const char* family;
        bool bold, italic;
    } requests[] = { { "Arial", false, false },
                     { "Arial", true, true },
                     { "Arial Black", true, true },
                     { "Segoe Print", true, false },
                     { "Consolas", false, false } };
    for (const auto& r : requests)
    {
        const auto font = matchInstalledFont (r.family, r.bold, r.italic);
        ASSERT_TRUE (font.isValid()) << r.family;
        EXPECT_TRUE (font.file.existsAsFile()) << r.family;
        // Named as the framework's font list names it, so the framework finds that very face.
        EXPECT_TRUE (juce::Font::findAllTypefaceStyles (font.family).contains (font.style))
            << r.family << " -> " << font.family << " " << font.style;
    }

    // The two requests must not collapse into one general fallback.
    EXPECT_NE (matchInstalledFont ("Arial", false, false).family, matchInstalledFont ("Consolas", false, false).family);
    EXPECT_TRUE (matchInstalledFont ("Arial", true, false).style.containsIgnoreCase ("bold"));
    EXPECT_TRUE (matchInstalledFont ("Arial", false, true).style.containsIgnoreCase ("italic"));
    EXPECT_TRUE (matchInstalledFont ("No Such Family Anywhere", false, false).isValid()); // a substitute
}

TEST (FontMatch, AnswersTheSameFromSeveralThreadsAtOnce)
{
    const char* families[] = { "Arial", "Arial Black", "Segoe Print", "Consolas" };
    std::vector<juce::String> expected;
    // Collected before any thread starts, as the reference for the concurrent lookups.
    for (auto* family : families)
        expected.push_back (matchInstalledFont (family, false, false).family);

    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back (
            [&, t]
            {
                // Starting at t makes the threads ask for different families at the same step.
                for (int i = 0; i < 25; ++i)
                    if (matchInstalledFont (families[(t + i) % 4], false, false).family !=
                        expected[(size_t) ((t + i) % 4)])
                        ++mismatches;
            });
    // Joining comes before the count is read and before the captured locals go away.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (mismatches.load(), 0);
}
