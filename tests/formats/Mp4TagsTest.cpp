/*
 * Checks how tags get into and out of .m4a files, using encoded sound files as well as small box
 * trees built in memory. Writes to the encoded files are judged from outside: a python walk shows
 * where the boxes and chunk offsets ended up, mutagen reads the items back, and a checksum of the
 * decoded audio shows whether the offsets still lead to the media. The in-memory trees are nested
 * by hand, so that byte positions can be worked out and single fields made wrong on purpose. State
 * from before a write has to be captured first, because the writer changes the file under the same
 * path.
 */
#include "formats/Mp4Tags.h"

#include "TagTestTools.h"
#include "formats/TagWriting.h"

#include <gtest/gtest.h>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
// The file's top-level boxes and the chunk offsets of every track, walked by python.
const char* const walkBoxes = R"(
import sys, json, struct
b = open(sys.argv[1], "rb").read()
out = {"top": [], "offsets": [], "udta": 0}
def walk(s, e, top):
    p = s
    while p + 8 <= e:
        size, t = struct.unpack(">I4s", b[p:p+8])
        if size == 0: size = e - p
        if top: out["top"].append([t.decode("latin1"), p, size])
        if t in (b"moov", b"trak", b"mdia", b"minf", b"stbl"): walk(p + 8, p + size, False)
        if t == b"udta": out["udta"] += 1
        if t in (b"stco", b"co64"):
            n = struct.unpack(">I", b[p+12:p+16])[0]
            f = ">%d%s" % (n, "I" if t == b"stco" else "Q")
            out["offsets"].append(list(struct.unpack(f, b[p+16:p+16+n*(4 if t == b"stco" else 8)])))
        p += size
walk(0, len(b), True)
print(json.dumps(out))
)";

// Item names become hex because they can hold the byte 0xA9, which is not valid UTF-8 by itself.
// Track pairs and covers get their own shapes, and all other values become strings. The JSON goes
// out as raw UTF-8 bytes, so the result does not depend on python's console encoding.
const char* const dumpMp4 = R"(
import sys, json
from mutagen.mp4 import MP4
t = MP4(sys.argv[1]).tags
out = {}
for k, v in t.items():
    key = k.encode("latin1").hex()
    if k == "trkn": out[key] = [list(x) for x in v]
    elif k == "covr": out[key] = [{"format": int(c.imageformat), "data": bytes(c).hex()} for c in v]
    else: out[key] = [str(x) for x in v]
sys.stdout.buffer.write(json.dumps(out, ensure_ascii=False).encode())
)";

// The result holds "top" with a type, position and size for each top-level box, "offsets" with one
// list per stco or co64 box in file order, and "udta" with a count. The script descends only into
// moov, trak, mdia, minf and stbl, so a udta is counted when it lies directly in one of those or
// at the top.
juce::var walk (const juce::File& f)
{
    return juce::JSON::parse (python (walkBoxes, { f.getFullPathName() }));
}

// The item of the mutagen dump by its name.
juce::var item (const juce::var& dump, const char* name)
{
    // Builds the same key as the python dump: a group size of 0 leaves out spaces, so "trkn"
    // becomes "74726b6e".
    return dump[juce::Identifier (juce::String::toHexString (name, (int) strlen (name), 0))];
}

// The item whose name is the byte 0xA9 and three letters.
juce::var a9Item (const juce::var& dump, const char* letters)
{
    // Only the three letters are converted and the prefix is added as text, so "nam" becomes
    // "a96e616d".
    return dump[juce::Identifier ("a9" + juce::String::toHexString (letters, 3, 0))];
}

juce::var mutagenMp4 (const juce::File& f)
{
    return juce::JSON::parse (python (dumpMp4, { f.getFullPathName() }));
}

// Returns the first match as [type, position, size]. Callers index the result straight away, so
// the box has to be present.
juce::var topBox (const juce::var& walked, const char* type)
{
    for (const auto& box : *walked["top"].getArray())
        if (box[0].toString() == type)
            return box;
    return {};
}

