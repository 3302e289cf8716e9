/*
 * Checks how ID3v2 tags are built, written into MP3 files and read back, with mutagen and ffprobe
 * as outside judges. Small byte builders (bytes, text, latin, syncsafe) feed frame, whose frames
 * are joined into a body and wrapped by tag, so a test can lay out a 2.3 or 2.4 tag by hand and
 * pass it to readId3 from memory. The writing tests go the other way: they save SongTags into a
 * generated MP3, then compare the raw file bytes, the audio behind the tag and mutagen's JSON
 * dump. Byte positions matter throughout, since a header is 10 bytes and its size field leaves
 * those 10 out.
 */
#include "formats/Id3.h"

#include "TagTestTools.h"
#include "formats/TagWriting.h"

#include <gtest/gtest.h>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
// Every frame of an ID3 file as mutagen sees it (v2.3 frames are not translated to v2.4).
const char* const dumpId3 = R"(
import sys, json
from mutagen.id3 import ID3
t = ID3(sys.argv[1], translate=False)
out = {"version": "%d.%d" % t.version[:2], "frames": {}}
for f in t.values():
    if f.FrameID == "APIC":
        out["frames"]["APIC"] = {"mime": f.mime, "type": int(f.type), "desc": f.desc, "data": f.data.hex()}
    elif f.FrameID == "COMM":
        out["frames"]["COMM"] = {"lang": f.lang, "desc": f.desc, "text": str(f.text[0]), "encoding": int(f.encoding)}
    elif hasattr(f, "text"):
        out["frames"][f.FrameID] = {"text": "/".join(str(x) for x in f.text), "encoding": int(f.encoding)}
sys.stdout.buffer.write(json.dumps(out, ensure_ascii=False).encode())
)";

// Runs the script above on the file and parses the JSON it prints. The script keys frames by their
// ID, so of two APIC or COMM frames only the one mutagen lists last shows up.
juce::var mutagenId3 (const juce::File& file)
{
    return juce::JSON::parse (python (dumpId3, { file.getFullPathName() }));
}

// A frame that is missing from the dump gives an empty string, because indexing a void var yields
// another void var.
juce::String frameText (const juce::var& dump, const char* id)
{
    return dump["frames"][id]["text"].toString();
}

juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    // Copies one byte from the int's lowest address, which is its low byte on a little-endian
    // machine. Bits above the low eight are dropped.
    for (auto v : values)
        block.append (&v, 1);
    return block;
}

juce::MemoryBlock join (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    for (const auto& p : parts)
        all.append (p.getData(), p.getSize());
    return all;
}

// The terminating zero is not copied, so a caller that needs one adds it with bytes ({ 0 }).
juce::MemoryBlock text (const char* s)
{
    return juce::MemoryBlock (s, strlen (s));
}

// Spreads the low 28 bits over four bytes of 7 bits each, high bits first, so no size byte can be
// 0xFF. 1000 is 7 * 128 + 104 and becomes 00 00 07 68. Higher bits are lost.
juce::MemoryBlock syncsafe (juce::uint32 v)
{
    return bytes ({ (int) ((v >> 21) & 0x7f), (int) ((v >> 14) & 0x7f), (int) ((v >> 7) & 0x7f), (int) (v & 0x7f) });
}

// Builds a 10-byte frame header followed by the content. Version 4 stores the size as syncsafe,
// version 3 as plain big-endian; the two agree only below 128. The flags value goes into the
// second flag byte. A grouping byte or data length that a flag announces must already be at the
// front of content, where it counts towards the size.
juce::MemoryBlock frame (int version, const char* id, const juce::MemoryBlock& content, int flags = 0)
{
    const auto n = (juce::uint32) content.getSize();
    return join ({ text (id),
                   version == 4
                       ? syncsafe (n)
                       : bytes ({ (int) (n >> 24), (int) (n >> 16) & 0xff, (int) (n >> 8) & 0xff, (int) n & 0xff }),
                   bytes ({ 0, flags }), content });
}

// A Latin-1 text frame's content.
juce::MemoryBlock latin (const char* s)
{
    return join ({ bytes ({ 0 }), text (s) });
}

