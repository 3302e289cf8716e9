/*
 * Checks the writing and reading of tags in FLAC files against independent tools. Sound files are
 * tagged with writeFlacTags, then looked at through metaflac, mutagen and the flac decoder as well
 * as through readFlacTags, so that an error shared by our writer and reader still shows.
 * audioFrames() takes the bytes behind the metadata, which must stay the same whatever happens to
 * the tags. The reading tests go the other way: metaflac writes the tags, or damaged blocks are
 * built by hand in memory. Block types appear as the numbers of the FLAC format: 0 STREAMINFO, 1
 * PADDING, 3 SEEKTABLE, 4 VORBIS_COMMENT, 6 PICTURE.
 */
#include "formats/FlacTags.h"

#include "TagTestTools.h"
#include "formats/TagWriting.h"

#include <gtest/gtest.h>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
// What `metaflac --list` says about the file's blocks.
struct Listing
{
    // Block types in file order; the flags in last have the same order, one for each block.
    juce::Array<int> types;
    juce::Array<bool> last;
    juce::String vendor;
    // Whole "NAME=value" texts in file order, so comparing them also checks the order of writing.
    juce::StringArray comments;
};

// Goes through the listing line by line. A failed run is reported as a test failure, but parsing
// goes on with whatever was printed.
Listing metaflacList (const juce::File& flac)
{
    juce::String output;
    EXPECT_EQ (runTool ({ "metaflac", "--list", flac.getFullPathName() }, &output), 0) << output;
    Listing listing;
    // Set by a block's heading and cleared by the first "type:" line after it. A PICTURE block
    // prints a second "type:" for the kind of picture, which would otherwise be counted as one
    // more block.
    bool blockStarts = false;
    for (auto line : juce::StringArray::fromLines (output))
    {
        line = line.trim();
        if (line.startsWith ("METADATA block"))
            blockStarts = true;
        else if (line.startsWith ("type:") && std::exchange (blockStarts, false)) // not a picture's type
            listing.types.add (line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue());
        else if (line.startsWith ("is last:"))
            listing.last.add (line.endsWith ("true"));
        else if (line.startsWith ("vendor string:"))
            listing.vendor = line.fromFirstOccurrenceOf (":", false, false).trim();
        else if (line.startsWith ("comment["))
            listing.comments.add (line.fromFirstOccurrenceOf (": ", false, false));
    }
    return listing;
}

// The picture bytes travel as hex because they have to pass through JSON text; tests compare them
// with hex() of the cover.
juce::var mutagenPictures (const juce::File& flac)
{
    return juce::JSON::parse (python (R"(
import sys, json
from mutagen.flac import FLAC
f = FLAC(sys.argv[1])
print(json.dumps([{"type": p.type, "mime": p.mime, "data": p.data.hex()} for p in f.pictures]))
)",
                                      { flac.getFullPathName() }));
}

// Only the exit code counts; the output is collected and then ignored.
bool flacTestPasses (const juce::File& flac)
{
    juce::String output;
    return runTool ({ "flac", "--test", "--silent", flac.getFullPathName() }, &output) == 0;
}

// Returns everything from the end of the metadata to the end of the file. listFlacBlocks sets
// start to the first byte after the last block, so the result does not depend on how long the
// metadata is.
juce::MemoryBlock audioFrames (const juce::File& flac)
{
    juce::FileInputStream in (flac);
    juce::int64 start = 0;
    EXPECT_FALSE (listFlacBlocks (in, start).empty());
    const auto all = fileBytes (flac);
    return juce::MemoryBlock (static_cast<const char*> (all.getData()) + start, all.getSize() - (size_t) start);
}

// The five parts between the bars are type, MIME type, description, size and file. The middle
// three stay empty, and metaflac works them out from the picture. A failed ASSERT leaves this
// helper only, and the calling test goes on.
void importPicture (const juce::File& flac, int type, const juce::File& picture)
{
    juce::String output;
    ASSERT_EQ (
        runTool ({ "metaflac", "--import-picture-from=" + juce::String (type) + "||||" + picture.getFullPathName(),
                   flac.getFullPathName() },
                 &output),
        0)
        << output;
}
} // namespace

