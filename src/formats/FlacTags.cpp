/*
 * Lists the metadata blocks of a FLAC, reads comments and cover from them, and rewrites the file
 * with new ones. Reading and writing both start from the same block walk, which yields offsets
 * rather than contents, so a block is loaded only when it is wanted. Writing holds the kept blocks
 * in memory, appends the new comment and picture blocks, then sends the new header and the old
 * audio through a rewrite of the file. Block headers and pictures use big-endian numbers, the
 * Vorbis comments little-endian ones.
 */
#include "FlacTags.h"

#include "TagReading.h"
#include "TagWriting.h"

namespace spoolbox
{

using namespace tagio;

namespace
{
constexpr juce::int64 maxBlockLength = (1 << 24) - 1; // what the 24-bit length holds
constexpr int vorbisCommentType = 4;
constexpr int pictureType = 6;

const char* const headerText = "The tags could not be written: the FLAC's header could not be read.";

// A block waiting to be written. It carries no last-block flag, because that depends on the final
// order and is set while writing.
struct NewBlock
{
    int type;
    juce::MemoryBlock content;
};

// The VORBIS_COMMENT content; a comment that would make it too long for its block is left out.
juce::MemoryBlock vorbisCommentContent (const SongTags& tags, juce::StringArray& dropped)
{
    juce::MemoryOutputStream comments;
    int count = 0;
    const juce::int64 fixed = 4 + (juce::int64) strlen (tagEncoderText) + 4; // vendor and count
    const auto add = [&] (const char* name, const char* item, const juce::String& value)
    {
        if (value.isEmpty())
            return;
        const auto text = juce::String (name) + "=" + value;
        const auto bytes = (juce::int64) text.getNumBytesAsUTF8();
        // The extra 4 is the comment's own length prefix. Only the comment that does not fit is
        // dropped, so a shorter one after it can still go in.
        if (fixed + (juce::int64) comments.getDataSize() + 4 + bytes > maxBlockLength)
        {
            dropped.add (item);
            return;
        }
        comments.writeInt ((int) bytes);
        comments.write (text.toRawUTF8(), (size_t) bytes);
        ++count;
    };
    add ("TITLE", "title", tags.title);
    add ("ARTIST", "artist", tags.artist);
    add ("ALBUM", "album", tags.album);
    add ("ALBUMARTIST", "album artist", tags.albumArtist);
    add ("DATE", "year", tags.year);
    add ("GENRE", "genre", tags.genre);
    add ("COMMENT", "comment", tags.comment);
    if (tags.trackNumber > 0)
        add ("TRACKNUMBER", "track number", juce::String (tags.trackNumber));
    if (tags.trackTotal > 0)
        add ("TRACKTOTAL", "track total", juce::String (tags.trackTotal));

    // The count stands before the comments in the block, so they are gathered first and joined on
    // once it is known.
    juce::MemoryOutputStream content;
    content.writeInt ((int) strlen (tagEncoderText));
    content.write (tagEncoderText, strlen (tagEncoderText));
    content.writeInt (count);
    content << comments.getMemoryBlock();
    return content.getMemoryBlock();
}

juce::MemoryBlock pictureContent (const juce::MemoryBlock& cover, const juce::String& mime)
{
    juce::MemoryOutputStream out;
    out.writeIntBigEndian (3); // front cover
    out.writeIntBigEndian (mime.length());
    out.write (mime.toRawUTF8(), (size_t) mime.length());
    out.writeIntBigEndian (0); // no description
    for (int i = 0; i < 4; ++i)
        out.writeIntBigEndian (0); // width, height, colour depth, colours
    out.writeIntBigEndian ((int) cover.getSize());
    out << cover;
    return out.getMemoryBlock();
}

// Checks every length against the bytes left before using it, so a truncated block still gives the
// comments before the break, and an absurd count ends with the data.
void readVorbisComments (SongTags& tags, const juce::uint8* b, juce::int64 n)
{
    if (n < 8)
        return;
    // Widened before the addition so that a huge vendor length cannot wrap. A 32-byte vendor text
    // puts the count at offset 36 and the first comment's length at 40.
    juce::int64 pos = 4 + (juce::int64) littleEndian32 (b);
    if (pos + 4 > n)
        return;
    const juce::int64 count = littleEndian32 (b + pos);
    pos += 4;
    for (juce::int64 i = 0; i < count && pos + 4 <= n; ++i)
    {
        const juce::int64 length = littleEndian32 (b + pos);
        pos += 4;
        if (length > n - pos)
            return;
        applyVorbisComment (tags, decodeUtf8 (b + pos, (size_t) length));
        pos += length;
    }
}

void readPicture (SongTags& tags, int& coverType, const juce::uint8* b, juce::int64 n)
{
    // The smallest picture block is eight 4-byte fields, with MIME type, description and image
    // data all empty.
    if (n < 32)
        return;
    const int type = (int) bigEndian32 (b);
    juce::int64 pos = 4;
    // Skips a length-prefixed field; false when the block is too short for what it says.
    const auto skipField = [&]
    {
        if (pos + 4 > n)
            return false;
        const juce::int64 length = bigEndian32 (b + pos);
        pos += 4;
        if (length > n - pos)
            return false;
        pos += length;
        return true;
    };
    if (! skipField() || ! skipField()) // MIME type, description
        return;
    // This may step past the end of the block; the next check catches that before anything is
    // read.
    pos += 16; // width, height, colour depth, colours
    if (pos + 4 > n)
        return;
    const juce::int64 length = bigEndian32 (b + pos);
    pos += 4;
    if (length > n - pos || length == 0)
        return;
    offerCover (tags, coverType, b + pos, (size_t) length, type);
}
} // namespace

// Walks from header to header without loading contents. audioStart is set only on success, so
// callers must look at the list before relying on it.
std::vector<FlacBlock> listFlacBlocks (juce::InputStream& in, juce::int64& audioStart)
{
    std::vector<FlacBlock> blocks;
    char magic[4];
    if (! in.setPosition (0) || in.read (magic, 4) != 4 || memcmp (magic, "fLaC", 4) != 0)
        return {};

    const auto fileLength = in.getTotalLength();
    juce::int64 p = 4;
    for (int i = 0; i < 4096; ++i)
    {
        juce::uint8 header[4];
        if (! in.setPosition (p) || in.read (header, 4) != 4)
            return {};
        const int type = header[0] & 0x7f;
        const bool last = (header[0] & 0x80) != 0;
        // The bytes 00 10 02 give 4098. A first block of 34 bytes has its content at 8 and the
        // next header at 42.
        const juce::int64 length = (header[1] << 16) | (header[2] << 8) | header[3];
        if (p + 4 + length > fileLength)
            return {};
        blocks.push_back ({ type, p + 4, length });
        p += 4 + length;
        if (last)
        {
            audioStart = p;
            return blocks;
        }
    }
    return {};
}

juce::String writeFlacTags (const juce::File& flac, const SongTags& tags)
{
    if (tags.isEmpty())
        return {};

    auto in = std::make_unique<juce::FileInputStream> (flac);
    if (! in->openedOk())
        return "The tags could not be written: the file could not be opened.";

    juce::int64 audioStart = 0;
    const auto listed = listFlacBlocks (*in, audioStart);
    // STREAMINFO has to come first in a FLAC, and the kept blocks are written in their old order,
    // so it must already be first here.
    if (listed.empty() || listed.front().type != 0)
        return headerText;

    std::vector<NewBlock> blocks;
    for (const auto& block : listed)
    {
        // Blocks of other types are carried over unchanged. A seek table stays valid although the
        // header changes size, since its offsets count from the first audio frame.
        if (block.type == 1 || block.type == vorbisCommentType || block.type == pictureType)
            continue;
        juce::MemoryBlock content;
        if (! in->setPosition (block.contentStart) || ! readBytes (*in, block.length, content))
            return "The tags could not be written: the file could not be read.";
        blocks.push_back ({ block.type, std::move (content) });
    }

    juce::StringArray dropped;
    blocks.push_back ({ vorbisCommentType, vorbisCommentContent (tags, dropped) });
    const auto mime = coverMimeType (tags.cover);
    if (mime.isNotEmpty())
    {
        // Measured with the 32 fixed bytes of a picture block before the content is built, so an
        // oversized cover is not copied.
        if (32 + mime.length() + (juce::int64) tags.cover.getSize() > maxBlockLength)
            dropped.add ("cover");
        else
            blocks.push_back ({ pictureType, pictureContent (tags.cover, mime) });
    }

    const auto copy = [&] (juce::FileInputStream& file, juce::OutputStream& out)
    {
        if (! out.write ("fLaC", 4))
            return false;
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            const auto length = (juce::uint32) blocks[i].content.getSize();
            // The top bit marks the last block, so a closing picture has 0x86 as its first byte
            // and a closing comment block 0x84. Kept blocks lost their old flag when the list
            // masked the type with 0x7f.
            const juce::uint8 header[4] = { (juce::uint8) (blocks[i].type | (i + 1 == blocks.size() ? 0x80 : 0)),
                                            (juce::uint8) (length >> 16), (juce::uint8) (length >> 8),
                                            (juce::uint8) length };
            if (! out.write (header, 4) || ! out.write (blocks[i].content.getData(), length))
                return false;
        }
        return file.setPosition (audioStart) && copyBytes (file, out, file.getTotalLength() - audioStart);
    };
    const auto result = rewriteThrough (flac, std::move (in), copy,
                                        { "The tags could not be written: a file could not be made beside it.",
                                          "The tags could not be written: the file could not be replaced." });
    // A text can come back although the file was rewritten, when it names items left out; a
    // failure takes precedence over it.
    return result.isNotEmpty() ? result : droppedItemsText (dropped, "a FLAC");
}

SongTags readFlacTags (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    return readFlacTags (in);
}

SongTags readFlacTags (juce::InputStream& in)
{
    SongTags tags;
    juce::int64 audioStart = 0;
    // Shared by all pictures of the file and starting outside the types FLAC defines, as no cover
    // has been offered yet.
    int coverType = -1;
    for (const auto& block : listFlacBlocks (in, audioStart))
    {
        if (block.type != vorbisCommentType && block.type != pictureType)
            continue;
        juce::MemoryBlock content;
        // An unreadable block is passed over and the others still count; seeking to absolute
        // offsets means a failed read does not upset the next.
        if (! in.setPosition (block.contentStart) || ! readBytes (in, block.length, content))
            continue;
        const auto* b = static_cast<const juce::uint8*> (content.getData());
        if (block.type == vorbisCommentType)
            readVorbisComments (tags, b, block.length);
        else
            readPicture (tags, coverType, b, block.length);
    }
    return tags;
}

} // namespace spoolbox