// The size field covers the body alone, without this 10-byte header. A 2.4 footer is not counted
// either, so callers append it after the result.
juce::MemoryBlock tag (int version, int flags, const juce::MemoryBlock& body)
{
    return join ({ text ("ID3"), bytes ({ version, 0, flags }), syncsafe ((juce::uint32) body.getSize()), body });
}

// The unsynchronisation scheme: a 0x00 after every 0xFF that is followed by 0x00 or 0xE0 and above.
juce::MemoryBlock unsynchronise (const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream out;
    const auto* b = static_cast<const juce::uint8*> (data.getData());
    for (size_t i = 0; i < data.getSize(); ++i)
    {
        out.writeByte ((char) b[i]);
        // A 0xFF at the very end also gets a zero, or it could form a false sync with whatever
        // follows. FF E0 becomes FF 00 E0, FF 00 becomes FF 00 00, and FF 41 stays as it is.
        if (b[i] == 0xff && (i + 1 == data.getSize() || b[i + 1] == 0 || b[i + 1] >= 0xe0))
            out.writeByte (0);
    }
    return out.getMemoryBlock();
}

// The payload of a frame of a v2.3 tag we built; empty when it has none.
juce::MemoryBlock framePayload (const juce::MemoryBlock& builtTag, const char* id)
{
    const auto* b = static_cast<const juce::uint8*> (builtTag.getData());
    // Starts behind the tag header and stops at the first zero byte, where the padding begins, or
    // when no full frame header is left.
    for (size_t p = 10; p + 10 <= builtTag.getSize() && b[p] != 0;)
    {
        // Read as plain big-endian, so this walk suits version 2.3 only. The size is not compared
        // with the tag's end; the tag has to be well formed.
        const size_t n = tagio::bigEndian32 (b + p + 4);
        if (memcmp (b + p, id, 4) == 0)
            return juce::MemoryBlock (b + p + 10, n);
        p += 10 + n;
    }
    return {};
}

SongTags readBytesAsId3 (const juce::MemoryBlock& data)
{
    // The stream refers to data without copying it, so data has to outlive the stream. It does
    // here, as reading ends before the return.
    juce::MemoryInputStream in (data, false);
    return readId3 (in);
}

juce::MemoryBlock tail (const juce::MemoryBlock& data, size_t from)
{
    // The offset must not be greater than the block's size, because the unsigned subtraction would
    // wrap around.
    return juce::MemoryBlock (static_cast<const char*> (data.getData()) + from, data.getSize() - from);
}
} // namespace

TEST (Id3Writing, FullTagsAreReadByMutagenAndFfprobeAndKeepTheAudio)
{
    TempFolder temp;
    const auto mp3 = makeSoundFile (temp, "mp3");
    const auto audio = fileBytes (mp3);
    const auto md5 = decodedAudioMd5 (mp3);
    const auto tags = fullTags();

    // An empty string means success. The side file used while writing must be gone by then.
    ASSERT_EQ (writeId3 (mp3, tags), "");
    EXPECT_FALSE (tagSideFile (mp3).exists());

    const auto dump = mutagenId3 (mp3);
    EXPECT_EQ (dump["version"].toString(), "2.3");
    EXPECT_EQ (frameText (dump, "TIT2"), tags.title);
    EXPECT_EQ (frameText (dump, "TPE1"), tags.artist);
    EXPECT_EQ (frameText (dump, "TALB"), tags.album);
    EXPECT_EQ (frameText (dump, "TPE2"), tags.albumArtist);
    EXPECT_EQ (frameText (dump, "TYER"), "2024");
    EXPECT_EQ (frameText (dump, "TCON"), "Ambient");
    EXPECT_EQ (frameText (dump, "TRCK"), "7/12");
    EXPECT_EQ (frameText (dump, "TSSE"), "Spoolbox by Fernwhistle");
    // Encoding 1 is UTF-16 with a byte order mark, the Unicode encoding that version 2.3 offers.
    EXPECT_EQ ((int) dump["frames"]["TIT2"]["encoding"], 1);
    EXPECT_EQ (dump["frames"]["COMM"]["text"].toString(), tags.comment);
    EXPECT_EQ (dump["frames"]["COMM"]["lang"].toString(), "eng");
    EXPECT_EQ (dump["frames"]["COMM"]["desc"].toString(), "");
    EXPECT_EQ (dump["frames"]["APIC"]["mime"].toString(), "image/jpeg");
    // Picture type 3 is the front cover.
    EXPECT_EQ ((int) dump["frames"]["APIC"]["type"], 3);
    EXPECT_EQ (dump["frames"]["APIC"]["data"].toString(), hex (tags.cover));

    const auto probed = probedTags (mp3);
    EXPECT_EQ (probed["title"].toString(), tags.title);
    EXPECT_EQ (probed["album_artist"].toString(), tags.albumArtist);
    EXPECT_EQ (probed["track"].toString(), "7/12");

    // The tag is in front of the untouched audio.
    const auto written = fileBytes (mp3);
    // Bytes 6 to 9 hold the syncsafe size. Adding the 10 header bytes gives the offset of the
    // first audio byte.
    const auto tagLength = 10 + tagio::syncsafe32 (static_cast<const juce::uint8*> (written.getData()) + 6);
    EXPECT_EQ (tail (written, tagLength), audio);
    // The bytes match already; equal decoded audio also shows that the decoder gets past the new
    // tag without taking it for sound.
    EXPECT_EQ (decodedAudioMd5 (mp3), md5);

    // The full round trip: our reader must return the same fields that were written.
    EXPECT_EQ (readId3 (mp3), tags);
}