TEST (FlacWriting, ReplacesCommentsPicturesAndPaddingAndKeepsTheRest)
{
    TempFolder temp;
    const auto flac = makeSoundFile (temp, "flac");
    writeBytes (temp.file ("back.png"), pngPicture());
    writeBytes (temp.file ("front.jpg"), jpegPicture (20));
    // The back cover (type 4) goes in before the front cover (type 3), and BPM is a tag that
    // SongTags does not write. Both have to be gone after the write.
    importPicture (flac, 4, temp.file ("back.png"));
    importPicture (flac, 3, temp.file ("front.jpg"));
    ASSERT_EQ (runTool ({ "metaflac", "--set-tag=TITLE=Old", "--set-tag=BPM=120", flac.getFullPathName() }), 0);
    const auto before = metaflacList (flac);
    // Without padding in the file beforehand, its absence afterwards would prove nothing.
    ASSERT_TRUE (before.types.contains (1));
    ASSERT_EQ (before.types.size(), 6); // STREAMINFO, SEEKTABLE, VORBIS_COMMENT, PADDING and two PICTUREs
    // Taken before the write, to compare both the encoded bytes and the decoded sound afterwards.
    const auto frames = audioFrames (flac);
    const auto md5 = decodedAudioMd5 (flac);

    const auto tags = fullTags();
    ASSERT_EQ (writeFlacTags (flac, tags), "");
    EXPECT_FALSE (tagSideFile (flac).exists());

    const auto after = metaflacList (flac);
    // STREAMINFO and SEEKTABLE survive, followed by one new comment block and one new picture.
    // Padding and both old pictures are gone, and the flag for the last block has moved to the new
    // picture.
    EXPECT_EQ (after.types, juce::Array<int> ({ 0, 3, 4, 6 }));
    EXPECT_EQ (after.last, juce::Array<bool> ({ false, false, false, true }));
    EXPECT_EQ (after.vendor, "Spoolbox by Fernwhistle");
    const std::initializer_list<juce::String> expected {
        "TITLE=" + tags.title, "ARTIST=" + tags.artist, "ALBUM=Night Tapes",       "ALBUMARTIST=Various Artists",
        "DATE=2024",           "GENRE=Ambient",         "COMMENT=" + tags.comment, "TRACKNUMBER=7",
        "TRACKTOTAL=12"
    };
    EXPECT_EQ (after.comments, juce::StringArray (expected.begin(), (int) expected.size()));
    const auto pictures = mutagenPictures (flac);
    ASSERT_EQ (pictures.size(), 1);
    EXPECT_EQ ((int) pictures[0]["type"], 3);
    EXPECT_EQ (pictures[0]["mime"].toString(), "image/jpeg");
    // The cover must arrive byte for byte, not scaled or encoded again.
    EXPECT_EQ (pictures[0]["data"].toString(), hex (tags.cover));

    EXPECT_TRUE (flacTestPasses (flac));
    EXPECT_EQ (audioFrames (flac), frames);
    EXPECT_EQ (decodedAudioMd5 (flac), md5);
    EXPECT_EQ (readFlacTags (flac), tags);
}

TEST (FlacWriting, TrackNumbersAndPictures)
{
    TempFolder temp;
    const auto flac = makeSoundFile (temp, "flac");
    struct Case
    {
        int number, total;
        juce::StringArray comments;
    };
    // A number of 0 means that it is not known, and then no comment is written for it.
    const Case cases[] = { { 7, 0, { "TITLE=x", "TRACKNUMBER=7" } },
                           { 0, 12, { "TITLE=x", "TRACKTOTAL=12" } },
                           { 7, 12, { "TITLE=x", "TRACKNUMBER=7", "TRACKTOTAL=12" } } };
    // All cases go to the same file, so each write also has to remove the comments of the one
    // before.
    for (const auto& c : cases)
    {
        SongTags tags;
        tags.title = "x";
        tags.trackNumber = c.number;
        tags.trackTotal = c.total;
        ASSERT_EQ (writeFlacTags (flac, tags), "");
        EXPECT_EQ (metaflacList (flac).comments, c.comments);
    }

    SongTags tags;
    tags.title = "png";
    tags.cover = pngPicture();
    ASSERT_EQ (writeFlacTags (flac, tags), "");
    // The tags carry only the picture's bytes, so the MIME type has to be found from them.
    EXPECT_EQ (mutagenPictures (flac)[0]["mime"].toString(), "image/png");
    EXPECT_EQ (readFlacTags (flac).cover, tags.cover);

    // Six bytes that are neither JPEG nor PNG. The write still counts as a success, but without a
    // picture block, and the PNG from the write before is gone too.
    tags.cover.replaceAll ("GIF89a", 6);
    ASSERT_EQ (writeFlacTags (flac, tags), "");
    EXPECT_EQ (metaflacList (flac).types, juce::Array<int> ({ 0, 3, 4 }));
    EXPECT_TRUE (flacTestPasses (flac));
}

