/*
 * Works out a song's tags from the file's leading bytes first and the framework's metadata second.
 * readTags hands the open stream to the reader of the matching container and returns that result
 * as it stands; without a match it fills the fields from the key-value pairs. The helpers turn raw
 * bytes into text and numbers without failing. In applyVorbisComment and offerCover, what the tags
 * already hold decides whether a new value is taken, so the order of calls matters.
 */
#include "TagReading.h"

#include "FlacTags.h"
#include "Id3.h"
#include "Mp4Tags.h"
#include "RiffInfo.h"
#include "TagWriting.h"
#include "platform/RegularFile.h"

namespace spoolbox
{

namespace tagio
{

namespace
{
// The length of the well-formed UTF-8 sequence at p (at most n bytes) and its code point; 0 when
// the bytes there are not one.
size_t utf8Sequence (const juce::uint8* p, size_t n, juce::uint32& codePoint)
{
    // Read without a test of n, so callers must pass at least one byte; both loops below do, as
    // they stop at length.
    const juce::uint32 b0 = p[0];
    if (b0 < 0x80)
    {
        codePoint = b0;
        return 1;
    }
    size_t length = 0;
    juce::uint32 low = 0x80, high = 0xbf; // allowed range of the second byte
    // Lead bytes 0x80 to 0xc1 and above 0xf4 match no branch and leave length at 0, which is
    // refused below.
    if (b0 >= 0xc2 && b0 <= 0xdf)
        length = 2;
    else if (b0 >= 0xe0 && b0 <= 0xef)
    {
        length = 3;
        if (b0 == 0xe0)
            low = 0xa0; // no overlong forms
        else if (b0 == 0xed)
            high = 0x9f; // no surrogates
    }
    else if (b0 >= 0xf0 && b0 <= 0xf4)
    {
        length = 4;
        if (b0 == 0xf0)
            low = 0x90;
        else if (b0 == 0xf4)
            high = 0x8f; // nothing above U+10FFFF
    }
    // The order of the tests matters: n is compared before p[1] is read, so a sequence cut off at
    // the end of the data is not read past.
    if (length == 0 || n < length || p[1] < low || p[1] > high)
        return 0;

    // Keeps the payload bits of the lead byte. For 0xc3 0xa9 the length is 2, the mask 0xff >> 3 =
    // 0x1f leaves 3, and the loop gives (3 << 6) | 0x29 = 0xe9.
    codePoint = b0 & (0xff >> (length + 1));
    for (size_t i = 1; i < length; ++i)
    {
        // The second byte has already passed its narrower range above; the later ones may be any
        // continuation byte.
        if (i > 1 && (p[i] < 0x80 || p[i] > 0xbf))
            return 0;
        codePoint = (codePoint << 6) | (p[i] & 0x3f);
    }
    return length;
}
} // namespace

juce::String decodeUtf8 (const juce::uint8* data, size_t length)
{
    std::vector<juce::juce_wchar> chars;
    chars.reserve (length + 1);
    for (size_t i = 0; i < length && data[i] != 0;)
    {
        juce::uint32 c = 0;
        const auto n = utf8Sequence (data + i, length - i, c);
        chars.push_back (n == 0 ? 0xfffd : (juce::juce_wchar) c);
        // After an ill-formed sequence only one byte is skipped, so decoding picks up again at the
        // next valid character: 0xe2 0x82 0x41 gives two U+FFFD and then "A".
        i += n == 0 ? 1 : n;
    }
    // The string constructor reads up to a zero, so the terminator is required; the reserve above
    // has room for it.
    chars.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (chars.data()));
}

bool isWellFormedUtf8 (const juce::uint8* data, size_t length)
{
    // Unlike decodeUtf8 this does not stop at a 0x00 byte, which counts as a well-formed
    // character.
    for (size_t i = 0; i < length;)
    {
        juce::uint32 c = 0;
        const auto n = utf8Sequence (data + i, length - i, c);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

juce::int64 integerValue (const juce::String& text)
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = p.getAndAdvance() == '-';
    // Clamped after each digit, so a long run of digits cannot overflow the 64-bit product, and
    // the callers' casts to int lose nothing.
    juce::int64 value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin<juce::int64> (value * 10 + (*p - '0'), std::numeric_limits<int>::max());
    return negative ? -value : value;
}

void offerCover (SongTags& tags, int& coverType, const juce::uint8* data, size_t length, int pictureType)
{
    // A negative coverType means no cover has been taken yet. Pictures of types 0, 4, 3, 3 in
    // turn: the first is taken, the second ignored, the third replaces the first and the fourth is
    // ignored.
    if (! (coverType < 0 || (pictureType == 3 && coverType != 3)))
        return;
    juce::MemoryBlock picture (data, length);
    // Returning before coverType changes lets a later picture of a recognised format still be
    // taken as the first.
    if (coverMimeType (picture).isEmpty())
        return;
    tags.cover = std::move (picture);
    coverType = pictureType;
}

} // namespace tagio

void parseTrackText (SongTags& tags, const juce::String& text)
{
    // "3/12" gives 3 and 12. Without a "/" the whole text is the number and trackTotal keeps its
    // earlier value.
    const auto number = tagio::integerValue (text.upToFirstOccurrenceOf ("/", false, false));
    tags.trackNumber = (int) juce::jmax<juce::int64> (0, number);
    if (text.contains ("/"))
        tags.trackTotal =
            (int) juce::jmax<juce::int64> (0, tagio::integerValue (text.fromFirstOccurrenceOf ("/", false, false)));
}

void applyVorbisComment (SongTags& tags, const juce::String& comment)
{
    const auto name = comment.upToFirstOccurrenceOf ("=", false, false).trim().toUpperCase();
    // Split at the first "=", so further ones stay in the value. A comment with no "=" has an
    // empty value and is ignored.
    const auto value = comment.fromFirstOccurrenceOf ("=", false, false).trim();
    if (value.isEmpty())
        return;

    // The first non-empty value wins; repeated comments do not overwrite or extend it. For the
    // track fields below, 0 plays the part of empty, and a TRACKNUMBER of "3/12" also sets the
    // total, so a later TRACKTOTAL is ignored.
    const auto setText = [&value] (juce::String& field)
    {
        if (field.isEmpty())
            field = value;
    };
    if (name == "TITLE")
        setText (tags.title);
    else if (name == "ARTIST")
        setText (tags.artist);
    else if (name == "ALBUM")
        setText (tags.album);
    else if (name == "ALBUMARTIST" || name == "ALBUM ARTIST")
        setText (tags.albumArtist);
    else if (name == "GENRE")
        setText (tags.genre);
    else if ((name == "DATE" || name == "YEAR") && tags.year.isEmpty())
        tags.year = value.substring (0, 4);
    else if (name == "COMMENT" || name == "DESCRIPTION")
        setText (tags.comment);
    else if (name == "TRACKNUMBER" && tags.trackNumber == 0)
        parseTrackText (tags, value);
    else if ((name == "TRACKTOTAL" || name == "TOTALTRACKS") && tags.trackTotal == 0)
        tags.trackTotal = (int) juce::jmax<juce::int64> (0, tagio::integerValue (value));
}

juce::String repairUtf8 (const juce::String& text)
{
    std::vector<juce::uint8> bytes;
    bytes.reserve ((size_t) text.length());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // A character above 0xff cannot have come from a single ISO-8859-1 byte, so the text was
        // decoded properly already.
        if (c >= 0x100)
            return text;
        bytes.push_back ((juce::uint8) c);
    }
    // U+00C3 U+00A9 becomes the bytes 0xc3 0xa9, which are well formed and decode to U+00E9. A
    // lone U+00E9 is not well formed as a byte and stays as it is.
    if (! tagio::isWellFormedUtf8 (bytes.data(), bytes.size()))
        return text;
    return tagio::decodeUtf8 (bytes.data(), bytes.size());
}

