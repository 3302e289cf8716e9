/*
 * Builds an ID3v2.3 tag and puts it at the front of an MP3, and reads v2.3 and v2.4 tags back.
 * Writing composes the whole tag in memory, then copies it and whatever followed the old tag
 * through a rewrite of the file. Reading loads the tag body, walks its frames, strips what their
 * flags added and passes the plain content to one function that fills the SongTags. The versions
 * differ in how they store frame sizes, flags and unsynchronisation, so the version byte steers
 * the whole walk.
 */
#include "Id3.h"

#include "TagReading.h"
#include "TagWriting.h"

namespace spoolbox
{

using namespace tagio;

namespace
{
constexpr juce::int64 maxTagSize = (1 << 28) - 1; // what the 28-bit size field holds
constexpr juce::int64 maxReadSize = 64 << 20;     // tags we read at all
constexpr int padding = 1024;

// Writes the 10-byte v2.3 frame header, whose size is a plain big-endian number without the header
// itself, then two zero flag bytes and the payload.
void appendFrame (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& payload)
{
    out.write (id, 4);
    out.writeIntBigEndian ((int) payload.getSize());
    out.writeShort (0);
    out << payload;
}

// Encoding 1 is UTF-16 behind a byte order mark, here FF FE for little-endian. Version 2.3 has no
// UTF-8, which came with 2.4.
juce::MemoryBlock textPayload (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeByte (1);
    out.writeByte ((char) 0xff);
    out.writeByte ((char) 0xfe);
    appendUtf16le (out, text);
    return out.getMemoryBlock();
}

juce::MemoryBlock commentPayload (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeByte (1);
    out.write ("eng", 3);
    // An empty description is a byte order mark and a two-byte terminator; the second mark belongs
    // to the comment text that follows.
    const juce::uint8 emptyDescription[] = { 0xff, 0xfe, 0, 0, 0xff, 0xfe };
    out.write (emptyDescription, sizeof (emptyDescription));
    appendUtf16le (out, text);
    return out.getMemoryBlock();
}

// Encoding 0 makes the empty description a single zero byte. The four one-byte fields are the 4
// that buildId3Tag adds when it measures the cover, so the two must change together.
juce::MemoryBlock picturePayload (const juce::MemoryBlock& cover, const juce::String& mime)
{
    juce::MemoryOutputStream out;
    out.writeByte (0);
    out.write (mime.toRawUTF8(), mime.getNumBytesAsUTF8());
    out.writeByte (0);
    out.writeByte (3); // front cover
    out.writeByte (0); // empty description
    out << cover;
    return out.getMemoryBlock();
}

// Spreads 28 bits over four bytes of seven, so no byte has its top bit set and the size cannot
// look like an MPEG sync. 1124 becomes 0, 0, 8, 100, as 8 * 128 + 100.
void writeSyncsafe (juce::MemoryOutputStream& out, juce::uint32 value)
{
    for (int shift = 21; shift >= 0; shift -= 7)
        out.writeByte ((char) ((value >> shift) & 0x7f));
}
} // namespace

juce::MemoryBlock buildId3Tag (const SongTags& tags, juce::StringArray* dropped)
{
    juce::MemoryOutputStream frames;
    // Each frame goes in only while the tag stays within its 28-bit size field.
    const auto fits = [&] (juce::int64 payloadSize, const char* item)
    {
        // The 10 is the frame's header. The padding counts because the size field covers it as
        // well.
        if ((juce::int64) frames.getDataSize() + 10 + payloadSize + padding <= maxTagSize)
            return true;
        if (dropped != nullptr)
            dropped->add (item);
        return false;
    };
    const auto addText = [&] (const char* id, const char* item, const juce::String& text)
    {
        if (text.isEmpty())
            return;
        const auto payload = textPayload (text);
        if (fits ((juce::int64) payload.getSize(), item))
            appendFrame (frames, id, payload);
    };

    addText ("TIT2", "title", tags.title);
    addText ("TPE1", "artist", tags.artist);
    addText ("TALB", "album", tags.album);
    addText ("TPE2", "album artist", tags.albumArtist);
    addText ("TYER", "year", tags.year);
    addText ("TCON", "genre", tags.genre);
    // Number and total share a frame: 3 of 12 gives "3/12" and 3 alone gives "3". A total without
    // a number is not written.
    if (tags.trackNumber > 0)
        addText ("TRCK", "track number",
                 juce::String (tags.trackNumber) + (tags.trackTotal >= 1 ? "/" + juce::String (tags.trackTotal) : ""));
    addText ("TSSE", "encoder", tagEncoderText);
    if (tags.comment.isNotEmpty())
    {
        const auto payload = commentPayload (tags.comment);
        if (fits ((juce::int64) payload.getSize(), "comment"))
            appendFrame (frames, "COMM", payload);
    }
    const auto mime = coverMimeType (tags.cover);
    // Measured before the payload is built, so that an oversized picture is never copied.
    if (mime.isNotEmpty() && fits (4 + mime.length() + (juce::int64) tags.cover.getSize(), "cover"))
        appendFrame (frames, "APIC", picturePayload (tags.cover, mime));

    juce::MemoryOutputStream tag;
    tag.preallocate (10 + frames.getDataSize() + padding);
    // Version 3, revision 0 and no flags. The length is given outright because the text contains
    // zero bytes.
    tag.write ("ID3\x03\x00\x00", 6);
    // The size leaves out the tag's own 10-byte header: 100 bytes of frames give 1124, in a tag of
    // 1134.
    writeSyncsafe (tag, (juce::uint32) (frames.getDataSize() + padding));
    tag << frames.getMemoryBlock();
    // Zeros cannot begin a frame id, so a reader such as readId3 stops its walk here.
    tag.writeRepeatedByte (0, padding);
    return tag.getMemoryBlock();
}

juce::String writeId3 (const juce::File& mp3, const SongTags& tags)
{
    if (tags.isEmpty())
        return {};

    // Stays 0 when there is no tag, and then the whole file is kept behind the new one.
    juce::int64 oldTagLength = 0;
    {
        // The block closes this stream before the rewrite, since an open handle can keep a file
        // from being replaced on Windows.
        juce::FileInputStream in (mp3);
        juce::uint8 header[10];
        // The version is not looked at, so a tag that readId3 passes over is replaced too. A size
        // field of 1124 means 1134 bytes, or 1144 with a footer.
        if (in.openedOk() && in.read (header, 10) == 10 && memcmp (header, "ID3", 3) == 0)
            oldTagLength = 10 + (juce::int64) syncsafe32 (header + 6) + ((header[5] & 0x10) != 0 ? 10 : 0);
    }

    juce::StringArray dropped;
    const auto tag = buildId3Tag (tags, &dropped);
    const auto result = rewriteWithTags (mp3,
                                         [&] (juce::FileInputStream& in, juce::OutputStream& out)
                                         {
                                             const auto rest = in.getTotalLength() - oldTagLength;
                                             return out.write (tag.getData(), tag.getSize()) &&
                                                    in.setPosition (oldTagLength) && copyBytes (in, out, rest);
                                         });
    return result.isNotEmpty() ? result : droppedItemsText (dropped, "an ID3 tag");
}

// Decodes by the frame's encoding byte: 1 is UTF-16 with a byte order mark, 2 big-endian UTF-16, 3
// UTF-8, and other values are taken as Latin-1. UTF-16 and Latin-1 text ends at the first zero
// character, so only the first of several values is kept.
juce::String decodeId3Text (int encoding, const juce::uint8* data, size_t length)
{
    if (data == nullptr || length == 0)
        return {};

    if (encoding == 1 || encoding == 2)
    {
        bool bigEndian = encoding == 2;
        size_t i = 0;
        // Without a mark, encoding 1 is read as little-endian from the first byte.
        if (encoding == 1 && length >= 2)
        {
            if (data[0] == 0xfe && data[1] == 0xff)
            {
                bigEndian = true;
                i = 2;
            }
            else if (data[0] == 0xff && data[1] == 0xfe)
            {
                i = 2;
            }
        }
        const auto unitAt = [&] (size_t at) {
            return bigEndian ? juce::uint32 ((data[at] << 8) | data[at + 1])
                             : juce::uint32 ((data[at + 1] << 8) | data[at]);
        };

        std::vector<juce::juce_wchar> chars;
        chars.reserve ((length - i) / 2 + 1);
        while (i + 2 <= length)
        {
            auto unit = unitAt (i);
            i += 2;
            if (unit == 0)
                break;
            if (unit >= 0xd800 && unit <= 0xdbff && i + 2 <= length && unitAt (i) >= 0xdc00 && unitAt (i) <= 0xdfff)
            {
                // The pair D83C DFB5 gives 0x10000 + 0xF000 + 0x3B5, which is U+1F3B5.
                unit = 0x10000 + ((unit - 0xd800) << 10) + (unitAt (i) - 0xdc00);
                i += 2;
            }
            else if (unit >= 0xd800 && unit <= 0xdfff)
            {
                unit = 0xfffd; // a surrogate without its partner
            }
            chars.push_back ((juce::juce_wchar) unit);
        }
        // The string constructor reads up to a zero, so the list needs its own terminator.
        chars.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (chars.data())).trim();
    }

