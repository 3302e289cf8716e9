/*
 * Checks tag reading from end to end and piece by piece. Files are tagged by the framework's
 * writers, by ffmpeg or by the program's own tag writers, then read back through readTags, partly
 * with ffprobe and mutagen as independent witnesses. Other tests feed the parsers text directly,
 * to fix the rules for track numbers, repeated Vorbis comments and the repair of UTF-8 that was
 * taken for ISO-8859-1.
 */
#include "formats/TagReading.h"

#include "TagTestTools.h"
#include "formats/FlacTags.h"
#include "formats/Id3.h"
#include "formats/Mp4Tags.h"
#include "formats/TagWriting.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
juce::StringPairArray toPairs (const std::unordered_map<juce::String, juce::String>& map)
{
    juce::StringPairArray pairs;
    for (const auto& [key, value] : map)
        pairs.set (key, value);
    return pairs;
}

// Writes a short tone through the framework's writer of that format with these metadata values.
void writeWithFramework (juce::AudioFormat& format, const juce::File& file, const juce::StringPairArray& metadata)
{
    // A FileOutputStream on an existing file starts at its end, so a leftover file would stay in
    // front of the new one.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    // The quality index is 5 only for a format that offers quality options, as Ogg does; WAV has
    // none and gets 0.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), 44100.0, 2, 16, metadata, format.getQualityOptions().isEmpty() ? 0 : 5));
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream once it has been created. Releasing only after the check above
    // means that a failed creation still frees the stream here.
    stream.release();
    juce::AudioBuffer<float> tone (2, 22050);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.3f * std::sin ((float) i * 0.06f)), tone.setSample (1, i, tone.getSample (0, i));
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
}

// What the program would do: open the file with the framework's reader and read its tags.
SongTags readThroughFramework (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // A file the framework can't open fails the test but still goes to readTags, with no metadata,
    // so that the pointer is never followed when null.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    EXPECT_NE (reader, nullptr) << file.getFileName();
    return readTags (file, reader != nullptr ? reader->metadataValues : juce::StringPairArray());
}
} // namespace

TEST (TagMetadata, CoverTypesAndFrameworkKeys)
{
    const auto block = [] (std::initializer_list<int> values)
    {
        // Appending one byte from the address of an int takes its low byte, which holds on a
        // little-endian machine.
        juce::MemoryBlock b;
        for (auto v : values)
            b.append (&v, 1);
        return b;
    };
    // The cases sit on either side of the length limits: a JPEG needs its four leading bytes, and
    // a PNG start is accepted with nine bytes in all but not with eight.
    EXPECT_EQ (coverMimeType (block ({ 0xff, 0xd8, 0xff })), "");
    EXPECT_EQ (coverMimeType (block ({ 0xff, 0xd8, 0xff, 0xe0 })), "image/jpeg");
    EXPECT_EQ (coverMimeType (block ({ 0x89, 0x50, 0x4e, 0x47, 0, 0, 0, 0, 0 })), "image/png");
    EXPECT_EQ (coverMimeType (block ({ 0x89, 0x50, 0x4e, 0x47, 0, 0, 0, 0 })), "");
    EXPECT_EQ (coverMimeType (block ({ 'G', 'I', 'F', '8', '9', 'a', 0, 0, 0 })), "");
    EXPECT_EQ (coverMimeType ({}), "");

    auto tags = fullTags();
    // Album artist, track total and cover are absent here although fullTags sets them: a WAV's map
    // has no key for them.
    const std::unordered_map<juce::String, juce::String> wav {
        { "INAM", tags.title }, { "IART", tags.artist }, { "IPRD", "Night Tapes" },
        { "GENR", "Ambient" },  { "ICRD", "2024" },      { "CMNT", tags.comment },
        { "TRCK", "7" }
    };
    EXPECT_EQ (wavMetadata (tags), wav);
    EXPECT_EQ (oggMetadata (tags).size(), 7u);
    EXPECT_EQ (oggMetadata (tags).at ("id3trackNumber"), "7");
    EXPECT_EQ (oggMetadata (tags).at ("id3date"), "2024");

    // Empty fields must give no key at all, rather than a key with an empty value, and a track
    // total has no key of its own.
    SongTags sparse;
    sparse.title = "Only";
    sparse.trackTotal = 3;
    EXPECT_EQ (oggMetadata (sparse), (std::unordered_map<juce::String, juce::String> { { "id3title", "Only" } }));
}

