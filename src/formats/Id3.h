#pragma once

#include "formats/SongTags.h"

namespace spoolbox
{

// ID3v2 tags of MP3 files.

// The complete ID3v2.3 tag (header, frames, 1024 bytes of padding) for the tags. The tag's size
// field holds 28 bits: an item that would make it reach 256 MiB is left out and its name ("cover")
// added to dropped, when that is given.
juce::MemoryBlock buildId3Tag (const SongTags& tags, juce::StringArray* dropped = nullptr);

// Puts a new ID3v2.3 tag at the start of the MP3, replacing an ID3v2 tag of any version that is
// there; everything behind it (the audio, an ID3v1 tag) is kept byte for byte. Empty tags leave
// the file as it is. Returns an empty text or one sentence for the user.
juce::String writeId3 (const juce::File& mp3, const SongTags& tags);

// Reads an ID3v2.3 or 2.4 tag at the start of the file or stream; empty tags for anything else.
SongTags readId3 (const juce::File& file);
SongTags readId3 (juce::InputStream& in);

// The text of an ID3 text field in encoding 0 (ISO-8859-1), 1 (UTF-16 with or without a byte order
// mark, little-endian without), 2 (UTF-16 big-endian) or 3 (UTF-8), up to its terminator, trimmed.
juce::String decodeId3Text (int encoding, const juce::uint8* data, size_t length);

// A copy in which every 0x00 that follows a 0xFF is left out.
juce::MemoryBlock removeUnsynchronisation (const juce::MemoryBlock& data);

} // namespace spoolbox