    if (encoding == 3)
        return decodeUtf8 (data, length).trim();

    // Latin-1 bytes have the same values as their Unicode code points, so they are widened as they
    // are.
    std::vector<juce::juce_wchar> chars;
    chars.reserve (length + 1);
    for (size_t i = 0; i < length && data[i] != 0; ++i)
        chars.push_back (data[i]);
    chars.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (chars.data())).trim();
}

juce::MemoryBlock removeUnsynchronisation (const juce::MemoryBlock& data)
{
    const auto* src = static_cast<const juce::uint8*> (data.getData());
    juce::MemoryBlock result (data.getSize());
    auto* dest = static_cast<juce::uint8*> (result.getData());
    size_t n = 0;
    // Looks back at the source, not at the result, so only one zero goes after each FF: FF 00 E0
    // becomes FF E0, and FF 00 00 becomes FF 00.
    for (size_t i = 0; i < data.getSize(); ++i)
        if (! (src[i] == 0 && i > 0 && src[i - 1] == 0xff))
            dest[n++] = src[i];
    result.setSize (n);
    return result;
}

namespace
{
// Where the description that starts at from ends, after its terminator; -1 when it has none.
juce::int64 afterTerminator (int encoding, const juce::uint8* c, juce::int64 from, juce::int64 end)
{
    if (encoding == 1 || encoding == 2)
    {
        // Steps by whole UTF-16 units, so the bytes 41 00 00 01 hold no terminator although two
        // zeros touch.
        for (auto i = from; i + 1 < end; i += 2)
            if (c[i] == 0 && c[i + 1] == 0)
                return i + 2;
        return -1;
    }
    for (auto i = from; i < end; ++i)
        if (c[i] == 0)
            return i + 1;
    return -1;
}

// Needs at least one byte of content, as the encoding is read straight away. A repeated title or
// artist overwrites the earlier one, while the first year and comment that are not empty stay.
void readFrame (SongTags& tags, int& coverType, const char* id, const juce::uint8* c, juce::int64 n)
{
    const int encoding = c[0];
    const auto is = [id] (const char* name) { return memcmp (id, name, 4) == 0; };

    // TXXX starts with a description of its own, so it cannot be decoded as a plain text frame.
    if (id[0] == 'T' && ! is ("TXXX"))
    {
        const auto text = decodeId3Text (encoding, c + 1, (size_t) (n - 1));
        if (is ("TIT2"))
            tags.title = text;
        else if (is ("TPE1"))
            tags.artist = text;
        else if (is ("TALB"))
            tags.album = text;
        else if (is ("TPE2"))
            tags.albumArtist = text;
        else if (is ("TCON"))
            tags.genre = text;
        else if (is ("TRCK"))
            parseTrackText (tags, text);
        else if ((is ("TYER") || is ("TDRC")) && tags.year.isEmpty())
            tags.year = text.substring (0, 4);
    }
    else if (is ("COMM"))
    {
        // The encoding byte and a three-letter language come first, which puts the description at
        // offset 4.
        if (n <= 4 || tags.comment.isNotEmpty())
            return;
        const auto textStart = afterTerminator (encoding, c, 4, n);
        if (textStart >= 0 && textStart < n)
            tags.comment = decodeId3Text (encoding, c + textStart, (size_t) (n - textStart));
    }
    else if (is ("APIC"))
    {
        if (n <= 2)
            return;
        // The MIME type is Latin-1 whatever the encoding byte says; that byte applies to the
        // description further on.
        const auto mimeEnd = afterTerminator (0, c, 1, n);
        if (mimeEnd < 0 || n - mimeEnd < 2)
            return;
        const int pictureType = c[mimeEnd];
        const auto pictureStart = afterTerminator (encoding, c, mimeEnd + 1, n);
        if (pictureStart >= 0 && pictureStart < n)
            offerCover (tags, coverType, c + pictureStart, (size_t) (n - pictureStart), pictureType);
    }
}
} // namespace