// Does no bounds check: the caller has to keep from + length within the block.
juce::MemoryBlock range (const juce::MemoryBlock& data, juce::int64 from, juce::int64 length)
{
    return juce::MemoryBlock (static_cast<const char*> (data.getData()) + from, (size_t) length);
}

// A box in memory around its content.
juce::MemoryBlock box (const char* type, const juce::MemoryBlock& content)
{
    juce::MemoryOutputStream out;
    // A box size counts its own 8 header bytes, so 16 bytes of content are written as 24.
    out.writeIntBigEndian ((int) content.getSize() + 8);
    out.write (type, 4);
    out << content;
    return out.getMemoryBlock();
}

juce::MemoryBlock join (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    for (const auto& p : parts)
        all.append (p.getData(), p.getSize());
    return all;
}

// The content is four zero bytes for version and flags, a 32-bit count, then the entries at 4 or 8
// bytes each. With the box header, the first entry lies 16 bytes from the start of the box. Narrow
// entries are cut to their low 32 bits.
juce::MemoryBlock offsetTable (bool wide, std::initializer_list<juce::uint64> entries)
{
    juce::MemoryOutputStream out;
    out.writeIntBigEndian (0);
    out.writeIntBigEndian ((int) entries.size());
    for (auto e : entries)
        wide ? (void) out.writeInt64BigEndian ((juce::int64) e) : (void) out.writeIntBigEndian ((int) (juce::uint32) e);
    return box (wide ? "co64" : "stco", out.getMemoryBlock());
}

// A moov with one track whose sample table holds the given chunk offset boxes.
juce::MemoryBlock moovWith (const juce::MemoryBlock& tables)
{
    // The mvhd is just zeros; with its header it takes 108 bytes, a number the position sums in
    // the tests rely on.
    return box ("moov", join ({ box ("mvhd", juce::MemoryBlock (100, true)),
                                box ("trak", box ("mdia", box ("minf", box ("stbl", tables)))) }));
}

// The position is counted in bytes from the start of the block, and wide has to match the kind of
// table found there.
juce::uint64 entryAt (const juce::MemoryBlock& data, size_t at, bool wide)
{
    const auto* b = static_cast<const juce::uint8*> (data.getData()) + at;
    return wide ? tagio::bigEndian64 (b) : tagio::bigEndian32 (b);
}

// Where four bytes first appear in a block; -1 when they do not.
int find (const juce::MemoryBlock& data, const char* name)
{
    // Compares at every byte position and knows nothing of boxes, so a name that also occurs
    // inside an earlier payload would be found there first.
    const auto* b = static_cast<const char*> (data.getData());
    for (size_t i = 0; i + 4 <= data.getSize(); ++i)
        if (memcmp (b + i, name, 4) == 0)
            return (int) i;
    return -1;
}

// The payload of an item of a udta we built.
juce::MemoryBlock payloadOf (const juce::MemoryBlock& udta, const char* name)
{
    const auto at = find (udta, name);
    if (at < 4)
        return {};
    // The size field sits in the four bytes before the name. An item has 24 bytes ahead of its
    // payload: its own header of 8, then the data box's header, type and locale. Counted from the
    // name that is 20, so a trkn item of size 32 gives the 8 bytes at + 20.
    const auto size = tagio::bigEndian32 (static_cast<const juce::uint8*> (udta.getData()) + at - 4);
    return range (udta, at + 20, size - 24);
}
} // namespace