TEST (FlacWriting, RefusalsLeaveTheFileAsItWas)
{
    TempFolder temp;
    const auto flac = makeSoundFile (temp, "flac");
    const auto original = fileBytes (flac);

    // A track total alone counts as nothing to write: the result is success and no byte changes.
    // Together with a title it is written, as the test above shows.
    SongTags onlyTotal;
    onlyTotal.trackTotal = 12;
    EXPECT_EQ (writeFlacTags (flac, onlyTotal), "");
    EXPECT_EQ (fileBytes (flac), original);

    // The same blocks with the SEEKTABLE first.
    juce::FileInputStream in (flac);
    juce::int64 audioStart = 0;
    const auto blocks = listFlacBlocks (in, audioStart);
    ASSERT_EQ (blocks[1].type, 3);
    const auto* b = static_cast<const char*> (original.getData());
    juce::MemoryBlock swapped ("fLaC", 4);
    // contentStart points behind a block's header of 4 bytes, so going back 4 copies header and
    // content together. STREAMINFO, for example, has its header at byte 4 and its content at byte
    // 8.
    swapped.append (b + blocks[1].contentStart - 4, (size_t) blocks[1].length + 4);
    swapped.append (b + blocks[0].contentStart - 4, (size_t) blocks[0].length + 4);
    // Copies from the header of the third block to the end of the file. Neither swapped block was
    // the last one, so the flags in the headers remain right and only the order is wrong.
    swapped.append (b + blocks[2].contentStart - 4, original.getSize() - (size_t) blocks[2].contentStart + 4);
    const auto seekFirst = temp.file ("seekfirst.flac");
    writeBytes (seekFirst, swapped);

    SongTags tags;
    tags.title = "x";
    // STREAMINFO must be the first block of a FLAC, so the file is refused as a whole and left as
    // it was.
    EXPECT_EQ (writeFlacTags (seekFirst, tags), "The tags could not be written: the FLAC's header could not be read.");
    EXPECT_EQ (fileBytes (seekFirst), swapped);

    // Not a FLAC, a block past the end, a missing file.
    const auto notFlac = temp.file ("not.flac");
    writeBytes (notFlac, juce::MemoryBlock ("RIFF1234WAVE", 12));
    EXPECT_EQ (writeFlacTags (notFlac, tags), "The tags could not be written: the FLAC's header could not be read.");
    auto cut = original;
    // Ends the file two bytes into the content of the third block, whose header still promises its
    // full length.
    cut.setSize ((size_t) blocks[2].contentStart + 2);
    const auto truncated = temp.file ("cut.flac");
    writeBytes (truncated, cut);
    EXPECT_EQ (writeFlacTags (truncated, tags), "The tags could not be written: the FLAC's header could not be read.");
    EXPECT_EQ (fileBytes (truncated), cut);
    EXPECT_EQ (writeFlacTags (temp.file ("missing.flac"), tags),
               "The tags could not be written: the file could not be opened.");
    // A refused write must not leave its side file next to the song.
    for (const auto& f : { seekFirst, notFlac, truncated, temp.file ("missing.flac") })
        EXPECT_FALSE (tagSideFile (f).exists());
}

