/*
 * Checks how raw lists of outputs and programs become the choices offered for recording, and when
 * two choices count as the same source. Both arrange functions drop entries that cannot be used,
 * fill in missing names and put the rest in order.
 */
#include "engine/CaptureSources.h"

#include <gtest/gtest.h>

using namespace spoolbox;

TEST (CaptureSources, DefaultOutputComesFirstAndUnnamedOnesAreNumbered)
{
    // The second output is the default; the first could not be read; the third has no name.
    const auto list = arrangeOutputs ({ { "", "lost" }, { "b", "Speakers" }, { "c", "" }, { "d", "Headphones" } }, "b");
    // The entry without an ID is dropped and the default moves to the front. The number in "Output
    // 3" is the place in the list passed in, not in the result, where that output is second.
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].id, "b");
    EXPECT_TRUE (list[0].isDefault);
    EXPECT_EQ (list[1].name, "Output 3");
    EXPECT_FALSE (list[1].isDefault);
    EXPECT_EQ (list[2].name, "Headphones");

    const auto order = arrangeOutputs ({ { "x", "X" }, { "y", "Y" } }, "y");
    EXPECT_EQ (order[0].id, "y");
    EXPECT_EQ (order[1].id, "x");
}

TEST (CaptureSources, ProgramsAreOnePerExecutableWithoutUsOrSystemSounds)
{
    const int us = 4242;
    const auto list = arrangePrograms ({ { 10, "Firefox", "Firefox Web", "" },
                                         { 11, "firefox", "Second window", "" }, // same executable, other case
                                         { us, "spoolbox", "Spoolbox", "" },
                                         { 12, "notifier", "Notifications", "event" },
                                         { 0, "unknown", "No process", "" },
                                         { 13, "mpv.bin", "", "music" },
                                         { 14, "", "No binary", "" },
                                         { 15, "audacious", "  ", "" } },
                                       us);
    // Dropped are the second window of the same executable, our own process, the event sounds,
    // process 0 and the entry without a binary. Of the two windows the first one gives the name.
    ASSERT_EQ (list.size(), 3u);
    // A case-sensitive sort would put the capital F before the small a. Its blank name counts as
    // none, so the file name is shown.
    EXPECT_EQ (list[0].displayName, "audacious"); // sorted ignoring case
    EXPECT_EQ (list[1].program, "Firefox");
    EXPECT_EQ (list[1].displayName, "Firefox Web");
    EXPECT_EQ (list[2].program, "mpv.bin");
    EXPECT_EQ (list[2].displayName, "mpv"); // no name of its own: the file name without extension
}

TEST (CaptureSources, SourcesCompareByWhatTheyRecord)
{
    RecordSource a, b;
    a.kind = b.kind = RecordSource::kindEverything;
    a.device = "x";
    // Recording everything ignores the device. A program is compared by its executable, case
    // included, while its shown name and the leftover device "x" make no difference.
    EXPECT_TRUE (a == b);
    a.kind = b.kind = RecordSource::kindProgram;
    a.program = b.program = "player";
    a.programName = "Other name";
    EXPECT_TRUE (a == b);
    b.program = "Player";
    EXPECT_FALSE (a == b);
    a.kind = b.kind = RecordSource::kindInput;
    a.device = b.device = "mic";
    a.numChannels = 2;
    EXPECT_FALSE (a == b);
}
