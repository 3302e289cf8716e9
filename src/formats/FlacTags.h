#pragma once

#include "formats/SongTags.h"

#include <vector>

namespace spoolbox
{

// One metadata block of a FLAC file.
struct FlacBlock
{
    int type = 0;                 // 0 STREAMINFO, 1 PADDING, 4 VORBIS_COMMENT, 6 PICTURE, ...
    juce::int64 contentStart = 0; // where the block's content starts in the file
    juce::int64 length = 0;       // its content length (24 bits)
};

// The metadata blocks of a FLAC stream and, in audioStart, where its audio frames begin; an empty
// list when the stream is not a well-formed FLAC (no "fLaC", a block running past the end, or no
// last block within 4096 blocks).
std::vector<FlacBlock> listFlacBlocks (juce::InputStream& in, juce::int64& audioStart);

// Replaces the FLAC's Vorbis comments and pictures with one VORBIS_COMMENT and at most one PICTURE
// block; padding is dropped and the audio frames are kept byte for byte. A comment or a cover that
// would make its block reach 16 MiB (more than the 24-bit length holds) is left out and named in
// the returned text. Empty tags leave the file as it is.
juce::String writeFlacTags (const juce::File& flac, const SongTags& tags);

// Reads the Vorbis comments (the first of each name wins) and the cover of a FLAC file or stream.
SongTags readFlacTags (const juce::File& file);
SongTags readFlacTags (juce::InputStream& in);

} // namespace spoolbox
