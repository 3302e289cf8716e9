/*
 * Lays out small WAV files byte by byte, writes them to a temporary folder and checks the tags
 * that readTags finds in them. wavWithInfo turns a list of entries into a whole file, and the
 * tests vary the entries or bend a size field to see how the reader copes. FFmpeg gives a second
 * view: it reads the odd-length file too, and it writes the file for the test of its own tagging.
 * The list from oddEntries serves both the first test and the seed writer.
 */
#include "formats/RiffInfo.h"

#include "formats/MediaTestSupport.h"
#include "formats/TagReading.h"
#include "formats/TagTestTools.h"

#include <gtest/gtest.h>

using namespace spoolbox;
using namespace spoolbox::testing;

// A WAV file's LIST/INFO chunk as other programs write it: ids we do not know among the ones we
// do, and values of odd length followed by their pad byte.

namespace
{
struct Entry
{
    const char* id;
    juce::MemoryBlock value;
};

// The zero counts towards the value's size when asked for, so the caller picks the parity: "Title"
// is 5 bytes without it and 6 with it.
juce::MemoryBlock bytesOf (const char* text, bool withNul)
{
    return { text, std::strlen (text) + (withNul ? 1 : 0) };
}

// A 16-bit mono WAV of a few frames with an INFO list (entries padded to even length) before
// its data; listSizeFix is added to the LIST chunk's size as written.
juce::MemoryBlock wavWithInfo (const std::vector<Entry>& entries, int listSizeFix = 0)
{
    // The list is built on its own first, because both the RIFF and the LIST headers need its
    // length before its bytes are written.
    juce::MemoryOutputStream list;
    list.write ("INFO", 4);
    for (const auto& e : entries)
    {
        list.write (e.id, 4);
        // The size is that of the value alone. "Title" is stored as size 5 but takes 6 bytes with
        // its pad, so a reader has to round up to find the next id.
        list.writeInt ((int) e.value.getSize());
        list.write (e.value.getData(), e.value.getSize());
        if ((e.value.getSize() & 1) != 0)
            list.writeByte (0);
    }
    juce::MemoryOutputStream out;
    const int frames = 64;
    const auto listBytes = (int) list.getDataSize();
    out.write ("RIFF", 4);
    // Everything after this field: 4 for WAVE, 24 for the fmt chunk, 8 plus the list, 8 plus the
    // samples. The real list length is used here, so a listSizeFix puts only the LIST header at
    // odds with the file.
    out.writeInt (4 + 24 + 8 + listBytes + 8 + frames * 2);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (44100);
    out.writeInt (88200);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("LIST", 4);
    out.writeInt (listBytes + listSizeFix);
    out.write (list.getData(), list.getDataSize());
    out.write ("data", 4);
    out.writeInt (frames * 2);
    for (int i = 0; i < frames; ++i)
        out.writeShort ((short) (i * 100));
    return out.getMemoryBlock();
}

SongTags tagsOf (const juce::File& file)
{
    return readTags (file, {});
}

std::vector<Entry> oddEntries()
{
    return { { "INAM", bytesOf ("Title", false) },       // odd, no terminating zero
             { "IXYZ", bytesOf ("abc", false) },         // an id nobody knows
             { "IART", bytesOf ("Artist", true) },       // odd with its zero
             { "ISFT", bytesOf ("Some program", true) }, // known to others, not a song tag
             { "IPRD", bytesOf ("Album", true) },
             { "IGNR", bytesOf ("Rock", false) },
             { "ICRD", bytesOf ("2021-05-06", true) },
             { "ICMT", bytesOf ("A comment", true) },
             { "ITRK", bytesOf ("4", true) } };
}
} // namespace