SongTags readTags (const juce::File& file, const juce::StringPairArray& readerMetadata)
{
    if (checkOutsideFile (file) == FileKind::readable)
    {
        juce::FileInputStream in (file);
        char start[12] = {};
        // The signature is read in steps of four bytes, so the stream reaches its reader just past
        // what was tested: 4 bytes in for ID3 and fLaC, 8 for ftyp, 12 for WAVE.
        if (in.openedOk() && in.read (start, 4) == 4)
        {
            if (memcmp (start, "ID3", 3) == 0)
                return readId3 (in);
            if (memcmp (start, "fLaC", 4) == 0)
                return readFlacTags (in);
            if (in.read (start + 4, 4) == 4 && memcmp (start + 4, "ftyp", 4) == 0)
                return readMp4Tags (in);
            // JUCE's own INFO reader stops at the first id it does not know.
            if ((memcmp (start, "RIFF", 4) == 0 || memcmp (start, "RF64", 4) == 0) && in.read (start + 8, 4) == 4 &&
                memcmp (start + 8, "WAVE", 4) == 0)
                return readRiffInfo (in);
        }
    }

    SongTags tags;
    const auto value = [&readerMetadata] (const char* key) { return readerMetadata.getValue (key, {}); };
    // Any one of these keys selects the INFO names for all fields; the id3 keys are then not
    // looked at.
    if (readerMetadata.containsKey ("INAM") || readerMetadata.containsKey ("IART") ||
        readerMetadata.containsKey ("IPRD"))
    {
        tags.title = value ("INAM").trim();
        tags.artist = value ("IART").trim();
        tags.album = value ("IPRD").trim();
        tags.genre = value ("GENR").trim();
        tags.comment = value ("CMNT").trim();
        // Keeps the year of a date such as "2004-05-17".
        tags.year = value ("ICRD").trim().substring (0, 4);
        parseTrackText (tags, value ("TRCK").trim());
        return tags;
    }

    // The framework hands Vorbis comments over byte by byte as ISO-8859-1; they are UTF-8.
    const auto text = [&value] (const char* key) { return repairUtf8 (value (key)).trim(); };
    tags.title = text ("id3title");
    tags.artist = text ("id3artist");
    tags.album = text ("id3album");
    tags.genre = text ("id3genre");
    tags.comment = text ("id3comment");
    tags.year = value ("id3date").trim().substring (0, 4);
    parseTrackText (tags, value ("id3trackNumber").trim());
    return tags;
}

} // namespace spoolbox