TEST (Mp4Writing, MoovAfterMdatKeepsEverythingBeforeIt)
{
    TempFolder temp;
    const auto m4a = makeSoundFile (temp, "m4a");
    const auto before = fileBytes (m4a);
    const auto walkedBefore = walk (m4a);
    const auto moov = topBox (walkedBefore, "moov");
    // The test only means something when the media data comes first, so the order of the boxes is
    // asserted before the write.
    ASSERT_GT ((int) moov[1], (int) topBox (walkedBefore, "mdat")[1]);
    ASSERT_EQ ((int) walkedBefore["udta"], 1); // ffmpeg's own encoder tag
    const auto md5 = decodedAudioMd5 (m4a);

    const auto tags = fullTags();
    ASSERT_EQ (writeMp4Tags (m4a, tags), "");
    EXPECT_FALSE (tagSideFile (m4a).exists());

    const auto after = fileBytes (m4a);
    const auto walkedAfter = walk (m4a);
    // Nothing ahead of the moov may change, and as the media stays where it was, the chunk offsets
    // must stay equal too.
    EXPECT_EQ (range (after, 0, (int) moov[1]), range (before, 0, (int) moov[1]));
    EXPECT_EQ (walkedAfter["offsets"], walkedBefore["offsets"]);
    // Still one udta: the encoder's own was replaced and no second one was added beside it.
    EXPECT_EQ ((int) walkedAfter["udta"], 1);
    EXPECT_EQ (decodedAudioMd5 (m4a), md5);

    const auto dump = mutagenMp4 (m4a);
    EXPECT_EQ (a9Item (dump, "nam")[0].toString(), tags.title);
    EXPECT_EQ (a9Item (dump, "ART")[0].toString(), tags.artist);
    EXPECT_EQ (a9Item (dump, "alb")[0].toString(), tags.album);
    EXPECT_EQ (item (dump, "aART")[0].toString(), tags.albumArtist);
    EXPECT_EQ (a9Item (dump, "day")[0].toString(), "2024");
    EXPECT_EQ (a9Item (dump, "gen")[0].toString(), "Ambient");
    EXPECT_EQ (a9Item (dump, "cmt")[0].toString(), tags.comment);
    EXPECT_EQ (a9Item (dump, "too")[0].toString(), "Spoolbox by Fernwhistle");
    EXPECT_EQ (item (dump, "trkn")[0], juce::var (juce::Array<juce::var> { 7, 12 }));
    // Type 13 marks a JPEG and 14 a PNG; the faststart test covers the other one.
    EXPECT_EQ ((int) item (dump, "covr")[0]["format"], 13);
    EXPECT_EQ (item (dump, "covr")[0]["data"].toString(), hex (tags.cover));

    const auto probed = probedTags (m4a);
    EXPECT_EQ (probed["title"].toString(), tags.title);
    EXPECT_EQ (probed["album_artist"].toString(), tags.albumArtist);
    EXPECT_EQ (probed["track"].toString(), "7/12");

    EXPECT_EQ (readMp4Tags (m4a), tags);
}

TEST (Mp4Writing, FaststartMovesEveryChunkOffset)
{
    TempFolder temp;
    const auto m4a = makeSoundFile (temp, "m4a-faststart");
    const auto before = fileBytes (m4a);
    const auto walkedBefore = walk (m4a);
    const auto mdatBefore = topBox (walkedBefore, "mdat");
    // Here the moov lies before the media, so any growth of it pushes the media data along.
    ASSERT_LT ((int) topBox (walkedBefore, "moov")[1], (int) mdatBefore[1]);
    ASSERT_EQ (walkedBefore["offsets"].size(), 2);
    const auto md5 = decodedAudioMd5 (m4a);

    SongTags tags;
    tags.title = "Fast";
    tags.cover = pngPicture (24);
    ASSERT_EQ (writeMp4Tags (m4a, tags), "");

    const auto walkedAfter = walk (m4a);
    // The growth of the moov is the distance by which the mdat, and with it each chunk offset, has
    // to move. Were it 0, the comparisons below would pass without any offset being adjusted,
    // hence the assertion that follows.
    const auto change = (int) topBox (walkedAfter, "moov")[2] - (int) topBox (walkedBefore, "moov")[2];
    ASSERT_NE (change, 0);
    const auto mdatAfter = topBox (walkedAfter, "mdat");
    EXPECT_EQ ((int) mdatAfter[1], (int) mdatBefore[1] + change);
    for (int t = 0; t < 2; ++t)
    {
        const auto& old = *walkedBefore["offsets"][t].getArray();
        const auto& moved = *walkedAfter["offsets"][t].getArray();
        ASSERT_EQ (old.size(), moved.size());
        // More than one entry per table is needed to show that the shift goes beyond the first.
        ASSERT_GT (old.size(), 1);
        for (int i = 0; i < old.size(); ++i)
            EXPECT_EQ ((juce::int64) moved[i], (juce::int64) old[i] + change);
    }
    // The mdat is compared whole, header included, at its old and its new position.
    EXPECT_EQ (range (fileBytes (m4a), (int) mdatAfter[1], (int) mdatAfter[2]),
               range (before, (int) mdatBefore[1], (int) mdatBefore[2]));
    EXPECT_EQ (decodedAudioMd5 (m4a), md5);
    EXPECT_EQ ((int) item (mutagenMp4 (m4a), "covr")[0]["format"], 14);
    EXPECT_EQ (readMp4Tags (m4a), tags);
}