TEST (RiffInfo, OddLengthsAndUnknownIdsKeepEveryEntry)
{
    // The pad matters from the first entry on: a reader that steps 5 bytes over "Title" instead of
    // 6 takes the pad for the start of the next id and loses its place.
    TempFolder dir;
    const auto wav = dir.file ("odd.wav");
    writeBytes (wav, wavWithInfo (oddEntries()));

    // FFmpeg reads the list the same way.
    const auto probed = probedTags (wav);
    EXPECT_EQ (probed["title"].toString(), "Title");
    EXPECT_EQ (probed["artist"].toString(), "Artist");
    EXPECT_EQ (probed["genre"].toString(), "Rock");

    const auto tags = tagsOf (wav);
    EXPECT_EQ (tags.title, "Title");
    EXPECT_EQ (tags.artist, "Artist");
    EXPECT_EQ (tags.album, "Album");
    EXPECT_EQ (tags.genre, "Rock");
    // The entry holds a full date, 2021-05-06, of which the tag keeps the year.
    EXPECT_EQ (tags.year, "2021");
    EXPECT_EQ (tags.comment, "A comment");
    EXPECT_EQ (tags.trackNumber, 4);
}

TEST (RiffInfo, FilesTaggedByFfmpeg)
{
    TempFolder dir;
    const auto wav = dir.file ("ffmpeg.wav");
    ASSERT_EQ (ffmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:duration=0.2:sample_rate=44100", "-metadata",
                         "title=The Title", "-metadata", "artist=The Artist", "-metadata", "album=The Album",
                         "-metadata", "genre=Jazz", "-metadata", "comment=Said so", "-metadata", "date=1999",
                         "-metadata", "track=7", wav.getFullPathName() }),
               0);
    const auto probed = probedTags (wav);
    // Stops here if the file does not carry the tags, so that a failure further down points at
    // readTags and not at the way the file was made.
    ASSERT_EQ (probed["album"].toString(), "The Album");

    const auto tags = tagsOf (wav);
    EXPECT_EQ (tags.title, "The Title");
    EXPECT_EQ (tags.artist, "The Artist");
    EXPECT_EQ (tags.album, "The Album");
    EXPECT_EQ (tags.genre, "Jazz");
    EXPECT_EQ (tags.comment, "Said so");
    EXPECT_EQ (tags.year, "1999");
    EXPECT_EQ (tags.trackNumber, 7);
}

TEST (RiffInfo, SizesThatClaimTooMuchReadNothingBeyondTheChunk)
{
    TempFolder dir;
    const auto wav = dir.file ("claims.wav");
    struct Case
    {
        const char* label;
        juce::MemoryBlock bytes;
        juce::String title, artist;
    };
    auto entryTooLong = wavWithInfo ({ { "INAM", bytesOf ("Kept", true) }, { "IART", bytesOf ("Artist", true) } });
    // The second entry's size now claims 1 GB.
    const auto at = (size_t) (12 + 24 + 8 + 4 + 8 + 6 + 4);
    juce::MemoryOutputStream size;
    size.writeInt (1 << 30);
    entryTooLong.copyFrom (size.getData(), (int) at, 4);
    // In the last case the list really holds 16 bytes and claims 15, which ends it right after
    // "Odd" and leaves the pad byte outside. The title must still be read.
    const std::vector<Case> cases = {
        { "entry past its chunk", entryTooLong, "Kept", "" },
        { "list past the file", wavWithInfo ({ { "INAM", bytesOf ("Gone", true) } }, 1 << 30), "", "" },
        { "list of an odd size", wavWithInfo ({ { "INAM", bytesOf ("Odd", false) } }, -1), "Odd", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        writeBytes (wav, c.bytes);
        const auto tags = tagsOf (wav);
        EXPECT_EQ (tags.title, c.title);
        EXPECT_EQ (tags.artist, c.artist);
    }
}

// The tag fuzzer's seeds for INFO lists.
TEST (RiffInfo, DISABLED_WriteSeeds)
{
    // GoogleTest skips names that begin with DISABLED_ unless told to run them, so an ordinary run
    // does not write into the source tree.
    const auto folder = juce::File (SPOOLBOX_SOURCE_DIR).getChildFile ("fuzz/corpus/tags");
    writeBytes (folder.getChildFile ("info-odd-lengths.wav"), wavWithInfo (oddEntries()));
    writeBytes (folder.getChildFile ("info-list-claims-1-gb.wav"),
                wavWithInfo ({ { "INAM", bytesOf ("Gone", true) } }, 1 << 30));
}