SongTags readId3 (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    return readId3 (in);
}

SongTags readId3 (juce::InputStream& in)
{
    SongTags tags;
    juce::uint8 header[10];
    if (! in.setPosition (0) || in.read (header, 10) != 10 || memcmp (header, "ID3", 3) != 0)
        return tags;
    const int version = header[3];
    const int flags = header[5];
    const juce::int64 size = syncsafe32 (header + 6);
    if ((version != 3 && version != 4) || size < 1 || size > maxReadSize || size > in.getTotalLength() - 10)
        return tags;

    juce::MemoryBlock body;
    // The stream stands just past the 10-byte header, where the counted body begins.
    if (! readBytes (in, size, body))
        return tags;
    const bool tagUnsynchronised = (flags & 0x80) != 0;
    // In v2.3 the frame sizes count the restored bytes, so the body must be restored before the
    // walk. In v2.4 they count the stored bytes, so each frame is restored after it has been cut
    // out.
    if (version == 3 && tagUnsynchronised)
        body = removeUnsynchronisation (body);

    const auto* b = static_cast<const juce::uint8*> (body.getData());
    const auto end = (juce::int64) body.getSize();
    juce::int64 pos = 0;
    // Skips the extended header, whose size leaves out its own four bytes in v2.3 but includes
    // them in v2.4: a stored 6 skips 10 bytes in the one and 6 in the other.
    if ((flags & 0x40) != 0 && end >= 4)
        pos = version == 3 ? (juce::int64) bigEndian32 (b) + 4 : (juce::int64) syncsafe32 (b);

    int coverType = -1;
    while (pos >= 0 && pos + 10 <= end)
    {
        const auto* f = b + pos;
        if (f[0] == 0)
            break;
        // The bytes 00 00 02 01 mean 257 in v2.4, with seven bits to a byte, and 513 in v2.3.
        const juce::int64 frameSize = version == 4 ? syncsafe32 (f + 4) : bigEndian32 (f + 4);
        // With an impossible size the next frame cannot be found, so the walk ends and keeps what
        // it has read.
        if (frameSize == 0 || frameSize > end - pos - 10)
            break;
        const int frameFlags = f[9];
        const char id[4] = { (char) f[0], (char) f[1], (char) f[2], (char) f[3] };
        const auto* content = f + 10;
        juce::int64 length = frameSize;
        // Moves on before the flags are examined, so that a skipped frame cannot hold up the loop.
        pos += 10 + frameSize;

        juce::MemoryBlock decoded;
        if (version == 3)
        {
            // The two top bits mark compression and encryption, neither of which is decoded here.
            if (frameFlags >= 0x40)
                continue;
            // A grouped frame has its group byte ahead of the content.
            if ((frameFlags & 0x20) != 0)
                ++content, --length;
        }
        else
        {
            // The v2.4 bits for compression and encryption.
            if ((frameFlags & 0x0c) != 0)
                continue;
            if ((frameFlags & 0x40) != 0)
                ++content, --length;
            // The four bytes are a data length indicator, which comes after the group byte.
            if ((frameFlags & 0x01) != 0 && length > 3)
                content += 4, length -= 4;
            // A 2.4 tag flagged unsynchronised as a whole has every frame unsynchronised.
            if ((frameFlags & 0x02) != 0 || tagUnsynchronised)
            {
                decoded =
                    removeUnsynchronisation (juce::MemoryBlock (content, (size_t) juce::jmax<juce::int64> (0, length)));
                // content now points into decoded, which is declared outside the branches so that
                // it lives until readFrame is done.
                content = static_cast<const juce::uint8*> (decoded.getData());
                length = (juce::int64) decoded.getSize();
            }
        }
        // Taking off the prefix bytes can leave nothing, and readFrame needs its encoding byte.
        if (length >= 1)
            readFrame (tags, coverType, id, content, length);
    }
    return tags;
}

} // namespace spoolbox
