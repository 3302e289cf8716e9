/*
 * Assembles a zip archive byte by byte in memory, so that its headers can say things that are
 * untrue. A first pass writes each entry's local header and data and notes its checksum, sizes and
 * offset. A second pass repeats those notes in the central directory, and the end record then
 * gives the directory's place and length. Names are written unchecked, whatever they hold.
 */
#include "ProjectTestSupport.h"

#include <zlib.h>

namespace spoolbox::testing
{

juce::MemoryBlock makeZip (const std::vector<ZipItem>& items)
{
    struct Written
    {
        juce::uint32 crc, packedSize, size, offset;
    };
    juce::MemoryOutputStream out;
    std::vector<Written> written;

    for (const auto& item : items)
    {
        juce::MemoryBlock packed;
        if (item.deflate)
        {
            // The inner scope destroys the compressor, which writes out its last bytes, before the
            // flush and before the packed size is read. Raw deflate is used because zip keeps its
            // own checksum and sizes.
            juce::MemoryOutputStream packedOut (packed, false);
            {
                juce::GZIPCompressorOutputStream z (packedOut, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
                z.write (item.data.getData(), item.data.getSize());
            }
            packedOut.flush();
        }
        else
        {
            packed = item.data;
        }
        Written w;
        w.crc = (juce::uint32) crc32 (0, static_cast<const Bytef*> (item.data.getData()), (uInt) item.data.getSize());
        w.packedSize = (juce::uint32) packed.getSize();
        // Only the unpacked size can be false; the checksum and packed size stay true to the data.
        w.size = (juce::uint32) (item.claimedSize >= 0 ? item.claimedSize : (juce::int64) item.data.getSize());
        w.offset = (juce::uint32) out.getPosition();
        written.push_back (w);

        out.writeInt (0x04034b50);
        out.writeShort (20);
        out.writeShort (0x0800);
        out.writeShort (item.deflate ? 8 : 0);
        out.writeShort (0);
        out.writeShort (0x21);
        out.writeInt ((int) w.crc);
        out.writeInt ((int) w.packedSize);
        out.writeInt ((int) w.size);
        out.writeShort ((short) item.name.getNumBytesAsUTF8());
        out.writeShort (0);
        out.write (item.name.toRawUTF8(), item.name.getNumBytesAsUTF8());
        out.write (packed.getData(), packed.getSize());
    }

    const auto directory = (juce::uint32) out.getPosition();
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        // Relies on both lists having the same order, one record for each item.
        const auto& w = written[i];
        out.writeInt (0x02014b50);
        out.writeShort (0x0314);
        out.writeShort (20);
        out.writeShort (0x0800);
        out.writeShort (item.deflate ? 8 : 0);
        out.writeShort (0);
        out.writeShort (0x21);
        out.writeInt ((int) w.crc);
        out.writeInt ((int) w.packedSize);
        out.writeInt ((int) w.size);
        out.writeShort ((short) item.name.getNumBytesAsUTF8());
        out.writeShort (0);
        out.writeShort (0);
        out.writeShort (0);
        out.writeShort (0);
        // The upper half of this field holds the Unix file mode, which alone makes an entry a
        // link.
        out.writeInt ((int) ((item.symlink ? 0120777u : 0100644u) << 16));
        out.writeInt ((int) w.offset);
        out.write (item.name.toRawUTF8(), item.name.getNumBytesAsUTF8());
    }
    const auto directoryEnd = (juce::uint32) out.getPosition();
    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort ((short) items.size());
    out.writeShort ((short) items.size());
    out.writeInt ((int) (directoryEnd - directory));
    out.writeInt ((int) directory);
    out.writeShort (0);
    return out.getMemoryBlock();
}

} // namespace spoolbox::testing