TEST (Id3Writing, TagLayout)
{
    SongTags onlyTitle;
    onlyTitle.title = "Hi";
    const auto built = buildId3Tag (onlyTitle);
    const auto* b = static_cast<const juce::uint8*> (built.getData());
    // Header 10; title frame 10 + 3 + 4, where 3 is the encoding byte plus the byte order mark and
    // 4 is "Hi" in UTF-16; TSSE frame 10 + 3 + 46 for its 23 characters; then 1024 bytes of
    // padding. That makes 1110 bytes in all.
    ASSERT_EQ (built.getSize(), 10u + (10 + 3 + 4) + (10 + 3 + 46) + 1024);
    EXPECT_EQ (juce::MemoryBlock (b, 6), bytes ({ 'I', 'D', '3', 3, 0, 0 }));
    // The size field includes the padding: 1100 for this 1110-byte tag.
    EXPECT_EQ (tagio::syncsafe32 (b + 6), built.getSize() - 10);
    // The frame size of 7 is the encoding byte, the two-byte mark and four bytes of text; no
    // terminator is written.
    EXPECT_EQ (juce::MemoryBlock (b + 10, 17),
               join ({ text ("TIT2"), bytes ({ 0, 0, 0, 7, 0, 0, 1, 0xff, 0xfe, 'H', 0, 'i', 0 }) }));
    EXPECT_EQ (tail (built, built.getSize() - 1024), juce::MemoryBlock (1024, true));

    struct Case
    {
        int number, total;
        const char* trck; // nullptr: no frame
    };
    // A total without a track number writes no TRCK frame, and a total of 0 leaves out the slash.
    for (const auto& c : { Case { 7, 0, "7" }, Case { 7, 12, "7/12" }, Case { 0, 12, nullptr } })
    {
        SongTags tags = onlyTitle;
        tags.trackNumber = c.number;
        tags.trackTotal = c.total;
        const auto payload = framePayload (buildId3Tag (tags), "TRCK");
        if (c.trck == nullptr)
        {
            EXPECT_EQ (payload.getSize(), 0u);
            continue;
        }
        juce::MemoryOutputStream expected;
        // Encoding byte 1 and the little-endian byte order mark. The length is given because the
        // stream would not add the bytes as text.
        expected.write ("\x01\xff\xfe", 3);
        tagio::appendUtf16le (expected, c.trck);
        EXPECT_EQ (payload, expected.getMemoryBlock()) << c.trck;
    }

    // The comment frame's empty description and the picture frame's fields.
    SongTags full;
    full.comment = "ok";
    full.cover = pngPicture();
    // After the encoding and the language comes the empty description, a byte order mark ended by
    // two zero bytes. The comment text then needs a byte order mark of its own and has no
    // terminator.
    EXPECT_EQ (framePayload (buildId3Tag (full), "COMM"),
               bytes ({ 1, 'e', 'n', 'g', 0xff, 0xfe, 0, 0, 0xff, 0xfe, 'o', 0, 'k', 0 }));
    // The three bytes after the MIME type are its terminator, picture type 3 and the terminator of
    // an empty description.
    EXPECT_EQ (framePayload (buildId3Tag (full), "APIC"),
               join ({ bytes ({ 0 }), text ("image/png"), bytes ({ 0, 3, 0 }), full.cover }));

    // Neither JPEG nor PNG: no picture, the rest is written.
    full.cover = join ({ text ("GIF89a"), juce::MemoryBlock (64, true) });
    EXPECT_EQ (framePayload (buildId3Tag (full), "APIC").getSize(), 0u);
    EXPECT_GT (framePayload (buildId3Tag (full), "COMM").getSize(), 0u);
}