TEST (TagReading, WavAndOggThroughTheFrameworkWriters)
{
    TempFolder temp;
    auto tags = fullTags();
    tags.title = juce::String::fromUTF8 ("\xc3\x84 title");

    juce::WavAudioFormat wavFormat;
    const auto wav = temp.file ("tagged.wav");
    writeWithFramework (wavFormat, wav, toPairs (wavMetadata (tags)));
    const auto probedWav = probedTags (wav);
    EXPECT_EQ (probedWav["artist"].toString(), tags.artist);
    EXPECT_EQ (probedWav["date"].toString(), "2024");

    const auto fromWav = readThroughFramework (wav);
    EXPECT_EQ (fromWav.title, tags.title);
    EXPECT_EQ (fromWav.artist, tags.artist);
    EXPECT_EQ (fromWav.album, tags.album);
    EXPECT_EQ (fromWav.genre, tags.genre);
    EXPECT_EQ (fromWav.comment, tags.comment);
    EXPECT_EQ (fromWav.year, "2024");
    EXPECT_EQ (fromWav.trackNumber, 7);
    EXPECT_EQ (fromWav.albumArtist, ""); // no place in a WAV
    EXPECT_EQ (fromWav.cover.getSize(), 0u);

    juce::OggVorbisAudioFormat oggFormat;
    const auto ogg = temp.file ("tagged.ogg");
    writeWithFramework (oggFormat, ogg, toPairs (oggMetadata (tags)));
    // Mutagen reads the Vorbis comment without the framework's help, so an error made the same way
    // in writing and reading can't cancel itself out. The script writes raw bytes to keep the
    // letters independent of Python's output encoding.
    const auto dumped = python (R"(
import sys
from mutagen.oggvorbis import OggVorbis
sys.stdout.buffer.write(OggVorbis(sys.argv[1])["title"][0].encode())
)",
                                { ogg.getFullPathName() });
    EXPECT_EQ (dumped, tags.title);
    const auto fromOgg = readThroughFramework (ogg);
    EXPECT_EQ (fromOgg.title, tags.title);
    EXPECT_EQ (fromOgg.artist, tags.artist);
    EXPECT_EQ (fromOgg.comment, tags.comment);
    EXPECT_EQ (fromOgg.year, "2024");
    EXPECT_EQ (fromOgg.trackNumber, 7);
}

TEST (TagReading, OggWrittenByFfmpegKeepsItsLetters)
{
    TempFolder temp;
    const auto ogg = temp.file ("umlaut.ogg");
    juce::String output;
    // The combined track text must split into 4 and 9, and the full date must shrink to its year.
    ASSERT_EQ (runTool ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=0.3", "-c:a", "libvorbis", "-metadata",
                          juce::String::fromUTF8 ("title=\xc3\x84"), "-metadata", "track=4/9", "-metadata",
                          "date=1999-12-31", ogg.getFullPathName() },
                        &output),
               0)
        << output;
    const auto tags = readThroughFramework (ogg);
    EXPECT_EQ (tags.title, juce::String::fromUTF8 ("\xc3\x84"));
    EXPECT_EQ (tags.trackNumber, 4);
    EXPECT_EQ (tags.trackTotal, 9);
    EXPECT_EQ (tags.year, "1999");
}

TEST (TagReading, RecognisesFilesByTheirFirstBytes)
{
    TempFolder temp;
    SongTags tags;
    tags.title = "Tagged";

    // An MP3, FLAC and M4A file with our tags, whatever their names and the metadata handed in.
    juce::StringPairArray misleading;
    // This title must lose against the tag in the file, and must win at the end of the test, where
    // the file has nothing to offer.
    misleading.set ("INAM", "From the reader");
    for (const auto kind : { "mp3", "flac", "m4a" })
    {
        const auto file = makeSoundFile (temp, kind);
        // The .bin ending leaves only the content to tell the kinds apart.
        const auto renamed = temp.file (juce::String ("file-") + kind + ".bin");
        ASSERT_TRUE (file.moveFileTo (renamed));
        const auto result = juce::String (kind) == "mp3"    ? writeId3 (renamed, tags)
                            : juce::String (kind) == "flac" ? writeFlacTags (renamed, tags)
                                                            : writeMp4Tags (renamed, tags);
        ASSERT_EQ (result, "") << kind;
        EXPECT_EQ (readTags (renamed, misleading).title, "Tagged") << kind;
    }

    // A WAV with an ID3 chunk but no RIFF INFO takes the Vorbis keys: nothing.
    auto wav = fileBytes (makeSoundFile (temp, "wav"));
    const auto id3 = buildId3Tag (tags);
    juce::MemoryOutputStream chunk;
    chunk.write ("id3 ", 4);
    // RIFF sizes are little-endian, which is how writeInt writes them.
    chunk.writeInt ((int) id3.getSize());
    chunk << id3;
    wav.append (chunk.getData(), chunk.getDataSize());
    // The RIFF size counts everything after its own first eight bytes. It has to be rewritten
    // after the append, or the new chunk would lie outside the size the header states.
    const auto riffSize = (int) wav.getSize() - 8;
    memcpy (static_cast<char*> (wav.getData()) + 4, &riffSize, 4);
    const auto withId3 = temp.file ("id3chunk.wav");
    writeBytes (withId3, wav);
    EXPECT_TRUE (readThroughFramework (withId3).isEmpty());

    // Missing and short files use what the reader reported.
    juce::StringPairArray vorbis;
    // The é is C3 A9 in UTF-8; each byte read as a character and encoded again gives C3 83 C2 A9.
    // The space at the end must go as well.
    vorbis.set ("id3title", juce::String::fromUTF8 ("Caf\xc3\x83\xc2\xa9 ")); // "Café" taken for ISO-8859-1
    EXPECT_EQ (readTags (temp.file ("missing"), vorbis).title, juce::String::fromUTF8 ("Caf\xc3\xa9"));
    writeBytes (temp.file ("short"), juce::MemoryBlock ("ID", 2));
    EXPECT_EQ (readTags (temp.file ("short"), misleading).title, "From the reader");
}

