/*
 * Reads and writes the song tags of MPEG-4 files, which sit as items in the nested boxes moov,
 * udta, meta and ilst. Reading walks down that path in the stream and loads only the items'
 * payloads. Writing loads the whole moov, swaps its udta for a newly built one, moves the chunk
 * offsets when audio lies behind it, and then has the file rewritten around the new moov. The
 * checks on the layout come before the rewrite, so a file that fails one is not changed.
 */
#include "Mp4Tags.h"

#include "TagReading.h"
#include "TagWriting.h"

namespace spoolbox
{

using namespace tagio;

namespace
{
constexpr juce::int64 maxBox32 = 0xffffffffLL; // what a 32-bit box size holds
constexpr juce::int64 maxPayload = 67108856;   // item payloads we read at all
constexpr size_t maxListedBoxes = 4096;        // boxes per list when reading

// These are constexpr because readMp4Tags uses such values as case labels.
constexpr juce::uint32 moovType = mp4Type ("moov"), mdatType = mp4Type ("mdat"), udtaType = mp4Type ("udta"),
                       metaType = mp4Type ("meta"), ilstType = mp4Type ("ilst"), dataType = mp4Type ("data");
// The item names that begin with the byte 0xA9, followed by three letters.
constexpr juce::uint32 a9Type (const char (&letters)[4])
{
    // The letters go through uint8 so that a negative char cannot spread its sign over the upper
    // bytes. "nam" gives 0xa96e616d.
    return 0xa9000000u | (juce::uint32 (juce::uint8 (letters[0])) << 16) |
           (juce::uint32 (juce::uint8 (letters[1])) << 8) | juce::uint32 (juce::uint8 (letters[2]));
}

constexpr juce::uint32 namType = a9Type ("nam"), artType = a9Type ("ART"), albType = a9Type ("alb"),
                       aartType = mp4Type ("aART"), dayType = a9Type ("day"), genType = a9Type ("gen"),
                       cmtType = a9Type ("cmt"), tooType = a9Type ("too"), trknType = mp4Type ("trkn"),
                       covrType = mp4Type ("covr");

// Lists the boxes that lie side by side in a range, without going into them. It stops at the first
// header that is cut short or does not fit and returns what came before. Each accepted box is at
// least as long as its header, so p always moves on and the loop ends.
std::vector<Mp4Box> listStreamBoxes (juce::InputStream& in, juce::int64 start, juce::int64 end, size_t maxBoxes)
{
    std::vector<Mp4Box> boxes;
    for (auto p = start; p + 8 <= end && boxes.size() < maxBoxes;)
    {
        juce::uint8 header[16];
        if (! in.setPosition (p) || in.read (header, 8) != 8)
            break;
        Mp4Box box { bigEndian32 (header + 4), p, (juce::int64) bigEndian32 (header), 8 };
        // A size of 1 says that the real size follows as 64 bits, which makes the header 16 bytes
        // long.
        if (box.size == 1)
        {
            if (in.read (header + 8, 8) != 8)
                break;
            const auto size64 = bigEndian64 (header + 8);
            // Compared as unsigned before the cast; a huge value would otherwise turn negative.
            if (size64 > (juce::uint64) (end - p))
                break;
            box.headerLength = 16;
            box.size = (juce::int64) size64;
        }
        else if (box.size == 0)
        {
            // A size of 0 means that the box runs to the end of the range.
            box.size = end - p;
        }
        if (box.size < box.headerLength || box.size > end - p)
            break;
        boxes.push_back (box);
        p += box.size;
    }
    return boxes;
}

// Adds d to the chunk offsets below the given range, changing moov in place. False can come after
// some entries were already moved, so the caller must then throw the block away.
bool shiftOffsets (juce::MemoryBlock& moov, juce::int64 start, juce::int64 end, juce::int64 d, int depth)
{
    // Nested boxes come from the file, so the depth is limited to keep a crafted or damaged one
    // from exhausting the stack.
    if (depth > 32)
        return false;
    auto* b = static_cast<juce::uint8*> (moov.getData());
    for (const auto& box : listChildBoxes (moov, start, end))
    {
        if (box.type == mp4Type ("stco") || box.type == mp4Type ("co64"))
        {
            const int entrySize = box.type == mp4Type ("stco") ? 4 : 8;
            // The content starts with 4 bytes of version and flags and 4 bytes of count; the table
            // follows.
            const auto content = box.contentStart();
            if (content + 8 > box.end())
                return false;
            const juce::int64 count = bigEndian32 (b + content + 4);
            const auto table = content + 8;
            // The count comes from the file and is held against the room in the box before an
            // entry is touched: 24 bytes of table hold 6 entries of stco or 3 of co64.
            if (count > (box.end() - table) / entrySize)
                return false;
            for (juce::int64 i = 0; i < count; ++i)
            {
                auto* entry = b + table + i * entrySize;
                if (entrySize == 4)
                {
                    // Computed in 64 bits, so an offset that no longer fits its 32-bit entry is
                    // noticed instead of wrapping round.
                    const auto moved = (juce::int64) bigEndian32 (entry) + d;
                    if (moved < 0 || moved > maxBox32)
                        return false;
                    for (int k = 0; k < 4; ++k)
                        entry[k] = (juce::uint8) (moved >> (24 - 8 * k));
                }
                else
                {
                    // A negative d wraps as unsigned, and the sum wraps back, so the addition also
                    // moves offsets down.
                    const auto moved = bigEndian64 (entry) + (juce::uint64) d;
                    for (int k = 0; k < 8; ++k)
                        entry[k] = (juce::uint8) (moved >> (56 - 8 * k));
                }
            }
        }
        else if (box.type == mp4Type ("trak") || box.type == mp4Type ("mdia") || box.type == mp4Type ("minf") ||
                 box.type == mp4Type ("stbl"))
        {
            // Only the boxes on the way from a track to its chunk table are entered; the rest of
            // moov is passed over.
            if (! shiftOffsets (moov, box.contentStart(), box.end(), d, depth + 1))
                return false;
        }
    }
    return true;
}

// Writes the low 32 bits of size, so callers keep it within maxBox32 or pass 1 and append the
// 64-bit size themselves.
void appendBoxHeader (juce::MemoryOutputStream& out, juce::int64 size, juce::uint32 type)
{
    out.writeIntBigEndian ((int) (juce::uint32) size);
    out.writeIntBigEndian ((int) type);
}
} // namespace

std::vector<Mp4Box> listMp4Boxes (juce::InputStream& in, juce::int64 start, juce::int64 end)
{
    // No limit on the number of boxes here: writeMp4Tags has to see each top-level box to find
    // moov and to know whether mdat follows.
    return listStreamBoxes (in, start, end, std::numeric_limits<size_t>::max());
}

// The counterpart of listStreamBoxes for a block in memory; positions count from the start of the
// block. A size of 0 is not taken as "to the end" here but ends the list, as does a 64-bit size
// without room for it.
std::vector<Mp4Box> listChildBoxes (const juce::MemoryBlock& data, juce::int64 start, juce::int64 end)
{
    std::vector<Mp4Box> boxes;
    const auto* b = static_cast<const juce::uint8*> (data.getData());
    end = juce::jmin (end, (juce::int64) data.getSize());
    for (auto p = start; p >= 0 && p + 8 <= end;)
    {
        Mp4Box box { bigEndian32 (b + p + 4), p, (juce::int64) bigEndian32 (b + p), 8 };
        if (box.size == 1 && p + 16 <= end)
        {
            const auto size64 = bigEndian64 (b + p + 8);
            if (size64 > (juce::uint64) (end - p))
                break;
            box.headerLength = 16;
            box.size = (juce::int64) size64;
        }
        if (box.size < box.headerLength || box.size > end - p)
            break;
        boxes.push_back (box);
        p += box.size;
    }
    return boxes;
}

bool shiftChunkOffsets (juce::MemoryBlock& moov, juce::int64 start, juce::int64 end, juce::int64 sizeChange)
{
    return shiftOffsets (moov, start, end, sizeChange, 0);
}

juce::MemoryBlock buildMp4Udta (const SongTags& tags, juce::StringArray* dropped)
{
    // 61 bytes in all. add counts them in, so that the finished udta, and with it meta and ilst,
    // fits a 32-bit size.
    constexpr juce::int64 fixed = 8 + 8 + 4 + 33 + 8; // udta, meta with version and hdlr, ilst
    juce::MemoryOutputStream items;
    // Each item is a box holding one data box: 8 bytes of item header, 8 of data header, 4 of type
    // and 4 of locale make the 24. A title of "Abc" gives a data box of 19 bytes in an item of 27.
    // An item that would break the size limit is left out and named in dropped.
    const auto add = [&] (juce::uint32 name, const char* item, int type, const void* payload, size_t length)
    {
        if (fixed + (juce::int64) items.getDataSize() + 24 + (juce::int64) length > maxBox32)
        {
            if (dropped != nullptr)
                dropped->add (item);
            return;
        }
        appendBoxHeader (items, 24 + (juce::int64) length, name);
        appendBoxHeader (items, 16 + (juce::int64) length, dataType);
        items.writeIntBigEndian (type);
        items.writeIntBigEndian (0); // locale
        items.write (payload, length);
    };
    const auto addText = [&] (juce::uint32 name, const char* item, const juce::String& text)
    {
        // An empty field writes no item. Type 1 marks UTF-8 text, and the length does not count
        // the terminating zero.
        if (text.isNotEmpty())
            add (name, item, 1, text.toRawUTF8(), text.getNumBytesAsUTF8());
    };

    addText (namType, "title", tags.title);
    addText (artType, "artist", tags.artist);
    addText (albType, "album", tags.album);
    addText (aartType, "album artist", tags.albumArtist);
    addText (dayType, "year", tags.year);
    addText (genType, "genre", tags.genre);
    addText (cmtType, "comment", tags.comment);
    addText (tooType, "encoder", tagEncoderText);
    if (tags.trackNumber > 0)
    {
        // Number and total are big-endian 16-bit values after two zero bytes: track 300 of 12
        // gives 0, 0, 1, 44, 0, 12, 0, 0.
        const juce::uint8 track[8] = { 0,
                                       0,
                                       (juce::uint8) (tags.trackNumber >> 8),
                                       (juce::uint8) tags.trackNumber,
                                       (juce::uint8) (tags.trackTotal >> 8),
                                       (juce::uint8) tags.trackTotal,
                                       0,
                                       0 };
        add (trknType, "track number", 0, track, sizeof (track));
    }
    const auto mime = coverMimeType (tags.cover);
    // The type follows the picture's own bytes: 14 for PNG, otherwise 13. A cover that
    // coverMimeType does not recognise is not written.
    if (mime.isNotEmpty())
        add (covrType, "cover", mime == "image/png" ? 14 : 13, tags.cover.getData(), tags.cover.getSize());

    // The sizes are worked out from the inside, since each header is written before its content.
    // With 100 bytes of items, ilst has 108, meta 153 and udta 161.
    const auto ilstSize = 8 + (juce::int64) items.getDataSize();
    juce::MemoryOutputStream udta;
    const auto metaSize = 8 + 4 + 33 + ilstSize;
    appendBoxHeader (udta, 8 + metaSize, udtaType);
    appendBoxHeader (udta, metaSize, metaType);
    udta.writeIntBigEndian (0); // version and flags
    // A whole hdlr box including its size. Its 33 bytes are also counted in fixed and metaSize, so
    // the three must change together.
    const juce::uint8 hdlr[33] = { 0,   0,   0,   33,  'h', 'd', 'l', 'r', 0, 0, 0, 0, 0, 0, 0, 0, 'm',
                                   'd', 'i', 'r', 'a', 'p', 'p', 'l', 0,   0, 0, 0, 0, 0, 0, 0, 0 };
    udta.write (hdlr, sizeof (hdlr));
    appendBoxHeader (udta, ilstSize, ilstType);
    udta << items.getMemoryBlock();
    return udta.getMemoryBlock();
}

juce::String writeMp4Tags (const juce::File& file, const SongTags& tags)
{
    // Nothing to write counts as success, and the file keeps the tags it has.
    if (tags.isEmpty())
        return {};

    const juce::String notOpened = "The tags could not be written: the file could not be opened.";
    auto in = std::make_unique<juce::FileInputStream> (file);
    if (! in->openedOk())
        return notOpened;

    const auto boxes = listMp4Boxes (*in, 0, in->getTotalLength());
    const auto moov = std::find_if (boxes.begin(), boxes.end(), [] (const Mp4Box& b) { return b.type == moovType; });
    if (moov == boxes.end())
        return "The tags could not be written: the .m4a has no moov box.";
    const bool mediaFollows = std::any_of (moov + 1, boxes.end(), [] (const Mp4Box& b) { return b.type == mdatType; });

    juce::MemoryBlock old;
    // The block includes moov's own header, so positions in it count from the start of moov.
    if (! in->setPosition (moov->start) || ! readBytes (*in, moov->size, old))
        return "The tags could not be written: the file could not be read.";

    const auto children = listChildBoxes (old, moov->headerLength, moov->size);
    juce::int64 filled = 0;
    for (const auto& child : children)
        filled += child.size;
    // The children must fill moov exactly: 992 bytes for a moov of 1000 with a header of 8.
    // Otherwise the list stopped early, and rebuilding moov from it would lose whatever lies
    // behind that point.
    if (filled != moov->size - moov->headerLength)
        return "The tags could not be written: the .m4a is laid out in a way Spoolbox does not know (it is left as it "
               "was).";

    juce::MemoryOutputStream content;
    for (const auto& child : children)
        if (child.type != udtaType)
            content.write (static_cast<const char*> (old.getData()) + child.start, (size_t) child.size);
    juce::StringArray dropped;
    // The new udta goes behind the other children, which keep their order and bytes.
    content << buildMp4Udta (tags, &dropped);

    // A moov too big for a 32-bit size keeps a 64-bit one.
    const auto contentSize = (juce::int64) content.getDataSize();
    const int headerLength = contentSize + 8 > maxBox32 ? 16 : 8;
    juce::MemoryOutputStream box;
    box.preallocate ((size_t) (contentSize + headerLength));
    if (headerLength == 8)
    {
        appendBoxHeader (box, contentSize + 8, moovType);
    }
    else
    {
        appendBoxHeader (box, 1, moovType);
        box.writeInt64BigEndian (contentSize + 16);
    }
    box << content.getMemoryBlock();
    auto newMoov = box.getMemoryBlock();

    // If a udta of 200 bytes in a moov of 1000 gives way to one of 350, moov grows to 1150 and the
    // change is 150; a chunk at 5000 behind it is then listed at 5150. Without an mdat behind moov
    // the offsets stay as they are.
    const auto sizeChange = (juce::int64) newMoov.getSize() - moov->size;
    if (mediaFollows && ! shiftChunkOffsets (newMoov, headerLength, (juce::int64) newMoov.getSize(), sizeChange))
        return "The tags could not be written: the .m4a's chunk table could not be moved.";

    const auto oldStart = moov->start, oldEnd = moov->end();
    // Copies what lies before the old moov, then the new one, then what lies behind. It reads from
    // its source parameter because in has been handed to rewriteThrough by the time it runs.
    const auto copy = [&] (juce::FileInputStream& source, juce::OutputStream& out)
    {
        return source.setPosition (0) && copyBytes (source, out, oldStart) &&
               out.write (newMoov.getData(), newMoov.getSize()) && source.setPosition (oldEnd) &&
               copyBytes (source, out, source.getTotalLength() - oldEnd);
    };
    const auto result =
        rewriteThrough (file, std::move (in), copy,
                        { notOpened, "The tags could not be put in place - is the file open in another program?" });
    // A failed rewrite takes precedence; dropped items are reported only when the new file is in
    // place.
    return result.isNotEmpty() ? result : droppedItemsText (dropped, "an MPEG-4 tag");
}

SongTags readMp4Tags (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    return readMp4Tags (in);
}

SongTags readMp4Tags (juce::InputStream& in)
{
    // A missing box on the way down ends the search with empty tags, not with an error.
    SongTags tags;
    const auto first = [] (const std::vector<Mp4Box>& boxes, juce::uint32 type) -> const Mp4Box*
    {
        for (const auto& box : boxes)
            if (box.type == type)
                return &box;
        return nullptr;
    };
    const auto list = [&in] (juce::int64 start, juce::int64 end)
    { return listStreamBoxes (in, start, end, maxListedBoxes); };

    const auto top = list (0, in.getTotalLength());
    const auto* moov = first (top, moovType);
    if (moov == nullptr)
        return tags;
    const auto moovChildren = list (moov->contentStart(), moov->end());
    const auto* udta = first (moovChildren, udtaType);
    if (udta == nullptr)
        return tags;
    const auto udtaChildren = list (udta->contentStart(), udta->end());
    const auto* meta = first (udtaChildren, metaType);
    if (meta == nullptr)
        return tags;
    // meta has 4 bytes of version and flags before its children. Read as a box header, their zeros
    // would mean a size of 0, a single box up to the end, and ilst would not be found.
    const auto metaChildren = list (meta->contentStart() + 4, meta->end());
    const auto* ilst = first (metaChildren, ilstType);
    if (ilst == nullptr)
        return tags;

    // When a text item occurs twice the later one wins, while the first accepted cover stays. An
    // item without a readable data box is skipped and the others are still read.
    for (const auto& item : list (ilst->contentStart(), ilst->end()))
    {
        const auto itemChildren = list (item.contentStart(), item.end());
        const auto* data = first (itemChildren, dataType);
        if (data == nullptr)
            continue;
        // What remains after the header, the 4 bytes of type and the 4 of locale: a data box of 19
        // bytes holds 3. The limits are tested before readBytes, so a wrong size cannot ask for a
        // huge block.
        const auto payloadLength = data->size - data->headerLength - 8;
        juce::MemoryBlock block;
        if (payloadLength < 0 || payloadLength > maxPayload || ! in.setPosition (data->contentStart()) ||
            ! readBytes (in, 8 + payloadLength, block))
            continue;
        const auto* b = static_cast<const juce::uint8*> (block.getData());
        // The type is in the low 24 bits; the top byte is masked off.
        const auto type = bigEndian32 (b) & 0xffffff;
        const auto* payload = b + 8;
        // Other types leave the text empty; the track number and the cover are taken from the raw
        // payload instead.
        const auto text = type == 1 ? decodeUtf8 (payload, (size_t) payloadLength).trim() : juce::String();

        switch (item.type)
        {
        case namType:
            tags.title = text;
            break;
        case artType:
            tags.artist = text;
            break;
        case albType:
            tags.album = text;
            break;
        case aartType:
            tags.albumArtist = text;
            break;
        case genType:
            tags.genre = text;
            break;
        case cmtType:
            tags.comment = text;
            break;
        case dayType:
            // The item may hold a full date; "2021-05-03" becomes "2021".
            tags.year = text.substring (0, 4);
            break;
        case trknType:
            // Needs 6 bytes, up to the end of the total; the two closing zeros may be absent.
            if (payloadLength > 5)
            {
                tags.trackNumber = (payload[2] << 8) | payload[3];
                tags.trackTotal = (payload[4] << 8) | payload[5];
            }
            break;
        case covrType:
            if ((type == 13 || type == 14) && tags.cover.isEmpty())
            {
                juce::MemoryBlock picture (payload, (size_t) payloadLength);
                // The stated type alone is not enough: the bytes must also be a picture that
                // coverMimeType recognises, or a later cover item gets its turn.
                if (coverMimeType (picture).isNotEmpty())
                    tags.cover = std::move (picture);
            }
            break;
        default:
            break;
        }
    }
    return tags;
}

} // namespace spoolbox