TEST (Id3Writing, ReplacesAnOldTagWithFooterAndKeepsId3v1)
{
    TempFolder temp;
    const auto mp3 = makeSoundFile (temp, "mp3");
    const auto audio = fileBytes (mp3);
    // An ID3v1 tag is a fixed 128-byte block at the end of the file that starts with "TAG".
    juce::MemoryBlock v1 (128, true);
    memcpy (v1.getData(), "TAGOld title", 12);

    const auto body =
        join ({ frame (4, "TIT2", latin ("Old")), frame (4, "TXXX", latin ("x\0y")), juce::MemoryBlock (50, true) });
    // Flag 0x10 announces a footer, a 10-byte copy of the header that starts with "3DI". The size
    // counts neither, so the old tag takes up the body plus 20 bytes. Removing only the size plus
    // 10 would leave the footer in front of the audio.
    const auto oldTag = join ({ text ("ID3"), bytes ({ 4, 0, 0x10 }), syncsafe ((juce::uint32) body.getSize()), body,
                                text ("3DI"), bytes ({ 4, 0, 0x10 }), syncsafe ((juce::uint32) body.getSize()) });
    writeBytes (mp3, join ({ oldTag, audio, v1 }));

    SongTags tags;
    tags.title = "New";
    ASSERT_EQ (writeId3 (mp3, tags), "");
    // An exact comparison of the whole file: the new tag, the same audio and the old ID3v1 block,
    // with nothing left of the old tag or its footer.
    EXPECT_EQ (fileBytes (mp3), join ({ buildId3Tag (tags), audio, v1 }));
    EXPECT_EQ (frameText (mutagenId3 (mp3), "TIT2"), "New");
}

TEST (Id3Writing, EmptyTagsAndFailuresLeaveTheFileAsItWas)
{
    TempFolder temp;
    const auto mp3 = makeSoundFile (temp, "mp3");
    SongTags tags;
    tags.title = "Old";
    ASSERT_EQ (writeId3 (mp3, tags), "");
    const auto before = fileBytes (mp3);

    SongTags onlyTotal;
    // A total alone makes no frame, so there is nothing to write. The call succeeds and the old
    // title stays, so writing empty tags does not clear a file.
    onlyTotal.trackTotal = 12;
    EXPECT_EQ (writeId3 (mp3, onlyTotal), "");
    EXPECT_EQ (fileBytes (mp3), before);

    // The callback puts out seven bytes and then reports failure, as a full disk might halfway
    // through. The original must keep its bytes and the partial side file must be removed.
    EXPECT_EQ (rewriteWithTags (mp3, [] (juce::FileInputStream&, juce::OutputStream& out)
                                { return out.write ("partial", 7) && false; }),
               "The tags could not be written - is the disk full?");
    EXPECT_EQ (fileBytes (mp3), before);
    EXPECT_FALSE (tagSideFile (mp3).exists());

    const auto missing = temp.file ("missing.mp3");
    EXPECT_EQ (writeId3 (missing, tags), "The tags could not be written: the file could not be opened.");
    EXPECT_FALSE (missing.exists());
    EXPECT_FALSE (tagSideFile (missing).exists());
    // The side file's marker goes before the extension, so the name still ends in .mp3.
    EXPECT_EQ (tagSideFile (mp3).getFileName(), "tone.spoolbox-tags.mp3");
}