TEST (Mp4Writing, ChunkOffsetTables)
{
    const auto moov = moovWith (join ({ offsetTable (false, { 100, 4000 }), offsetTable (true, { 200, 1ull << 33 }) }));
    // Where the entries lie: moov, mvhd, trak, mdia, minf, stbl headers, then each table's 16 bytes.
    const size_t stco = 8 + 108 + 8 * 4 + 16, co64 = stco + 8 + 16;

    auto shifted = moov;
    // The range starts at 8 to skip the moov's own header and ends at the end of the block, so the
    // function sees only the child boxes.
    ASSERT_TRUE (shiftChunkOffsets (shifted, 8, (juce::int64) shifted.getSize(), 300));
    EXPECT_EQ (entryAt (shifted, stco, false), 400u);
    EXPECT_EQ (entryAt (shifted, stco + 4, false), 4300u);
    EXPECT_EQ (entryAt (shifted, co64, true), 500u);
    // This entry is beyond 32 bits before the shift, which shows that the wide table is read and
    // written with all 8 bytes.
    EXPECT_EQ (entryAt (shifted, co64 + 8, true), (1ull << 33) + 300);
    // Shifting back has to restore the whole block, so a stray change to a header or a count would
    // show up here as well.
    ASSERT_TRUE (shiftChunkOffsets (shifted, 8, (juce::int64) shifted.getSize(), -300));
    EXPECT_EQ (shifted, moov);

    // 4294967200 + 300 is 4294967500, above the 32-bit limit of 4294967295. The next case fails at
    // the other end, with 10 - 300 below zero.
    auto overflow = moovWith (offsetTable (false, { 4294967200u }));
    EXPECT_FALSE (shiftChunkOffsets (overflow, 8, (juce::int64) overflow.getSize(), 300));
    auto underflow = moovWith (offsetTable (false, { 10 }));
    EXPECT_FALSE (shiftChunkOffsets (underflow, 8, (juce::int64) underflow.getSize(), -300));

    // A table that claims more entries than its box holds.
    juce::MemoryOutputStream longCount;
    longCount.writeIntBigEndian (0);
    longCount.writeIntBigEndian (1000);
    longCount.writeIntBigEndian (5);
    // The count promises 1000 entries, or 4000 bytes, while the box has room for one entry of 4
    // bytes.
    auto bad = moovWith (box ("stco", longCount.getMemoryBlock()));
    EXPECT_FALSE (shiftChunkOffsets (bad, 8, (juce::int64) bad.getSize(), 8));
}

