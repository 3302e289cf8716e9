#pragma once

#include <juce_core/juce_core.h>
#include <vector>

namespace spoolbox
{

// Writes a ZIP archive front to back onto a seekable output stream. Entries are streamed: a stored
// entry is copied from its file in blocks and never held in memory whole. Every size and offset is
// checked against the 32-bit fields of the format, and every write is checked, so a result of true
// means the archive is complete on the stream.
class ProjectZipWriter
{
public:
    explicit ProjectZipWriter (juce::OutputStream& target);

    // Copies a file into a stored (uncompressed) entry.
    bool addStoredFile (const juce::String& name, const juce::File& source, juce::Time modified);

    // A stored entry of a known size written straight from the caller's buffers: beginStored,
    // then exactly size bytes through writeStored, then endStored, which fails on any other count.
    bool beginStored (const juce::String& name, juce::uint64 size, juce::Time modified);
    bool writeStored (const void* data, size_t bytes);
    bool endStored();

    // Adds bytes as an entry deflated at the given level (1 to 9).
    bool addDeflated (const juce::String& name, const juce::MemoryBlock& data, int level, juce::Time modified);

    // Writes the central directory and its end record.
    bool finish();

private:
    struct Entry
    {
        juce::String name;
        juce::uint32 crc = 0;
        juce::uint64 compressedSize = 0;
        juce::uint64 size = 0;
        juce::uint64 headerOffset = 0;
        juce::uint16 method = 0;
        juce::uint16 flags = 0;
        juce::uint16 time = 0;
        juce::uint16 date = 0;
    };

    bool fail()
    {
        failed = true;
        return false;
    }
    bool writeLocalHeader (const Entry& e);
    bool patchLocalHeader (const Entry& e);

    juce::OutputStream& out;
    juce::int64 start;
    std::vector<Entry> entries;
    Entry open;          // the stored entry being written
    bool isOpen = false; // between beginStored and endStored
    bool failed = false;
};

// Whether a ZIP entry name stays inside the archive's folder: not empty, not absolute, no drive or
// colon, no backslash, no ".." anywhere and no control characters.
bool isSafeEntryName (const juce::String& name);

// Whether the framework's ZIP reader can open this file without reading more than a small central
// directory into memory. The reader looks for the directory's end record in the last megabyte and,
// when it finds none or the record points far back, reads everything from there to the end of the
// file at once: for a large file that is not an archive, the whole file.
bool hasCompactDirectory (const juce::File& file);

// The standard ZIP checksum.
juce::uint32 zipChecksum (juce::uint32 crc, const void* data, size_t size);

} // namespace spoolbox