TEST (Id3Writing, ItemsBeyondTheSizeFieldAreLeftOutAndNamed)
{
    TempFolder temp;
    const auto mp3 = makeSoundFile (temp, "mp3");
    const auto audio = fileBytes (mp3);

    // A cover that FLAC cannot hold goes into an MP3.
    SongTags tags;
    tags.title = "Big";
    // 16,777,216 bytes is one more than a 24-bit length can express, which is the limit of a FLAC
    // metadata block.
    tags.cover = fakePicture (1 << 24);
    ASSERT_EQ (writeId3 (mp3, tags), "");
    EXPECT_EQ (readId3 (mp3).cover, tags.cover);

    // One of 256 MiB does not fit in the 28-bit size: the tag is written without it.
    tags.cover = fakePicture (size_t (1) << 28);
    // The largest 28-bit size is 268,435,455, one less than this picture alone. The returned text
    // is not empty although the other tags were written, so a message here does not mean that the
    // file was left unchanged.
    EXPECT_EQ (writeId3 (mp3, tags), "The tags were written without the cover: it is too big for an ID3 tag.");
    // Clears the cover so that the tag built below for the expected size matches the one in the
    // file.
    tags.cover.reset();
    const auto written = fileBytes (mp3);
    EXPECT_EQ (written.getSize(), buildId3Tag (tags).getSize() + audio.getSize());
    const auto dump = mutagenId3 (mp3);
    EXPECT_EQ (frameText (dump, "TIT2"), "Big");
    EXPECT_TRUE (dump["frames"]["APIC"].isVoid());
    EXPECT_EQ (tail (written, written.getSize() - audio.getSize()), audio);
}

TEST (Id3Reading, TagsWrittenByMutagen)
{
    TempFolder temp;
    const auto mp3 = makeSoundFile (temp, "mp3");
    const auto back = pngPicture (8), front = jpegPicture (12);
    writeBytes (temp.file ("back.png"), back);
    writeBytes (temp.file ("front.jpg"), front);

    // Arguments: the MP3, the tag version, the text encoding, then the back and front pictures.
    // The back picture is added before the front one, and the comment carries a description.
    const char* const write = R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TPE2, TCON, TRCK, TDRC, COMM, APIC
version, enc = int(sys.argv[2]), int(sys.argv[3])
t = ID3()
t.add(TIT2(encoding=enc, text="Gr\u00fc\u00dfe" if enc == 0 else "Gr\u00fc\u00dfe \u2603 \U0001D11E"))
t.add(TPE1(encoding=enc, text="\u00c4rzte"))
t.add(TALB(encoding=enc, text="Album"))
t.add(TPE2(encoding=enc, text="Band"))
t.add(TCON(encoding=enc, text="(17)Rock"))
t.add(TRCK(encoding=enc, text="3/12"))
t.add(TDRC(encoding=enc, text="2001-05-01"))
t.add(COMM(encoding=enc, lang="eng", desc="note", text="Caf\u00e9"))
t.add(APIC(encoding=enc, mime="image/png", type=4, desc="back", data=open(sys.argv[4], "rb").read()))
t.add(APIC(encoding=enc, mime="image/jpeg", type=3, desc="front", data=open(sys.argv[5], "rb").read()))
t.save(sys.argv[1], v2_version=version)
)";
    struct Case
    {
        int version, encoding;
    };
    // Version 2.3 knows only encodings 0 and 1; UTF-16 without a mark (2) and UTF-8 (3) came with
    // 2.4. The same MP3 is tagged anew on each turn.
    for (const auto c : { Case { 3, 1 }, Case { 3, 0 }, Case { 4, 3 }, Case { 4, 2 }, Case { 4, 1 } })
    {
        SCOPED_TRACE (juce::String ("v2.") + juce::String (c.version) + " encoding " + juce::String (c.encoding));
        python (write, { mp3.getFullPathName(), juce::String (c.version), juce::String (c.encoding),
                         temp.file ("back.png").getFullPathName(), temp.file ("front.jpg").getFullPathName() });
        const auto tags = readId3 (mp3);
        // Latin-1 cannot hold the snowman or the clef, so the script writes a shorter title for
        // encoding 0. The clef lies outside the basic plane and takes a surrogate pair in UTF-16.
        EXPECT_EQ (tags.title, c.encoding == 0 ? juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f"
                                                                         "e")
                                               : juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f"
                                                                         "e \xe2\x98\x83 \xf0\x9d\x84\x9e"));
        EXPECT_EQ (tags.artist, juce::String::fromUTF8 ("\xc3\x84rzte"));
        EXPECT_EQ (tags.album, "Album");
        EXPECT_EQ (tags.albumArtist, "Band");
        // The genre is returned as stored, with its number in brackets.
        EXPECT_EQ (tags.genre, "(17)Rock");
        EXPECT_EQ (tags.trackNumber, 3);
        EXPECT_EQ (tags.trackTotal, 12);
        EXPECT_EQ (tags.year, "2001"); // TDRC in 2.4, TYER (mutagen's translation) in 2.3
        EXPECT_EQ (tags.comment, juce::String::fromUTF8 ("Caf\xc3\xa9"));
        // The picture of type 3 is chosen, not the one of type 4.
        EXPECT_EQ (tags.cover, front);
    }
}

