/*
 * Pins down the value semantics of the small records: which fields take part in comparing two
 * recording sources, the defaults a fresh setup or options object carries, and how song tags copy,
 * move and form a display name.
 */
#include "engine/RecordSource.h"
#include "formats/SaveFormat.h"

#include <gtest/gtest.h>

using namespace spoolbox;

TEST (SharedRecords, RecordSourceEqualityAndDefaults)
{
    RecordSource a, b;
    EXPECT_TRUE (a == b);
    a.kind = b.kind = RecordSource::kindEverything;
    // Only the kind counts for kindEverything, so a device set on one side alone doesn't matter.
    a.device = "x";
    EXPECT_TRUE (a == b);
    a.kind = b.kind = RecordSource::kindProgram;
    a.program = "player";
    b.program = "player";
    // The name is ignored in the comparison, while the program itself is compared with its case.
    b.programName = "Other name";
    EXPECT_TRUE (a == b);
    b.program = "Player";
    EXPECT_FALSE (a == b);
    a.kind = b.kind = RecordSource::kindInput;
    a.device = b.device = "Mic";
    EXPECT_TRUE (a == b);
    b.firstChannel = 1;
    EXPECT_FALSE (a == b);
    b.firstChannel = 0;
    b.numChannels = 2;
    EXPECT_FALSE (a == b);
    a.kind = RecordSource::kindOutput;
    EXPECT_FALSE (a == b);

    const RecSetup setup;
    EXPECT_FALSE (setup.waitForSound);
    EXPECT_EQ (setup.thresholdDb, -50.0f);
    EXPECT_EQ (setup.leadIn, 0.5);

    const SaveOptions options;
    EXPECT_EQ (options.format, 1);
    EXPECT_EQ (options.kbps, 320);
    EXPECT_TRUE (options.dither);
    EXPECT_TRUE (options.tags.isEmpty());
}

TEST (SharedRecords, SongTagsCopyMoveAndName)
{
    SongTags t;
    t.title = "Song";
    EXPECT_EQ (t.displayName(), "Song");
    t.artist = "Band";
    EXPECT_EQ (t.displayName(), "Band - Song");
    EXPECT_EQ (SongTags {}.displayName(), "");
    t.cover.append ("abc", 3);
    SongTags copy (t);
    EXPECT_EQ (copy, t);
    // A copy owns its cover bytes; sharing the buffer would let one edit both.
    EXPECT_NE (copy.cover.getData(), t.cover.getData());
    SongTags moved (std::move (copy));
    EXPECT_EQ (moved, t);
    EXPECT_TRUE (copy.title.isEmpty());
    EXPECT_TRUE (copy.cover.isEmpty());
    // A track total alone doesn't count as a tag.
    SongTags onlyTotal;
    onlyTotal.trackTotal = 9;
    EXPECT_TRUE (onlyTotal.isEmpty());
}