TEST (Mp4Writing, RefusalsLeaveTheFileAsItWas)
{
    TempFolder temp;
    const auto ftyp = box ("ftyp", juce::MemoryBlock ("M4A \0\0\0\0", 8));
    const auto mdat = box ("mdat", juce::MemoryBlock (64, true));
    SongTags tags;
    tags.title = "x";
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* message;
    };
    // Adds a single byte after the last child, too short to be a box header, and raises the moov's
    // size so that the byte counts as its content. Index 3 is the lowest byte of the big-endian
    // size; it goes from 168 to 169, so no carry into the next byte is needed.
    auto stray = moovWith (offsetTable (false, { 10 }));
    stray.append ("!", 1);
    stray[3] = (char) (stray[3] + 1);
    const Case cases[] = {
        { "nomoov", join ({ ftyp, mdat }), "The tags could not be written: the .m4a has no moov box." },
        { "stray", join ({ ftyp, stray, mdat }),
          "The tags could not be written: the .m4a is laid out in a way Spoolbox does not know (it is left as it "
          "was)." },
        { "overflow", join ({ ftyp, moovWith (offsetTable (false, { 4294967200u })), mdat }),
          "The tags could not be written: the .m4a's chunk table could not be moved." },
    };
    // Each refusal has to give its exact message, keep the file byte for byte and leave no side
    // file behind. In the overflow case the entry can grow by only 95 before it passes 32 bits,
    // and the new udta adds more than that.
    for (const auto& c : cases)
    {
        const auto file = temp.file (juce::String (c.name) + ".m4a");
        writeBytes (file, c.bytes);
        EXPECT_EQ (writeMp4Tags (file, tags), c.message) << c.name;
        EXPECT_EQ (fileBytes (file), c.bytes) << c.name;
        EXPECT_FALSE (tagSideFile (file).exists());
    }
    EXPECT_EQ (writeMp4Tags (temp.file ("missing.m4a"), tags),
               "The tags could not be written: the file could not be opened.");

    // An overflowing offset is fine when the media data lies before the moov: nothing moves.
    const auto behind = temp.file ("behind.m4a");
    writeBytes (behind, join ({ ftyp, mdat, moovWith (offsetTable (false, { 4294967200u })) }));
    EXPECT_EQ (writeMp4Tags (behind, tags), "");
    EXPECT_EQ (readMp4Tags (behind).title, "x");

    const auto m4a = makeSoundFile (temp, "m4a");
    const auto original = fileBytes (m4a);
    // A track total without a track number counts as nothing to write: the call succeeds and the
    // file keeps its bytes.
    SongTags onlyTotal;
    onlyTotal.trackTotal = 12;
    EXPECT_EQ (writeMp4Tags (m4a, onlyTotal), "");
    EXPECT_EQ (fileBytes (m4a), original);
}

TEST (Mp4Writing, AUdtaWithOtherDataIsReplacedWhole)
{
    TempFolder temp;
    const auto ftyp = box ("ftyp", juce::MemoryBlock ("M4A \0\0\0\0", 8));
    const auto chapters = box ("udta", box ("chpl", juce::MemoryBlock (40, true)));
    const auto file = temp.file ("chapters.m4a");
    // Gives the moov two udta boxes, one of 56 bytes with chapters and one of just 8 header bytes.
    // Each time the size byte is raised by the same amount, from 168 to 224 and then to 232, which
    // still fits in one byte. The new udta is larger than the 64 bytes it replaces, so the chunk
    // offset of 0 moves up and not below zero.
    auto moov = moovWith (offsetTable (false, { 0 }));
    moov.append (chapters.getData(), chapters.getSize());
    moov[3] = (char) (moov[3] + (int) chapters.getSize());
    moov.append (box ("udta", {}).getData(), 8);
    moov[3] = (char) (moov[3] + 8);
    writeBytes (file, join ({ ftyp, moov, box ("mdat", juce::MemoryBlock (16, true)) }));

    SongTags tags;
    tags.title = "x";
    ASSERT_EQ (writeMp4Tags (file, tags), "");
    const auto after = fileBytes (file);
    EXPECT_EQ (find (after, "chpl"), -1);
    EXPECT_EQ ((int) walk (file)["udta"], 1);
    const auto udta = buildMp4Udta (tags);
    // The new udta must begin where the first old one did: 16 bytes of ftyp plus the 168 bytes of
    // moov ahead of it give 184.
    EXPECT_EQ (range (after, (juce::int64) (ftyp.getSize() + moov.getSize() - chapters.getSize() - 8),
                      (juce::int64) udta.getSize()),
               udta);
}

