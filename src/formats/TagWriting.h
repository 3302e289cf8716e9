#pragma once

#include "formats/SongTags.h"

#include <functional>
#include <unordered_map>

namespace spoolbox
{

// Written into every ID3, FLAC and MPEG-4 tag we make.
inline constexpr const char* tagEncoderText = "Spoolbox by Fernwhistle";

// "image/jpeg" or "image/png" when the bytes look like one, otherwise empty: only these are written.
juce::String coverMimeType (const juce::MemoryBlock& cover);

// Metadata values for the framework's WAV (RIFF INFO) and Ogg Vorbis writers. The album artist,
// the track total and the cover have no place there and are left out.
std::unordered_map<juce::String, juce::String> wavMetadata (const SongTags& tags);
std::unordered_map<juce::String, juce::String> oggMetadata (const SongTags& tags);

// Copies the file (read from position 0) with its new tag into the side file; false when anything failed.
using TagCopy = std::function<bool (juce::FileInputStream& file, juce::OutputStream& sideFile)>;

// The side file a tag rewrite goes through: Song.mp3 is rewritten through Song.spoolbox-tags.mp3.
juce::File tagSideFile (const juce::File& file);

// Runs the copy into the side file, syncs it and renames it over the file. Returns an empty text,
// or one sentence for the user; on every failure the side file is gone and the file unchanged.
juce::String rewriteWithTags (const juce::File& file, const TagCopy& copy);

namespace tagio
{
// What the side-file step says when it fails, for writers that word their messages their own way.
struct RewriteTexts
{
    juce::String sideFileNotOpened, notPlaced;
};

// rewriteWithTags on a stream the caller has already opened on the file (and positioned anywhere).
juce::String rewriteThrough (const juce::File& file, std::unique_ptr<juce::FileInputStream> in, const TagCopy& copy,
                             const RewriteTexts& texts);

// Copies exactly count bytes; false when the source ran short or a write failed.
bool copyBytes (juce::InputStream& in, juce::OutputStream& out, juce::int64 count);

// Reads exactly count bytes from the current position into block; false (and nothing allocated)
// when the stream does not hold that many.
bool readBytes (juce::InputStream& in, juce::int64 count, juce::MemoryBlock& block);

// The sentence a writer returns when it wrote the tags but had to leave items out because they
// exceed what the format can hold: "The tags were written without the cover: it is too big for a FLAC."
juce::String droppedItemsText (const juce::StringArray& items, const juce::String& container);

// The UTF-16 little-endian code units of a text (a character above U+FFFF as a surrogate pair).
void appendUtf16le (juce::MemoryOutputStream& out, const juce::String& text);

inline juce::uint32 bigEndian32 (const juce::uint8* p)
{
    return (juce::uint32 (p[0]) << 24) | (juce::uint32 (p[1]) << 16) | (juce::uint32 (p[2]) << 8) | p[3];
}
inline juce::uint64 bigEndian64 (const juce::uint8* p)
{
    return (juce::uint64 (bigEndian32 (p)) << 32) | bigEndian32 (p + 4);
}
inline juce::uint32 littleEndian32 (const juce::uint8* p)
{
    return (juce::uint32 (p[3]) << 24) | (juce::uint32 (p[2]) << 16) | (juce::uint32 (p[1]) << 8) | p[0];
}
inline juce::uint32 syncsafe32 (const juce::uint8* p)
{
    return (juce::uint32 (p[0] & 0x7f) << 21) | (juce::uint32 (p[1] & 0x7f) << 14) | (juce::uint32 (p[2] & 0x7f) << 7) |
           juce::uint32 (p[3] & 0x7f);
}
} // namespace tagio

} // namespace spoolbox
