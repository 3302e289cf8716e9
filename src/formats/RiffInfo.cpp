/*
 * Finds a WAV file's INFO list and turns it into song tags. readRiffInfo checks the 12-byte file
 * head, then walks the chunks by their sizes until the first INFO list; infoEntries splits that
 * list into texts by id, and tagsFrom picks a text for each tag. A failed read or an impossible
 * size ends the walk with empty tags.
 */
#include "RiffInfo.h"

#include "formats/TagReading.h"

#include <cctype>
#include <map>
#include <string>

namespace spoolbox
{

namespace
{
constexpr int maxChunks = 10000; // chunks walked before giving up on a file

juce::uint32 littleEndian (const juce::uint8* p)
{
    // Each byte is widened before its shift, so a top byte of 0x80 or more cannot shift into the
    // sign bit of an int. The bytes 10 27 00 00 (hex) give 10000.
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

// An INFO value: the bytes up to the first 0x00, as UTF-8 when they are UTF-8, else as the
// ISO-8859-1 that older programs wrote.
juce::String infoText (const juce::uint8* data, size_t size)
{
    size_t length = 0;
    while (length < size && data[length] != 0)
        ++length;
    if (tagio::isWellFormedUtf8 (data, length))
        return tagio::decodeUtf8 (data, length).trim();
    juce::String text;
    // ISO-8859-1 byte values equal the first 256 Unicode code points, so a cast is the whole
    // conversion.
    for (size_t i = 0; i < length; ++i)
        text += (juce::juce_wchar) data[i];
    return text.trim();
}

// The entries of an INFO list body (after the "INFO" id), by id.
std::map<std::string, juce::String> infoEntries (const juce::uint8* body, size_t size)
{
    std::map<std::string, juce::String> entries;
    size_t at = 0;
    while (at + 8 <= size)
    {
        std::string key (reinterpret_cast<const char*> (body + at), 4);
        for (auto& c : key)
            c = (char) std::toupper ((unsigned char) c);
        const auto length = (size_t) littleEndian (body + at + 4);
        at += 8;
        // Subtracting from size, which at cannot exceed here, avoids the overflow that at + length
        // could suffer. Entries already read are kept.
        if (length > size - at)
            break; // claims more than the chunk holds
        // The first entry of an id wins, even when its text is empty.
        if (entries.count (key) == 0)
            entries[key] = infoText (body + at, length);
        // Values are padded to even length: one of 5 bytes moves at by 6.
        at += length + (length & 1);
    }
    return entries;
}

SongTags tagsFrom (const std::map<std::string, juce::String>& entries)
{
    // Ids are tried in the order given, and an empty text falls through to the next id.
    const auto first = [&entries] (std::initializer_list<const char*> ids)
    {
        for (const char* id : ids)
            if (auto found = entries.find (id); found != entries.end() && found->second.isNotEmpty())
                return found->second;
        return juce::String();
    };
    SongTags tags;
    tags.title = first ({ "INAM" });
    tags.artist = first ({ "IART" });
    tags.album = first ({ "IPRD" });
    tags.genre = first ({ "IGNR", "GENR" });
    tags.comment = first ({ "ICMT", "CMNT", "COMM" });
    // A full date keeps only its year: "2004-05-17" becomes "2004".
    tags.year = first ({ "ICRD", "YEAR" }).substring (0, 4);
    parseTrackText (tags, first ({ "ITRK", "IPRT", "TRCK" }));
    return tags;
}
} // namespace

SongTags readRiffInfo (juce::InputStream& in)
{
    juce::uint8 head[12];
    if (! in.setPosition (0) || in.read (head, 12) != 12)
        return {};
    const bool rf64 = std::memcmp (head, "RF64", 4) == 0;
    if ((! rf64 && std::memcmp (head, "RIFF", 4) != 0) || std::memcmp (head + 8, "WAVE", 4) != 0)
        return {};

    const juce::int64 fileSize = in.getTotalLength();
    juce::int64 bigDataSize = -1; // an RF64 file's data size, from its ds64 chunk
    juce::int64 pos = 12;
    for (int chunk = 0; chunk < maxChunks && pos + 8 <= fileSize; ++chunk)
    {
        juce::uint8 header[8];
        if (! in.setPosition (pos) || in.read (header, 8) != 8)
            break;
        juce::int64 size = littleEndian (header + 4);
        const juce::int64 body = pos + 8;
        if (std::memcmp (header, "ds64", 4) == 0 && size >= 16)
        {
            // The stream stands just past the chunk header, so these two reads take the body's
            // first 16 bytes, which the size check guarantees.
            in.readInt64(); // RIFF size
            bigDataSize = in.readInt64();
        }
        else if (std::memcmp (header, "data", 4) == 0 && rf64 && size == 0xffffffff)
        {
            // Without an earlier ds64 chunk the data's end is unknown, so later chunks cannot be
            // found.
            if (bigDataSize < 0)
                break;
            size = bigDataSize;
        }
        else if (std::memcmp (header, "LIST", 4) == 0 && size >= 4 && size <= maxInfoBytes && body + size <= fileSize)
        {
            juce::MemoryBlock list;
            if (in.readIntoMemoryBlock (list, (ssize_t) size) != (size_t) size)
                break;
            const auto* bytes = static_cast<const juce::uint8*> (list.getData());
            // Other kinds of LIST fall through and are stepped over like any chunk.
            if (std::memcmp (bytes, "INFO", 4) == 0 || std::memcmp (bytes, "info", 4) == 0)
                return tagsFrom (infoEntries (bytes + 4, (size_t) size - 4));
        }
        // Compared by subtraction because a 64-bit size from ds64 could overflow body + size.
        if (size > fileSize - body)
            break;
        pos = body + size + (size & 1);
    }
    return {};
}

} // namespace spoolbox