TEST (FlacWriting, BlocksThatWouldReach16MiBAreLeftOutAndNamed)
{
    TempFolder temp;
    const auto flac = makeSoundFile (temp, "flac");
    const auto frames = audioFrames (flac);
    // A block's length is stored in 24 bits, so the largest content is one byte less than this.
    constexpr size_t limit = 1 << 24;

    // The PICTURE content is 32 bytes of fields, the MIME type and the picture.
    SongTags tags;
    tags.title = "Big";
    // Exactly the largest block: 32 bytes of fields, 10 for "image/jpeg" and the picture make
    // 16777215.
    tags.cover = fakePicture (limit - 1 - 32 - 10);
    ASSERT_EQ (writeFlacTags (flac, tags), "");
    EXPECT_EQ (readFlacTags (flac).cover, tags.cover);
    EXPECT_TRUE (flacTestPasses (flac));

    // One byte more would make the length 16777216, which no longer fits. The cover is left out
    // and named in the message, while the title is still written; the cover of the write before
    // does not stay either.
    tags.cover = fakePicture (limit - 32 - 10);
    EXPECT_EQ (writeFlacTags (flac, tags), "The tags were written without the cover: it is too big for a FLAC.");
    auto listing = metaflacList (flac);
    EXPECT_EQ (listing.types, juce::Array<int> ({ 0, 3, 4 }));
    EXPECT_EQ (listing.comments, juce::StringArray ({ "TITLE=Big" }));
    EXPECT_TRUE (flacTestPasses (flac));

    // A comment that would make the VORBIS_COMMENT block reach 16 MiB.
    tags.comment = juce::String::repeatedString ("c", (int) limit);
    EXPECT_EQ (writeFlacTags (flac, tags),
               "The tags were written without the comment and the cover: they are too big for a FLAC.");
    listing = metaflacList (flac);
    EXPECT_EQ (listing.comments, juce::StringArray ({ "TITLE=Big" }));
    EXPECT_TRUE (flacTestPasses (flac));
    // Three rewrites, two of them with metadata of almost 16 MiB coming or going, have not touched
    // the audio.
    EXPECT_EQ (audioFrames (flac), frames);
}

TEST (FlacReading, TagsWrittenByMetaflac)
{
    TempFolder temp;
    const auto flac = makeSoundFile (temp, "flac");
    const auto back = jpegPicture (8), front = pngPicture (12), second = jpegPicture (14);
    writeBytes (temp.file ("back.jpg"), back);
    writeBytes (temp.file ("front.png"), front);
    writeBytes (temp.file ("second.jpg"), second);
    // Several fields are given twice, and the one set first is expected: "a" over "b", "The Band"
    // over "Other", 1999 over the later date. Names match in any case, and spaces around a value
    // are cut off. "3/12" gives both number and total, so the 14 set after it is not used.
    ASSERT_EQ (runTool ({ "metaflac", "--remove-all-tags", "--set-tag=title=a", "--set-tag=TITLE=b",
                          "--set-tag=ALBUM ARTIST=The Band", "--set-tag=ALBUMARTIST=Other",
                          juce::String::fromUTF8 ("--set-tag=Artist= \xc3\x84rzte "), "--set-tag=YEAR=1999",
                          "--set-tag=DATE=2001-05-01", "--set-tag=DESCRIPTION=Notes", "--set-tag=TRACKNUMBER=3/12",
                          "--set-tag=TOTALTRACKS=14", "--set-tag=GENRE=", flac.getFullPathName() }),
               0);
    // The cover has to be the first picture of type 3: neither the first in the file, which is a
    // back cover, nor the last of its type.
    importPicture (flac, 4, temp.file ("back.jpg"));
    importPicture (flac, 3, temp.file ("front.png"));
    importPicture (flac, 3, temp.file ("second.jpg"));

    const auto tags = readFlacTags (flac);
    EXPECT_EQ (tags.title, "a");
    EXPECT_EQ (tags.albumArtist, "The Band");
    EXPECT_EQ (tags.artist, juce::String::fromUTF8 ("\xc3\x84rzte"));
    EXPECT_EQ (tags.year, "1999");
    EXPECT_EQ (tags.comment, "Notes");
    EXPECT_EQ (tags.trackNumber, 3);
    EXPECT_EQ (tags.trackTotal, 12);
    EXPECT_EQ (tags.genre, "");
    EXPECT_EQ (tags.cover, front);
}