TEST (TagReading, TrackTextsCommentsAndUtf8Repair)
{
    struct Track
    {
        const char* text;
        int number, total;
    };
    // A total of -1 in a row means that the text has no slash and the total must stay untouched.
    // Negative numbers and parts without digits become 0, letters after the digits are ignored,
    // and a number too large for an int stops at its maximum.
    for (const auto& c : { Track { "3/12", 3, 12 }, Track { "3", 3, -1 }, Track { "-2/x", 0, 0 },
                           Track { " 4 / 9 ", 4, 9 }, Track { "+5/-1", 5, 0 }, Track { "07abc", 7, -1 },
                           Track { "/8", 0, 8 }, Track { "99999999999/1", std::numeric_limits<int>::max(), 1 } })
    {
        SongTags tags;
        tags.trackTotal = -1; // shows whether the total was set
        parseTrackText (tags, c.text);
        EXPECT_EQ (tags.trackNumber, c.number) << c.text;
        EXPECT_EQ (tags.trackTotal, c.total) << c.text;
    }

    SongTags tags;
    // The first value that isn't empty wins for each field. YEAR=19 therefore keeps DATE=2001 out,
    // and the total from 2/5 keeps TRACKTOTAL=7 out, but the empty DESCRIPTION leaves its place to
    // COMMENT=note. Field names match without regard to case or spaces, and entries lacking a name
    // or an equals sign change nothing.
    for (const auto* comment : { "title=a", "TITLE=b", "Album Artist = The Band ", "ALBUMARTIST=Other", "YEAR=19",
                                 "DATE=2001", "DESCRIPTION=", "COMMENT=note", "DESCRIPTION=other", "TRACKNUMBER=2/5",
                                 "TRACKTOTAL=7", "NOEQUALS", "=value", "GENRE" })
        applyVorbisComment (tags, comment);
    EXPECT_EQ (tags.title, "a");
    EXPECT_EQ (tags.albumArtist, "The Band");
    EXPECT_EQ (tags.year, "19");
    EXPECT_EQ (tags.comment, "note");
    EXPECT_EQ (tags.trackNumber, 2);
    EXPECT_EQ (tags.trackTotal, 5);
    EXPECT_EQ (tags.genre, "");

    struct Repair
    {
        const char* latin; // each byte taken as one character
        const char* expected;
    };
    const auto asLatin = [] (const char* bytes)
    {
        juce::String s;
        // Reading the bytes as unsigned keeps those above 127 from turning into negative character
        // codes.
        for (auto* p = reinterpret_cast<const juce::uint8*> (bytes); *p != 0; ++p)
            s += juce::String::charToString ((juce::juce_wchar) *p);
        return s;
    };
    // Text that isn't strictly valid UTF-8 must come back as it was, character by character: C0 80
    // stays as U+00C0 and U+0080, which are C3 80 C2 80 when encoded.
    for (const auto& c : { Repair { "\xc3\x84", "\xc3\x84" },                     // two bytes of UTF-8: one letter
                           Repair { "plain", "plain" },                           // ASCII stays
                           Repair { "\xc4", "\xc3\x84" },                         // a real ISO-8859-1 letter stays
                           Repair { "\xc0\x80", "\xc3\x80\xc2\x80" },             // overlong
                           Repair { "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80" }, // a surrogate
                           Repair { "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80" }, // above U+10FFFF
                           Repair { "\xf0\x9d\x84\x9e", "\xf0\x9d\x84\x9e" } })
        EXPECT_EQ (repairUtf8 (asLatin (c.latin)), juce::String::fromUTF8 (c.expected)) << c.expected;
    // The first two characters alone would be repaired to one letter. The snowman can't have come
    // from a single byte, so the whole text must be left alone.
    const auto wide = juce::String::fromUTF8 ("\xc3\x83\xc2\x84 \xe2\x98\x83"); // holds a character above U+00FF
    EXPECT_EQ (repairUtf8 (wide), wide);
}
