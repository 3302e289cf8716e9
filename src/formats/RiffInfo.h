#pragma once

#include "formats/SongTags.h"

namespace spoolbox
{

// The song tags of a WAV (RIFF or RF64 "WAVE") file's LIST/INFO chunk, read from the stream at
// the file's start. Every entry is read, word-aligned, ids we do not know are passed over:
// INAM title, IART artist, IPRD album, ICRD (or YEAR) the year, IGNR (or our GENR) genre, ICMT
// (or our CMNT, or COMM) comment, ITRK (or IPRT, or our TRCK) track. Sizes are checked against
// the chunk and the file; a LIST chunk above maxInfoBytes is passed over. Never fails: what
// cannot be read stays empty.
SongTags readRiffInfo (juce::InputStream& in);

constexpr juce::int64 maxInfoBytes = 1 << 20;

} // namespace spoolbox
