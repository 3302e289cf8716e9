#include "SessionFixture.h"

using namespace spoolbox;
using spoolbox::testing::SessionTest;

namespace
{
// Writes a small file whose modification time is `minutesAgo` before a fixed moment.
juce::File writeAged (const juce::File& folder, const juce::String& name, int minutesAgo)
{
    const auto f = folder.getChildFile (name);
    EXPECT_TRUE (f.replaceWithText ("x"));
    const juce::Time base (2026, 0, 2, 12, 0, 0, 0, true);
    EXPECT_TRUE (f.setLastModificationTime (base - juce::RelativeTime::minutes (minutesAgo)));
    return f;
}
} // namespace

TEST_F (SessionTest, TakesFolderLiesInTheUserDataFolder)
{
    auto& s = open();
    EXPECT_EQ (s.takesFolder(), folder.getChildFile ("data/Fernwhistle/Spoolbox/Takes"));
    EXPECT_FALSE (s.takesFolder().exists()); // made only when an archive file is written
    EXPECT_TRUE (s.recentTakes().isEmpty());
    s.pruneTakes(); // a missing folder is fine
    EXPECT_EQ (s.newTakeName(), "Take 2026-01-02 09.05.07");
}

TEST_F (SessionTest, PruningKeepsTheNewestTwentyNineTakesByTime)
{
    auto& s = open();
    const auto takes = s.takesFolder();
    ASSERT_TRUE (takes.createDirectory());

    // 35 archive takes; their names run against their times, which decide.
    for (int i = 0; i < 34; ++i)
        writeAged (takes, "Take 2026-01-01 00.00." + juce::String (i).paddedLeft ('0', 2) + ".wav", i + 1);
    writeAged (takes, "take old.WAV", 0); // the match ignores letter case: the newest of all
    // Not archive takes: left alone whatever their age.
    const auto bak = writeAged (takes, "Take 1.wav.bak", 500);
    const auto notes = writeAged (takes, "notes.txt", 500);
    const auto sub = takes.getChildFile ("Take sub.wav");
    ASSERT_TRUE (sub.createDirectory());
    writeAged (sub, "Take inner.wav", 500);

    const auto before = s.recentTakes();
    ASSERT_EQ (before.size(), 35);
    EXPECT_EQ (before[0].getFileName(), "take old.WAV");
    EXPECT_EQ (before[1].getFileName(), "Take 2026-01-01 00.00.00.wav");

    s.pruneTakes();
    const auto after = s.recentTakes();
    ASSERT_EQ (after.size(), 29);
    for (int i = 0; i < 29; ++i)
        EXPECT_EQ (after[i], before[i]);
    for (int i = 29; i < 35; ++i)
        EXPECT_FALSE (before[i].exists()) << before[i].getFileName();
    EXPECT_TRUE (bak.existsAsFile());
    EXPECT_TRUE (notes.existsAsFile());
    EXPECT_TRUE (sub.getChildFile ("Take inner.wav").existsAsFile());
}
