/*
 * Writes ZIP archives and checks existing ones before they are opened. The writer puts each
 * entry's header and data on the stream in turn and remembers the entry, and finish turns that
 * list into the central directory. A stored entry gets a provisional header, since its checksum is
 * known only after its data has passed, and is patched on closing; a deflated entry is packed in
 * memory first, so its header is final at once. A failed write or a step out of order sets a
 * lasting flag in the add functions, after which no further entry and no finish succeeds.
 */
#include "formats/ProjectArchive.h"

#include <zlib.h>

namespace spoolbox
{

namespace
{
constexpr juce::uint64 largest32 = 0xffffffffu;
constexpr juce::uint16 utf8NameFlag = 1u << 11;
constexpr juce::uint16 methodStored = 0;
constexpr juce::uint16 methodDeflated = 8;
// Made by Unix, format 2.0: the external attributes then carry the file mode.
constexpr juce::uint16 madeBy = (3u << 8) | 20u;
constexpr juce::uint32 regularFileMode = 0100644u;

juce::uint16 dosTime (juce::Time t)
{
    // Seconds are kept in units of two to fit five bits: 13:45:31 gives 26624 + 1440 + 15 = 28079,
    // which reads back as 13:45:30.
    return (juce::uint16) ((t.getHours() << 11) | (t.getMinutes() << 5) | (t.getSeconds() / 2));
}

juce::uint16 dosDate (juce::Time t)
{
    // The year has seven bits counted from 1980, hence the range up to 2107. getMonth counts from
    // 0 but the format from 1, so 5 March 2024 gives 22528 + 96 + 5 = 22629.
    const int year = juce::jlimit (1980, 2107, t.getYear());
    return (juce::uint16) (((year - 1980) << 9) | ((t.getMonth() + 1) << 5) | t.getDayOfMonth());
}

size_t nameBytes (const juce::String& name)
{
    return name.getNumBytesAsUTF8();
}
} // namespace

juce::uint32 zipChecksum (juce::uint32 crc, const void* data, size_t size)
{
    auto* p = static_cast<const Bytef*> (data);
    while (size > 0)
    {
        // zlib takes a 32-bit length, so larger blocks go in runs of at most 1 GiB. The result of
        // one run seeds the next, and callers chain blocks in the same way, starting from 0.
        const auto run = (uInt) std::min<size_t> (size, 1u << 30);
        crc = (juce::uint32)::crc32 (crc, p, run);
        p += run;
        size -= run;
    }
    return crc;
}

// Two dots are refused wherever they stand, so a harmless "a..b" is turned down as well.
bool isSafeEntryName (const juce::String& name)
{
    if (name.isEmpty() || name.startsWithChar ('/') || name.contains ("..") || name.containsChar ('\\') ||
        name.containsChar (':'))
        return false;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}

bool hasCompactDirectory (const juce::File& file)
{
    constexpr juce::int64 searchSpan = 1048576;
    constexpr juce::int64 largestDirectory = 16 * 1024 * 1024;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    const juce::int64 total = in.getTotalLength();
    if (total <= largestDirectory)
        return true; // whatever the reader picks, it reads at most the file
    // The extra 22 bytes cover the last step of the walk, which may end below lowest: 47663 steps
    // of 22 go back 1048586 bytes, 10 more than the span.
    const juce::int64 tailStart = std::max<juce::int64> (0, total - searchSpan - 22);
    juce::MemoryBlock tail;
    if (! in.setPosition (tailStart) ||
        in.readIntoMemoryBlock (tail, (ssize_t) (total - tailStart)) != (size_t) (total - tailStart))
        return false;
    const auto* bytes = static_cast<const unsigned char*> (tail.getData());
    const auto byteAt = [&] (juce::int64 pos) { return bytes[pos - tailStart]; };
    const auto le32 = [&] (juce::int64 pos)
    {
        return (juce::uint32) byteAt (pos) | ((juce::uint32) byteAt (pos + 1) << 8) |
               ((juce::uint32) byteAt (pos + 2) << 16) | ((juce::uint32) byteAt (pos + 3) << 24);
    };

    // The same walk as the reader's: back from the end in steps of 22 bytes, each step looking at
    // its 22 bytes and the first 4 of the step after it.
    juce::int64 pos = total;
    const juce::int64 lowest = std::max<juce::int64> (0, pos - searchSpan);
    while (pos > lowest)
    {
        pos -= 22; // never below 0 here: the file is larger than the span searched
        // The limit matters only in the first step, where the four bytes of a signature could
        // otherwise be read past the end of the file.
        const juce::int64 windowEnd = std::min (total, pos + 26);
        for (juce::int64 i = pos; i < pos + 22; ++i)
        {
            if (i + 4 > windowEnd || le32 (i) != 0x06054b50u)
                continue;
            // A signature this close to the end has no room for a whole end record, so its offset
            // field cannot be read.
            if (i + 22 > total)
                return false;
            // The reader may step 4 bytes back from the recorded start of the directory.
            const juce::int64 directory = std::max<juce::int64> (0, (juce::int64) le32 (i + 16) - 4);
            // The first record met decides. In a 100 MiB file, a directory recorded at 90 MiB
            // passes, while one at 80 MiB would mean reading over 20 MiB and is refused.
            return directory < total && total - directory <= largestDirectory;
        }
    }
    return false;
}

// Offsets are counted from the stream's position at this moment, so the archive need not begin at
// the stream's first byte.
ProjectZipWriter::ProjectZipWriter (juce::OutputStream& target) : out (target), start (target.getPosition()) {}

bool ProjectZipWriter::writeLocalHeader (const Entry& e)
{
    bool ok = out.writeInt ((int) 0x04034b50);
    ok = ok && out.writeShort ((short) (e.method == methodDeflated ? 20 : 10));
    ok = ok && out.writeShort ((short) e.flags);
    ok = ok && out.writeShort ((short) e.method);
    ok = ok && out.writeShort ((short) e.time);
    ok = ok && out.writeShort ((short) e.date);
    ok = ok && out.writeInt ((int) e.crc);
    ok = ok && out.writeInt ((int) (juce::uint32) e.compressedSize);
    ok = ok && out.writeInt ((int) (juce::uint32) e.size);
    ok = ok && out.writeShort ((short) nameBytes (e.name));
    ok = ok && out.writeShort (0);
    ok = ok && out.write (e.name.toRawUTF8(), nameBytes (e.name));
    return ok;
}

bool ProjectZipWriter::patchLocalHeader (const Entry& e)
{
    const juce::int64 end = out.getPosition();
    // The checksum lies 14 bytes into the header, after the signature and five 16-bit fields, and
    // the two sizes follow it. Changing the order in writeLocalHeader breaks this offset. The
    // position must return to the end, or the next entry would overwrite data.
    bool ok = out.setPosition (start + (juce::int64) e.headerOffset + 14);
    ok = ok && out.writeInt ((int) e.crc);
    ok = ok && out.writeInt ((int) (juce::uint32) e.compressedSize);
    ok = ok && out.writeInt ((int) (juce::uint32) e.size);
    ok = ok && out.setPosition (end);
    return ok;
}

bool ProjectZipWriter::addStoredFile (const juce::String& name, const juce::File& source, juce::Time modified)
{
    juce::FileInputStream in (source);
    // The size is fixed here. If the file grows during the copy, writeStored refuses the surplus;
    // if it shrinks, endStored finds bytes lacking.
    if (! in.openedOk() || ! beginStored (name, (juce::uint64) source.getSize(), modified))
        return fail();

    juce::HeapBlock<char> buffer (1 << 16);
    for (;;)
    {
        const int n = in.read (buffer.get(), 1 << 16);
        if (n < 0)
            return fail();
        if (n == 0)
            break;
        if (! writeStored (buffer.get(), (size_t) n))
            return false;
    }
    // A read of 0 bytes ends the loop, and the stream's status tells a read error from the true
    // end.
    if (in.getStatus().failed())
        return fail();
    return endStored();
}

bool ProjectZipWriter::beginStored (const juce::String& name, juce::uint64 size, juce::Time modified)
{
    // The end record counts entries in 16 bits, so 65535 is the most that fit. Beginning a second
    // entry while one is open also fails the whole archive.
    if (failed || isOpen || entries.size() >= 0xffff || nameBytes (name) > 0xffff || size > largest32)
        return fail();

    open = {};
    open.name = name;
    open.method = methodStored;
    open.flags = utf8NameFlag;
    open.time = dosTime (modified);
    open.date = dosDate (modified);
    open.size = open.compressedSize = size;
    open.headerOffset = (juce::uint64) (out.getPosition() - start);
    if (open.headerOffset > largest32 || ! writeLocalHeader (open))
        return fail();
    // From here compressedSize holds the promised size and size the bytes received. With 10
    // promised, blocks of 6 and 4 pass, one more byte fails in writeStored, and stopping after 6
    // fails in endStored.
    open.size = 0; // counts what arrives from here
    isOpen = true;
    return true;
}

bool ProjectZipWriter::writeStored (const void* data, size_t bytes)
{
    if (failed || ! isOpen || open.size + bytes > open.compressedSize)
        return fail();
    open.crc = zipChecksum (open.crc, data, bytes);
    open.size += bytes;
    return out.write (data, bytes) || fail();
}

bool ProjectZipWriter::endStored()
{
    if (failed || ! isOpen || open.size != open.compressedSize)
        return fail();
    isOpen = false;
    if (! patchLocalHeader (open))
        return fail();
    // Only a patched entry joins the list, so the directory repeats the same checksum and sizes as
    // the local header.
    entries.push_back (open);
    return true;
}

bool ProjectZipWriter::addDeflated (const juce::String& name, const juce::MemoryBlock& data, int level,
                                    juce::Time modified)
{
    if (failed || isOpen || entries.size() >= 0xffff || nameBytes (name) > 0xffff || data.getSize() > largest32)
        return fail();

    juce::MemoryOutputStream packed;
    {
        // A ZIP entry holds bare deflate data, so the zlib header and trailer are left out.
        juce::GZIPCompressorOutputStream deflater (packed, juce::jlimit (1, 9, level),
                                                   juce::GZIPCompressorOutputStream::windowBitsRaw);
        if (! deflater.write (data.getData(), data.getSize()))
            return fail();
        // Flushing ends the deflate stream; the packed size is complete only after this.
        deflater.flush();
    }

    Entry e;
    e.name = name;
    e.method = methodDeflated;
    // Bit 1 marks the strongest compression, as other archivers note level 8 and 9.
    e.flags = (juce::uint16) (utf8NameFlag | (level >= 8 ? 2u : 0u));
    e.time = dosTime (modified);
    e.date = dosDate (modified);
    e.crc = zipChecksum (0, data.getData(), data.getSize());
    e.size = data.getSize();
    e.compressedSize = packed.getDataSize();
    e.headerOffset = (juce::uint64) (out.getPosition() - start);
    // Incompressible data can grow when deflated, so the packed size needs its own check against
    // the 32-bit limit.
    if (e.headerOffset > largest32 || e.compressedSize > largest32 || ! writeLocalHeader (e) ||
        ! out.write (packed.getData(), packed.getDataSize()))
        return fail();
    entries.push_back (e);
    return true;
}

// Without entries this writes just the 22-byte end record. An entry still open makes it return
// false before anything is written.
bool ProjectZipWriter::finish()
{
    if (failed || isOpen)
        return false;

    const auto directoryStart = (juce::uint64) (out.getPosition() - start);
    // Once ok is false, the chained conditions skip all later writes.
    bool ok = directoryStart <= largest32;
    for (const auto& e : entries)
    {
        ok = ok && out.writeInt ((int) 0x02014b50);
        ok = ok && out.writeShort ((short) madeBy);
        ok = ok && out.writeShort ((short) (e.method == methodDeflated ? 20 : 10));
        ok = ok && out.writeShort ((short) e.flags);
        ok = ok && out.writeShort ((short) e.method);
        ok = ok && out.writeShort ((short) e.time);
        ok = ok && out.writeShort ((short) e.date);
        ok = ok && out.writeInt ((int) e.crc);
        ok = ok && out.writeInt ((int) (juce::uint32) e.compressedSize);
        ok = ok && out.writeInt ((int) (juce::uint32) e.size);
        ok = ok && out.writeShort ((short) nameBytes (e.name));
        ok = ok && out.writeShort (0); // extra field
        ok = ok && out.writeShort (0); // comment
        ok = ok && out.writeShort (0); // disk
        ok = ok && out.writeShort (0); // internal attributes
        // The Unix file mode belongs in the upper 16 bits of the external attributes.
        ok = ok && out.writeInt ((int) (regularFileMode << 16));
        ok = ok && out.writeInt ((int) (juce::uint32) e.headerOffset);
        ok = ok && out.write (e.name.toRawUTF8(), nameBytes (e.name));
    }
    const auto directoryEnd = (juce::uint64) (out.getPosition() - start);
    ok = ok && directoryEnd <= largest32;

    ok = ok && out.writeInt ((int) 0x06054b50);
    ok = ok && out.writeShort (0);
    ok = ok && out.writeShort (0);
    // The first count is for this disk and the second for the whole archive; they agree because
    // the archive is a single disk.
    ok = ok && out.writeShort ((short) entries.size());
    ok = ok && out.writeShort ((short) entries.size());
    ok = ok && out.writeInt ((int) (juce::uint32) (directoryEnd - directoryStart));
    ok = ok && out.writeInt ((int) (juce::uint32) directoryStart);
    ok = ok && out.writeShort (0);
    failed = ! ok;
    return ok;
}

} // namespace spoolbox