TEST (Id3Reading, UnsynchronisationExtendedHeadersAndFrameFlags)
{
    const auto cover = jpegPicture (10); // full of 0xFF bytes
    // latin supplies the encoding byte and the MIME type; the bytes after it end the MIME type,
    // set type 3 and end an empty description.
    const auto apic = join ({ latin ("image/jpeg"), bytes ({ 0, 3, 0 }), cover });

    // 2.3: the whole tag unsynchronised, an extended header, two titles, TYER before TDRC.
    const auto body3 = join ({ bytes ({ 0, 0, 0, 6, 0, 0, 0, 0, 0, 0 }), frame (3, "TIT2", latin ("First")),
                               frame (3, "TIT2", latin ("Second")), frame (3, "TYER", latin ("1987")),
                               frame (3, "TDRC", latin ("2001-05-01")), frame (3, "APIC", apic),
                               frame (3, "TPE1", join ({ bytes ({ 0x20 }), latin ("Grouped") }), 0x20),
                               frame (3, "TALB", latin ("Compressed"), 0x80), juce::MemoryBlock (16, true) });
    // Flags 0xc0 are 0x80 for unsynchronisation and 0x40 for the extended header, which is itself
    // part of the data being unsynchronised.
    const auto tag3 = tag (3, 0xc0, unsynchronise (body3));
    ASSERT_NE (tag3.getSize(), tag (3, 0xc0, body3).getSize()); // the scheme had something to do

    // 2.4: an extended header, frames unsynchronised with a data length, a grouping byte, a footer.
    const auto unsyncedApic = unsynchronise (apic);
    // In 2.4 the extended header's size counts itself, so these 6 bytes are the whole of it. Frame
    // flags 0x03 mean unsynchronised (0x02) with a data length in front (0x01); that length is the
    // picture content's size before the zeros went in, while the frame size counts the stored
    // bytes. 0x40 adds a grouping byte and 0x04 marks encryption.
    const auto body4 =
        join ({ bytes ({ 0, 0, 0, 6, 1, 0 }), frame (4, "TIT2", join ({ bytes ({ 3 }), text ("Vier") })),
                frame (4, "APIC", join ({ syncsafe ((juce::uint32) apic.getSize()), unsyncedApic }), 0x03),
                frame (4, "TPE1", join ({ bytes ({ 7 }), latin ("Grouped") }), 0x40),
                frame (4, "TALB", latin ("Encrypted"), 0x04), frame (4, "TDRC", latin ("2001-05-01")) });
    const auto tag4 = join (
        { tag (4, 0x50, body4), text ("3DI"), bytes ({ 4, 0, 0x50 }), syncsafe ((juce::uint32) body4.getSize()) });

    TempFolder temp;
    for (const auto* t : { &tag3, &tag4 })
    {
        // Comparing addresses tells which tag this turn reads.
        const bool v3 = t == &tag3;
        SCOPED_TRACE (v3 ? "2.3" : "2.4");
        const auto tags = readBytesAsId3 (*t);
        EXPECT_EQ (tags.title, v3 ? "Second" : "Vier");
        EXPECT_EQ (tags.year, v3 ? "1987" : "2001");
        EXPECT_EQ (tags.artist, "Grouped");
        EXPECT_EQ (tags.album, ""); // compressed or encrypted frames are skipped
        EXPECT_EQ (tags.cover, cover);

        // The hand-made tags are sound: mutagen reads them the same way.
        const auto file = temp.file (v3 ? "v3.mp3" : "v4.mp3");
        writeBytes (file, join ({ *t, juce::MemoryBlock (256, true) }));
        const auto dump = mutagenId3 (file);
        EXPECT_EQ (frameText (dump, v3 ? "TYER" : "TIT2"), v3 ? "1987" : "Vier");
        EXPECT_EQ (dump["frames"]["APIC"]["data"].toString(), hex (cover));
    }

    // The 2.4 header flag alone marks every frame unsynchronised.
    const auto flaggedBody = join ({ frame (4, "APIC", unsyncedApic) });
    // Here the frame's own flags are 0 and no data length precedes the content, so the header's
    // 0x80 is the only sign that zeros must be removed.
    EXPECT_EQ (readBytesAsId3 (tag (4, 0x80, flaggedBody)).cover, cover);
}

