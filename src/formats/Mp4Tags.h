#pragma once

#include "formats/SongTags.h"

#include <vector>

namespace spoolbox
{

// iTunes-style tags (moov/udta/meta/ilst) of MPEG-4 audio files.

// One box of a box list.
struct Mp4Box
{
    juce::uint32 type = 0; // the four characters, big-endian
    juce::int64 start = 0; // where the box (its header) starts
    juce::int64 size = 0;  // the whole box, header included
    int headerLength = 8;  // 8, or 16 with a 64-bit size

    juce::int64 contentStart() const { return start + headerLength; }
    juce::int64 end() const { return start + size; }
};

constexpr juce::uint32 mp4Type (const char (&name)[5])
{
    return (juce::uint32 (juce::uint8 (name[0])) << 24) | (juce::uint32 (juce::uint8 (name[1])) << 16) |
           (juce::uint32 (juce::uint8 (name[2])) << 8) | juce::uint32 (juce::uint8 (name[3]));
}

// The boxes one after the other from start to end of a stream; a size of 0 runs to the end.
std::vector<Mp4Box> listMp4Boxes (juce::InputStream& in, juce::int64 start, juce::int64 end);

// The boxes one after the other from start to end of a block in memory; a size of 0 ends the list.
std::vector<Mp4Box> listChildBoxes (const juce::MemoryBlock& data, juce::int64 start, juce::int64 end);

// Adds sizeChange to every chunk offset ("stco", "co64" in trak/mdia/minf/stbl) within the range;
// false when a table runs past its box or a 32-bit offset would leave its range.
bool shiftChunkOffsets (juce::MemoryBlock& moov, juce::int64 start, juce::int64 end, juce::int64 sizeChange);

// The complete "udta" box holding the tags. Its sizes are 32-bit: an item that would make it
// larger is left out and its name added to dropped, when that is given.
juce::MemoryBlock buildMp4Udta (const SongTags& tags, juce::StringArray* dropped = nullptr);

// Rebuilds the moov box with a new udta holding the tags and copies the rest of the file unchanged;
// chunk offsets move with the moov when the media data lies behind it. Empty tags leave the file as
// it is. Returns an empty text or one sentence for the user.
juce::String writeMp4Tags (const juce::File& file, const SongTags& tags);

// Reads the item list of an MPEG-4 file or stream.
SongTags readMp4Tags (const juce::File& file);
SongTags readMp4Tags (juce::InputStream& in);

} // namespace spoolbox