TEST (FlacReading, DamagedBlocksAreSkipped)
{
    // Builds one block: the top bit of the first byte marks the last block, the other bits hold
    // the type, and the length follows as 24 bits, high byte first. A last block of type 4 thus
    // begins with 0x84.
    const auto block = [] (int type, bool last, const juce::MemoryBlock& content)
    {
        juce::MemoryOutputStream out;
        const auto n = (int) content.getSize();
        const char header[4] = { (char) (type | (last ? 0x80 : 0)), (char) (n >> 16), (char) (n >> 8), (char) n };
        out.write (header, 4);
        out << content;
        return out.getMemoryBlock();
    };
    // Lengths and count are little-endian here, unlike in the other blocks. The count is written
    // as given, whatever the number of texts, and no vendor bytes follow, so any vendorLength but
    // 0 is a lie.
    const auto comments =
        [] (juce::uint32 count, std::initializer_list<const char*> texts, juce::uint32 vendorLength = 0)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) vendorLength);
        out.writeInt ((int) count);
        for (const auto* t : texts)
        {
            out.writeInt ((int) strlen (t));
            out.write (t, strlen (t));
        }
        return out.getMemoryBlock();
    };
    // Puts the marker and a zeroed STREAMINFO in front, since that block must come first. The
    // stream keeps its own copy of the data, because the block it is given is a temporary.
    const auto read = [&] (const juce::MemoryBlock& blocks)
    {
        juce::MemoryOutputStream file;
        file.write ("fLaC", 4);
        file << block (0, false, juce::MemoryBlock (34, true)) << blocks;
        juce::MemoryInputStream in (file.getMemoryBlock(), true);
        return readFlacTags (in);
    };

    // More comments promised than there are, one that runs past the block, a vendor past the block.
    EXPECT_EQ (read (block (4, true, comments (1000, { "TITLE=t", "ARTIST=a" }))).artist, "a");
    auto cut = comments (2, { "TITLE=t", "ARTIST=a" });
    // The last comment still declares 8 bytes but has only 7 left. It is dropped whole rather than
    // read as a shorter text, and the title before it is kept.
    cut.setSize (cut.getSize() - 1);
    EXPECT_EQ (read (block (4, true, cut)).title, "t");
    EXPECT_EQ (read (block (4, true, cut)).artist, "");
    // With such a vendor length there is no telling where the comments begin, so none is read.
    EXPECT_TRUE (read (block (4, true, comments (1, { "TITLE=t" }, 0xffffffffu))).isEmpty());

    // A picture whose MIME length runs past the block; then a good one.
    juce::MemoryOutputStream bad;
    bad.writeIntBigEndian (3);
    bad.writeIntBigEndian (0x7fffffff);
    bad.writeRepeatedByte (0, 40);
    const auto jpeg = jpegPicture();
    juce::MemoryOutputStream good;
    // Type 3, then empty MIME type and description; the 16 zero bytes stand for width, height,
    // depth and colour count. The cover is expected even without a MIME type.
    good.writeIntBigEndian (3);
    good.writeIntBigEndian (0);
    good.writeIntBigEndian (0);
    good.writeRepeatedByte (0, 16);
    good.writeIntBigEndian ((int) jpeg.getSize());
    good << jpeg;
    EXPECT_EQ (read (block (6, true, bad.getMemoryBlock())).cover.getSize(), 0u);
    // The block header of the damaged picture is right, so the reader can step over it to the next
    // block.
    auto both = block (6, false, bad.getMemoryBlock());
    both.append (block (6, true, good.getMemoryBlock()).getData(), block (6, true, good.getMemoryBlock()).getSize());
    EXPECT_EQ (read (both).cover, jpeg);
    // No last block: not a well-formed FLAC.
    EXPECT_TRUE (read (block (4, false, comments (1, { "TITLE=t" }))).isEmpty());
}