TEST (Id3Reading, PicturesAndBadTags)
{
    const auto jpeg = jpegPicture(), png = pngPicture();
    const auto gif = join ({ text ("GIF89a"), juce::MemoryBlock (32, true) });
    // Builds a 2.3 picture frame with the made-up MIME type "image/x", so the reader can tell PNG
    // and JPEG from other data only by the picture's own bytes.
    const auto apic = [] (int type, const juce::MemoryBlock& data, int encoding = 0, const char* description = "")
    {
        juce::MemoryBlock desc = text (description);
        // UTF-16 descriptions end in two zero bytes, the others in one. Taking the wrong width
        // would shift the start of the picture.
        desc.append ("\0\0", encoding == 1 || encoding == 2 ? 2 : 1);
        return frame (3, "APIC", join ({ bytes ({ encoding }), text ("image/x"), bytes ({ 0, type }), desc, data }));
    };
    // A front cover beats an earlier picture of another type; between two front covers the first
    // wins; a GIF is passed over even as front cover, and a PNG of type 0 is taken instead.
    EXPECT_EQ (readBytesAsId3 (tag (3, 0, join ({ apic (4, png), apic (3, jpeg) }))).cover, jpeg);
    EXPECT_EQ (readBytesAsId3 (tag (3, 0, join ({ apic (3, png), apic (3, jpeg) }))).cover, png);
    EXPECT_EQ (readBytesAsId3 (tag (3, 0, join ({ apic (3, gif), apic (0, png) }))).cover, png);
    EXPECT_EQ (readBytesAsId3 (tag (3, 0, join ({ apic (3, jpeg, 1, "de") }))).cover, jpeg);

    // Comments: the description's terminator for each encoding; the first comment wins.
    const auto comm = [] (int encoding, const juce::MemoryBlock& rest) {
        return frame (3, "COMM", join ({ bytes ({ encoding }), text ("eng"), rest }));
    };
    EXPECT_EQ (readBytesAsId3 (tag (3, 0,
                                    join ({ comm (0, join ({ text ("desc"), bytes ({ 0 }), text ("one") })),
                                            comm (0, join ({ bytes ({ 0 }), text ("two") })) })))
                   .comment,
               "one");
    // Big-endian UTF-16: 00 'd' is the description, 00 00 ends it, and the text starts at the next
    // pair. The terminator has to be sought in whole two-byte units.
    EXPECT_EQ (readBytesAsId3 (tag (3, 0, comm (2, bytes ({ 0, 'd', 0, 0, 0, 'h', 0, 'i' })))).comment, "hi");
    // With no end to the description there is no telling where the comment starts, so it stays
    // empty.
    EXPECT_EQ (readBytesAsId3 (tag (3, 0, comm (0, text ("no terminator")))).comment, "");

    const auto title = frame (3, "TIT2", latin ("T"));
    EXPECT_EQ (readBytesAsId3 (tag (3, 0, title)).title, "T");
    EXPECT_TRUE (readBytesAsId3 (tag (2, 0, title)).isEmpty()); // ID3v2.2
    // The header claims 1000 bytes but only the 12 of the title frame follow, so even that
    // complete frame is not used.
    EXPECT_TRUE (readBytesAsId3 (join ({ text ("ID3"), bytes ({ 3, 0, 0 }), syncsafe (1000), title }))
                     .isEmpty()); // longer than the file
    EXPECT_TRUE (readBytesAsId3 (join ({ text ("ID3"), bytes ({ 3, 0, 0 }), syncsafe (0) })).isEmpty());
    // A frame that runs past the tag ends the walk; what came before stays.
    auto cut = join ({ title, frame (3, "TPE1", latin ("Artist")) });
    // The artist frame still claims 7 bytes of content but only 5 remain. It is dropped whole, not
    // returned as a shortened name.
    cut.setSize (cut.getSize() - 2);
    const auto partial = readBytesAsId3 (tag (3, 0, cut));
    EXPECT_EQ (partial.title, "T");
    EXPECT_EQ (partial.artist, "");
    // An extended header larger than the tag leaves nothing to read.
    EXPECT_TRUE (readBytesAsId3 (tag (3, 0x40, join ({ bytes ({ 0x7f, 0xff, 0xff, 0xff }), title }))).isEmpty());
}

