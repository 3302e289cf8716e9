/*
 * Turns song tags into key/value maps for two audio writers, and rewrites a file through a
 * temporary copy beside it. rewriteWithTags opens the file and hands the stream to rewriteThrough,
 * which lets the caller's callback fill the side file and moves it over the original only after a
 * successful copy, flush and status check. The rewrite functions report failure as a sentence and
 * success as an empty string. The byte helpers keep no state and advance the streams they are
 * given.
 */
#include "TagWriting.h"

#include "platform/FileReplace.h"

namespace spoolbox
{

namespace
{
const char* const notOpenedText = "The tags could not be written: the file could not be opened.";
const char* const diskFullText = "The tags could not be written - is the disk full?";
const char* const notPlacedText = "The tags could not be put in place - is the file open in another program?";
} // namespace

juce::String coverMimeType (const juce::MemoryBlock& cover)
{
    const auto* b = static_cast<const juce::uint8*> (cover.getData());
    const auto n = cover.getSize();
    // The length is tested first, so an empty or short block is never indexed.
    if (n > 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff)
        return "image/jpeg";
    if (n > 8 && b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4e && b[3] == 0x47)
        return "image/png";
    return {};
}

namespace
{
struct MetadataKeys
{
    // wavMetadata and oggMetadata fill these by position, so a change of order here must be made
    // there too.
    const char *title, *artist, *album, *genre, *year, *comment, *track;
};

std::unordered_map<juce::String, juce::String> metadataWith (const SongTags& tags, const MetadataKeys& keys)
{
    std::unordered_map<juce::String, juce::String> values;
    const auto put = [&values] (const char* key, const juce::String& value)
    {
        // An empty value adds no entry, so the map never holds a blank field.
        if (value.isNotEmpty())
            values[key] = value;
    };
    put (keys.title, tags.title);
    put (keys.artist, tags.artist);
    put (keys.album, tags.album);
    put (keys.genre, tags.genre);
    put (keys.year, tags.year);
    put (keys.comment, tags.comment);
    if (tags.trackNumber > 0)
        values[keys.track] = juce::String (tags.trackNumber);
    return values;
}
} // namespace

std::unordered_map<juce::String, juce::String> wavMetadata (const SongTags& tags)
{
    return metadataWith (tags, { "INAM", "IART", "IPRD", "GENR", "ICRD", "CMNT", "TRCK" });
}

std::unordered_map<juce::String, juce::String> oggMetadata (const SongTags& tags)
{
    return metadataWith (
        tags, { "id3title", "id3artist", "id3album", "id3genre", "id3date", "id3comment", "id3trackNumber" });
}

juce::File tagSideFile (const juce::File& file)
{
    return file.getSiblingFile (file.getFileNameWithoutExtension() + ".spoolbox-tags" + file.getFileExtension());
}

juce::String rewriteWithTags (const juce::File& file, const TagCopy& copy)
{
    auto in = std::make_unique<juce::FileInputStream> (file);
    if (! in->openedOk())
        return notOpenedText;
    return tagio::rewriteThrough (file, std::move (in), copy, { notOpenedText, notPlacedText });
}

namespace tagio
{

juce::String rewriteThrough (const juce::File& file, std::unique_ptr<juce::FileInputStream> in, const TagCopy& copy,
                             const RewriteTexts& texts)
{
    const auto side = tagSideFile (file);
    side.deleteFile();

    auto out = std::make_unique<juce::FileOutputStream> (side, 16384);
    // juce::FileOutputStream opens an existing file at its end. If the delete above failed,
    // rewinding and truncating keep old bytes out of the new copy.
    if (out->failedToOpen() || ! out->setPosition (0) || out->truncate().failed())
    {
        out.reset();
        side.deleteFile();
        return texts.sideFileNotOpened;
    }

    const bool copied = in->setPosition (0) && copy (*in, *out);
    out->flush(); // syncs the side file to the disk
    // The status is read after the flush, because a write error may surface only when the buffered
    // bytes go out.
    const bool written = copied && out->getStatus().wasOk();
    // Both streams are closed before the move or delete, which on Windows can fail while a file is
    // open.
    out.reset();
    in.reset();

    if (! written)
    {
        side.deleteFile();
        return diskFullText;
    }
    if (! moveFileOver (side, file))
    {
        side.deleteFile();
        return texts.notPlaced;
    }
    return {};
}

bool copyBytes (juce::InputStream& in, juce::OutputStream& out, juce::int64 count)
{
    if (count < 0)
        return false;
    juce::HeapBlock<char> buffer (16384);
    while (count > 0)
    {
        // With full reads, 40000 bytes go in steps of 16384, 16384 and 7232; a short read just
        // adds another round.
        const int want = (int) juce::jmin<juce::int64> (count, 16384);
        const int got = in.read (buffer.get(), want);
        if (got <= 0 || ! out.write (buffer.get(), (size_t) got))
            return false;
        count -= got;
    }
    return true;
}

bool readBytes (juce::InputStream& in, juce::int64 count, juce::MemoryBlock& block)
{
    const auto total = in.getTotalLength();
    // A negative total means an unknown length, so a shortfall then shows only in the loop below.
    // Comparing with the remainder avoids a sum that could overflow.
    if (count < 0 || (total >= 0 && count > total - in.getPosition()))
        return false;
    block.setSize ((size_t) count, false);
    auto* dest = static_cast<char*> (block.getData());
    juce::int64 done = 0;
    while (done < count)
    {
        // read takes an int, so a large count is split into pieces of at most 16 MiB.
        const int got = in.read (dest + done, (int) juce::jmin<juce::int64> (count - done, 1 << 24));
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

juce::String droppedItemsText (const juce::StringArray& items, const juce::String& container)
{
    if (items.isEmpty())
        return {};
    juce::String list = items[0];
    // The items cover, comment and title become "cover, the comment and the title".
    for (int i = 1; i < items.size(); ++i)
        list += (i == items.size() - 1 ? " and the " : ", the ") + items[i];
    return "The tags were written without the " + list + ": " + (items.size() == 1 ? "it is" : "they are") +
           " too big for " + container + ".";
}

void appendUtf16le (juce::MemoryOutputStream& out, const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = (juce::uint32) p.getAndAdvance();
        if (c >= 0x10000)
        {
            // U+1F600 leaves 0xf600 here: the top ten bits, 0x3d, give 0xd83d and the low ten,
            // 0x200, give 0xde00.
            c -= 0x10000;
            out.writeShort ((short) (0xd800 + (c >> 10)));
            out.writeShort ((short) (0xdc00 + (c & 0x3ff)));
        }
        else
        {
            out.writeShort ((short) c);
        }
    }
}

} // namespace tagio

} // namespace spoolbox