TEST (Mp4Writing, ItemLayout)
{
    SongTags tags;
    tags.trackNumber = 3;
    auto udta = buildMp4Udta (tags);
    // The payload is two zero bytes, the number and the total as 16-bit values, and two more zero
    // bytes. A missing total is written as 0.
    EXPECT_EQ (payloadOf (udta, "trkn"), juce::MemoryBlock ("\0\0\0\x03\0\0\0\0", 8));
    // Numbers wider than 16 bits keep their low half: 70000 is 0x11170, so 0x1170 is stored.
    tags.trackNumber = 70000;
    tags.trackTotal = 12;
    EXPECT_EQ (payloadOf (buildMp4Udta (tags), "trkn"), juce::MemoryBlock ("\0\0\x11\x70\0\x0c\0\0", 8));

    // The udta holds a meta with its version, the handler and the list.
    const auto* b = static_cast<const juce::uint8*> (udta.getData());
    EXPECT_EQ (tagio::bigEndian32 (b), udta.getSize());
    EXPECT_EQ (juce::MemoryBlock (b + 4, 4), juce::MemoryBlock ("udta", 4));
    EXPECT_EQ (juce::MemoryBlock (b + 12, 8), juce::MemoryBlock ("meta\0\0\0\0", 8));
    // The udta header and the meta with its version take 8 + 12 = 20 bytes. The handler's 33 bytes
    // (0x21) then end at 53, where the list's size begins, so its name is at 57.
    EXPECT_EQ (juce::MemoryBlock (b + 20, 33),
               juce::MemoryBlock ("\0\0\0\x21hdlr\0\0\0\0\0\0\0\0mdirappl\0\0\0\0\0\0\0\0\0", 33));
    EXPECT_EQ (juce::MemoryBlock (b + 57, 4), juce::MemoryBlock ("ilst", 4));

    // Returns the type code written for a cover, or -1 when no covr item was made. From the item's
    // name, 4 bytes of name and 8 bytes of data box header lead to the type at + 12.
    const auto typeOf = [] (const juce::MemoryBlock& cover)
    {
        SongTags t;
        t.cover = cover;
        const auto u = buildMp4Udta (t);
        const auto at = find (u, "covr");
        return at < 0 ? -1 : (int) tagio::bigEndian32 (static_cast<const juce::uint8*> (u.getData()) + at + 12);
    };
    EXPECT_EQ (typeOf (jpegPicture()), 13);
    EXPECT_EQ (typeOf (pngPicture()), 14);
    EXPECT_EQ (typeOf (juce::MemoryBlock ("GIF89a......", 12)), -1);
}

TEST (Mp4Reading, TagsWrittenByMutagen)
{
    TempFolder temp;
    const auto m4a = makeSoundFile (temp, "m4a");
    const auto cover = pngPicture (10);
    writeBytes (temp.file ("cover.png"), cover);
    // The raw literal hands the backslash escapes to python untouched. The title has a character
    // beyond 16 bits, which takes four bytes in UTF-8.
    python (R"(
import sys
from mutagen.mp4 import MP4, MP4Cover
f = MP4(sys.argv[1])
f["\xa9nam"] = ["Gr\u00fc\u00dfe \U0001D11E"]
f["\xa9ART"] = ["Artist"]
f["aART"] = ["Band"]
f["\xa9day"] = ["2001-05-01T00:00:00Z"]
f["trkn"] = [(3, 12)]
f["covr"] = [MP4Cover(open(sys.argv[2], "rb").read(), imageformat=MP4Cover.FORMAT_PNG)]
f.save()
)",
            { m4a.getFullPathName(), temp.file ("cover.png").getFullPathName() });
    const auto tags = readMp4Tags (m4a);
    // The literal is split after \x9f because the letter e would otherwise be taken as another
    // digit of the hex escape.
    EXPECT_EQ (tags.title, juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f"
                                                   "e \xf0\x9d\x84\x9e"));
    EXPECT_EQ (tags.artist, "Artist");
    EXPECT_EQ (tags.albumArtist, "Band");
    // Only the year is kept from a full date and time.
    EXPECT_EQ (tags.year, "2001");
    EXPECT_EQ (tags.trackNumber, 3);
    EXPECT_EQ (tags.trackTotal, 12);
    EXPECT_EQ (tags.cover, cover);
}