TEST (Id3Reading, DecodeTextAndUnsynchronisation)
{
    struct Case
    {
        int encoding;
        juce::MemoryBlock data;
        juce::String expected;
    };
    // Text ends at the first zero character, and spaces at either end are trimmed. Malformed
    // UTF-16 or UTF-8 gives U+FFFD and decoding goes on with the next character. The unknown
    // encoding 9 is read as Latin-1, so E9 becomes é.
    const Case cases[] = {
        { 1, bytes ({ 'h', 0, 'i', 0 }), "hi" }, // no byte order mark: little-endian
        { 1, bytes ({ 0xff, 0xfe, 0xc4, 0, 0, 0, 'x', 0 }), juce::String::fromUTF8 ("\xc3\x84") },
        { 1, bytes ({ 0xfe, 0xff, 0, 0xc4, 0, ' ' }), juce::String::fromUTF8 ("\xc3\x84") },
        { 2, bytes ({ 0xd8, 0x34, 0xdd, 0x1e, 0, '!' }), juce::String::fromUTF8 ("\xf0\x9d\x84\x9e!") },
        { 2, bytes ({ 0xd8, 0x34, 0, 'a' }),
          juce::String::fromUTF8 ("\xef\xbf\xbd"
                                  "a") },  // a lone surrogate
        { 2, bytes ({ 0, 'a', 0 }), "a" }, // an odd last byte
        { 3, bytes ({ ' ', 0xc3, 0x84, 0, 'x' }), juce::String::fromUTF8 ("\xc3\x84") },
        { 3, bytes ({ 0xc3, 'a' }),
          juce::String::fromUTF8 ("\xef\xbf\xbd"
                                  "a") },
        { 0, bytes ({ 0xc4, 'b', 0, 'c' }),
          juce::String::fromUTF8 ("\xc3\x84"
                                  "b") },
        { 9, bytes ({ 0xe9 }), juce::String::fromUTF8 ("\xc3\xa9") },
        { 1, {}, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (decodeId3Text (c.encoding, static_cast<const juce::uint8*> (c.data.getData()), c.data.getSize()),
                   c.expected)
            << c.encoding << " " << hex (c.data);

    // One zero is dropped after each 0xFF: FF 00 00 keeps its second zero, and FF 00 E0 becomes FF
    // E0. The zero after E0 stays, and a final 0xFF with nothing behind it is kept.
    EXPECT_EQ (removeUnsynchronisation (bytes ({ 0xff, 0, 0, 0xff, 0, 0xe0, 0, 0xff })),
               bytes ({ 0xff, 0, 0xff, 0xe0, 0, 0xff }));
}
