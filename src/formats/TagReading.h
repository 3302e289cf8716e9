#pragma once

#include "formats/SongTags.h"

namespace spoolbox
{

// The song information of a sound file: ID3v2, FLAC and MPEG-4 tags and a WAV file's LIST/INFO
// chunk are read from the file itself (recognised by its first bytes); for every other file the
// metadata values that the framework's reader reported are used (RIFF INFO or Vorbis comment
// keys). Never fails: what cannot be read stays empty.
SongTags readTags (const juce::File& file, const juce::StringPairArray& readerMetadata);

// trackNumber from the part before the first "/" and, when there is a "/", trackTotal from the
// part after it; negative or unreadable numbers give 0.
void parseTrackText (SongTags& tags, const juce::String& text);

// Fills the field that NAME in the comment "NAME=value" stands for, when it is still empty.
void applyVorbisComment (SongTags& tags, const juce::String& comment);

// The text read as UTF-8 when it is UTF-8 that was taken for ISO-8859-1; otherwise the text itself.
juce::String repairUtf8 (const juce::String& text);

namespace tagio
{
// UTF-8 up to the first 0x00 byte or the end; ill-formed sequences become U+FFFD.
juce::String decodeUtf8 (const juce::uint8* data, size_t length);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isWellFormedUtf8 (const juce::uint8* data, size_t length);

// The leading optional sign and decimal digits of a trimmed text; 0 when there are none.
juce::int64 integerValue (const juce::String& text);

// Takes a picture as the cover by the rule all readers share: the first JPEG or PNG is kept unless a
// later front cover (picture type 3) replaces it; the first front cover is final.
void offerCover (SongTags& tags, int& coverType, const juce::uint8* data, size_t length, int pictureType);
} // namespace tagio

} // namespace spoolbox