TEST (Mp4Reading, OddLayouts)
{
    const auto ftyp = box ("ftyp", juce::MemoryBlock ("M4A \0\0\0\0", 8));
    const auto dataBox = [] (int type, const juce::MemoryBlock& payload)
    {
        juce::MemoryOutputStream out;
        out.writeIntBigEndian (type);
        out.writeIntBigEndian (0);
        out << payload;
        return box ("data", out.getMemoryBlock());
    };
    // Wraps the items in the boxes the reader passes through on its way to the list. withVersion =
    // false leaves out the four bytes that normally come before the meta's children, and the read
    // then yields no tags.
    const auto read = [&] (const juce::MemoryBlock& items, bool withVersion = true)
    {
        const auto meta = box ("meta", join ({ withVersion ? juce::MemoryBlock (4, true) : juce::MemoryBlock(),
                                               box ("hdlr", juce::MemoryBlock (25, true)), box ("ilst", items) }));
        // The stream keeps its own copy, since the joined block is a temporary that is gone after
        // this statement.
        juce::MemoryInputStream in (join ({ ftyp, box ("moov", box ("udta", meta)) }), true);
        return readMp4Tags (in);
    };
    const auto text = [] (const char* s) { return juce::MemoryBlock (s, strlen (s)); };

    EXPECT_EQ (read (box ("\xa9nam", dataBox (1, text ("Title")))).title, "Title");
    EXPECT_TRUE (read (box ("\xa9nam", dataBox (1, text ("Title"))), false).isEmpty());
    // A later item replaces an earlier one; one of another data type empties the field.
    EXPECT_EQ (
        read (join ({ box ("\xa9nam", dataBox (1, text ("A"))), box ("\xa9nam", dataBox (1, text ("B"))) })).title,
        "B");
    EXPECT_EQ (
        read (join ({ box ("\xa9nam", dataBox (1, text ("A"))), box ("\xa9nam", dataBox (21, text ("B"))) })).title,
        "");

    // Six bytes are enough, as the total ends there and the two closing zero bytes may be absent.
    // With five bytes the total is cut in half, and the track number is dropped along with it.
    const auto six = read (box ("trkn", dataBox (0, juce::MemoryBlock ("\0\0\0\x05\0\x09", 6))));
    EXPECT_EQ (six.trackNumber, 5);
    EXPECT_EQ (six.trackTotal, 9);
    EXPECT_EQ (read (box ("trkn", dataBox (0, juce::MemoryBlock ("\0\0\0\x05\0", 5)))).trackNumber, 0);

    // The first recognised cover of type 13 or 14 is kept.
    const auto jpeg = jpegPicture(), png = pngPicture();
    // The first is passed over for its content although its type says PNG, the second for its type
    // 0 although it is a real JPEG. The PNG then stays in spite of the valid JPEG after it, unlike
    // text items, where the later one wins.
    EXPECT_EQ (read (join ({ box ("covr", dataBox (14, text ("GIF89a......"))), box ("covr", dataBox (0, jpeg)),
                             box ("covr", dataBox (14, png)), box ("covr", dataBox (13, jpeg)) }))
                   .cover,
               png);

    // A size of 0 runs to the end of its parent; a data box shorter than its 8 bytes is skipped.
    const char artName[] = { (char) 0xa9, 'A', 'R', 'T', 0 };
    // The name is spelled out as single characters because in a literal the A would join the hex
    // escape. The box has to come last: with its size set to 0 it takes in whatever follows it.
    auto open = box (artName, dataBox (1, text ("Open")));
    memset (open.getData(), 0, 4);
    EXPECT_EQ (read (join ({ box ("\xa9nam", box ("data", juce::MemoryBlock (4, true))), open })).artist, "Open");
}
