/*
 * Converts real sound files with convertFile and judges the results with independent tools:
 * ffprobe for the stream, mutagen for tags and pictures, and the framework's WAV reader for
 * samples. Sources are made by ffmpeg or written directly into a temporary folder, settingsFor
 * supplies the settings, and the returned outcome is checked for its error, output file and notes.
 * A table of sources is crossed with a table of outputs; the tests after it cover covers and
 * rates, dither, mixing down, taken names, cancelling and failures. Several tests also look
 * through the output folder, since a conversion must leave nothing there but its finished file.
 */
#include "BatchTestTools.h"
#include "batch/Conversion.h"

#include <stdexcept>

using namespace spoolbox;
namespace st = spoolbox::testing;
using namespace spoolbox::batch;
using spoolbox::testing::TempFolder;

namespace
{
// The å lies outside ASCII, so a title written or read in the wrong encoding fails the comparison.
const char* const title = "Sång of the Tape";
const char* const artist = "Fernwhistle Quartet";

// A kind of source file the batch reads: what ffmpeg makes it with and what the
// converted file should carry over.
struct SourceKind
{
    const char* name; // the fixture's name: tone-<name>.<extension>
    const char* extension;
    const char* probed;      // the format the probe names
    juce::StringArray codec; // ffmpeg's options for the codec and container
    bool tagged = true;      // the container keeps the title and artist where Spoolbox reads them
    int rate = 44100;        // the rate the fixture ends up at
};

// The name goes into the file name and the test's name, so it must be unique and made of letters,
// digits or underscores. It keeps apart kinds that share an extension, such as tone-m4a.m4a and
// tone-alac.m4a. Opus has its own rate because the codec does not work at 44.1 kHz.
const SourceKind sourceKinds[] = {
    { "wav", "wav", "WAV", {} },
    { "aiff", "aiff", "AIFF", {}, false }, // made without tags
    { "flac", "flac", "FLAC", {} },
    { "ogg", "ogg", "OGG", { "-c:a", "libvorbis" } },
    { "opus", "opus", "Opus", { "-c:a", "libopus", "-ar", "48000" }, true, 48000 },
    { "mp3", "mp3", "MP3", { "-c:a", "libmp3lame" } },
    { "m4a", "m4a", "AAC", { "-c:a", "aac" } },
    { "alac", "m4a", "ALAC", { "-c:a", "alac" } },
    { "mp4", "mp4", "AAC", { "-c:a", "aac", "-f", "mp4" } },
    { "m4b", "m4b", "AAC", { "-c:a", "aac", "-f", "ipod" } },
    // Raw ADTS has no place for tags; the titles of a WMA file are not among what its
    // reader reports.
    { "aac", "aac", "AAC", { "-c:a", "aac", "-f", "adts" }, false },
    { "wma", "wma", "WMA", { "-c:a", "wmav2", "-b:a", "128k" }, false },
};

// A stereo tone of half a second made by ffmpeg, with a title and an artist
// (AIFF without tags).
juce::File makeSource (const TempFolder& temp, const SourceKind& kind, int rate = 44100)
{
    const auto file = temp.file (juce::String ("sources/tone-") + kind.name + "." + kind.extension);
    file.getParentDirectory().createDirectory();
    // The rate is that of the generated sine; an -ar among the codec options overrides it in the
    // file, so the Opus fixture ends up at 48000 whatever is passed here.
    juce::StringArray args { "-f",  "lavfi", "-i", "sine=frequency=523:duration=0.5:sample_rate=" + juce::String (rate),
                             "-ac", "2" };
    if (juce::String (kind.name) != "aiff")
        args.addArray (
            { "-metadata", juce::String ("title=") + title, "-metadata", juce::String ("artist=") + artist });
    // ffmpeg applies options to the next file named, so the codec options have to stand after the
    // input and before the output path.
    args.addArray (kind.codec);
    args.add (file.getFullPathName());
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. After a failure the caller goes on with a file that may not exist.
    EXPECT_EQ (st::ffmpeg (args), 0) << kind.name;
    return file;
}

const SourceKind& sourceKind (const char* name)
{
    for (const auto& kind : sourceKinds)
        if (juce::String (kind.name) == name)
            return kind;
    // A mistyped name ends the test with an exception instead of quietly using another fixture.
    throw std::invalid_argument (name);
}

struct OutputFormat
{
    int format;
    const char* codec;
    const char* sampleFormat; // ffprobe's sample_fmt, or "" when any
    bool mutagenReadsTags;
};

// ffmpeg has no 24-bit sample format and reports s32 for 24-bit audio. For WAV the codec name
// tells the depth, but both FLAC rows are just "flac", which is why the test also reads
// bits_per_raw_sample for flac24.
const OutputFormat outputs[] = {
    { wav16, "pcm_s16le", "s16", false },
    { wav24, "pcm_s24le", "s32", false },
    { wav32Float, "pcm_f32le", "flt", false },
    { mp3, "mp3", "", true },
    { ogg, "vorbis", "", true },
    { aac, "aac", "", true },
    { flac16, "flac", "s16", true },
    { flac24, "flac", "s32", true },
};

// The bit rate is set for lossless formats too, where it does no harm to the checks. Mixing down
// stays at its default, which is off, as the refusal of a six-channel file below shows.
Settings settingsFor (int format, const juce::File& destination)
{
    Settings s;
    s.format = format;
    s.kbps = 192;
    s.destination = destination;
    return s;
}

// Hidden files are listed as well, so a leftover with a leading dot would be noticed. The names
// are sorted because the order of a folder search is not defined. A folder that does not exist
// gives an empty list.
juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

// The 16-bit samples of a WAV file's data, as the framework reads them.
std::vector<int> wavSamples (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    std::vector<int> samples;
    if (reader == nullptr)
        return samples;
    // The reader hands out floats in which a 16-bit value n is n / 32768, so multiplying and
    // rounding restores the stored integer. The samples are interleaved, frame by frame.
    const auto buffer = st::readAll (*reader);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            samples.push_back ((int) std::lround (buffer.getSample (c, i) * 32768.0f));
    return samples;
}
} // namespace

// One test for each source kind, with the eight outputs looped inside it, so a source is encoded
// and probed once: 12 kinds make 12 tests and 96 conversions.
class EveryOutput : public ::testing::TestWithParam<SourceKind>
{
};

TEST_P (EveryOutput, ConvertsTheSourceWithItsTags)
{
    TempFolder temp;
    const auto& kind = GetParam();
    const juce::String name = kind.name;
    const auto source = makeSource (temp, kind);
    const auto probed = probeSource (source);
    ASSERT_TRUE (probed.ok) << probed.error;
    EXPECT_EQ (probed.formatName, kind.probed);
    juce::StringArray tagged; // outputs that mutagen should find the tags in
    for (const auto& out : outputs)
    {
        // Each output gets a folder of its own. The three WAV formats share an extension, as do
        // the two FLAC ones, and in one folder the later files would be numbered, as in "tone-flac
        // (2).flac".
        const auto destination = temp.file ("out-" + juce::String (out.format));
        const auto outcome = convertFile (source, settingsFor (out.format, destination), {}, {});
        const juce::String what = name + " to format " + juce::String (out.format);
        ASSERT_TRUE (outcome.error.isEmpty()) << what << ": " << outcome.error;
        EXPECT_FALSE (outcome.cancelled);
        EXPECT_EQ (outcome.output, destination.getChildFile ("tone-" + name + extensionFor (out.format))) << what;
        // The finished file must be alone in its folder, so a temporary file left behind fails
        // here.
        EXPECT_EQ (filesIn (destination), juce::StringArray (outcome.output.getFileName())) << what;

        const auto probe = st::ffprobe (outcome.output);
        const auto stream = st::probedStream (probe);
        EXPECT_EQ (stream["codec_name"].toString(), out.codec) << what;
        if (*out.sampleFormat != 0)
        {
            EXPECT_EQ (stream["sample_fmt"].toString(), out.sampleFormat) << what;
        }
        if (out.format == flac24)
        {
            EXPECT_EQ (stream["bits_per_raw_sample"].toString(), "24") << what;
        }
        EXPECT_EQ ((int) stream["channels"], 2) << what;
        EXPECT_EQ (stream["sample_rate"].toString().getIntValue(), kind.rate) << what;
        // Lossy codecs work in whole frames and pad the ends. The tolerance of 0.08 s is about
        // three MP3 frames of 1152 samples at 44.1 kHz, some 26 ms each.
        EXPECT_NEAR (stream["duration"].toString().getDoubleValue(), 0.5, 0.08) << what;

        if (! kind.tagged)
        {
            // Without source tags the notes must be empty, not claim that tags were kept. Skipping
            // the rest also keeps these files out of the mutagen list.
            EXPECT_EQ (outcome.notes, "") << what;
            continue;
        }
        EXPECT_EQ (outcome.notes, "Tags kept") << what;
        // WAV's RIFF INFO is beyond mutagen: ffprobe reads it (and Ogg's comments,
        // on the stream).
        const auto formatTags = probe["format"]["tags"], streamTags = stream["tags"];
        // Takes the first title found, looking at the container before the stream and trying both
        // spellings of the key, because the place and the case depend on the format.
        juce::String probedTitle;
        for (const auto& tags : { formatTags, streamTags })
            for (const auto* key : { "title", "TITLE" })
                if (probedTitle.isEmpty())
                    probedTitle = tags.getProperty (key, {}).toString();
        EXPECT_EQ (probedTitle, title) << what;
        if (out.mutagenReadsTags)
            tagged.add (outcome.output.getFullPathName());
    }
    if (tagged.isEmpty())
        return;

    // All files go through one Python process, which prints a line for each path in the order
    // given; line i therefore belongs to tagged[i]. A missing tag prints as "-", so it cannot
    // shift the lines.
    const auto read = st::mutagen (R"(
import sys, mutagen
for path in sys.argv[1:]:
    f = mutagen.File(path, easy=True)
    print((f.get("title") or ["-"])[0] + "|" + (f.get("artist") or ["-"])[0])
)",
                                   tagged);
    juce::StringArray lines;
    lines.addLines (read);
    // Must stop the test on a mismatch, as the loop below pairs lines and files by index.
    ASSERT_EQ (lines.size(), tagged.size()) << read;
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ (lines[i], juce::String::fromUTF8 (title) + "|" + artist) << tagged[i];
}

INSTANTIATE_TEST_SUITE_P (ConvertFile, EveryOutput, ::testing::ValuesIn (sourceKinds),
                          [] (const auto& test) { return std::string (test.param.name); });

TEST (ConvertFile, NotesForCoversAlbumArtistsAndRates)
{
    TempFolder temp;
    // Starts from the ordinary MP3 fixture and adds a front cover (type 3) and an album artist to
    // it in place, since makeSource writes just title and artist.
    const auto withCover = makeSource (temp, sourceKind ("mp3"));
    const auto cover = temp.file ("cover.png");
    const auto picture = st::testPicture (true, 8);
    ASSERT_TRUE (cover.replaceWithData (picture.getData(), picture.getSize()));
    st::mutagen (R"(
import sys
from mutagen.id3 import ID3, APIC, TPE2
tags = ID3(sys.argv[1])
tags.add(APIC(encoding=3, mime="image/png", type=3, desc="", data=open(sys.argv[2], "rb").read()))
tags.add(TPE2(encoding=3, text="Various"))
tags.save()
)",
                 { withCover.getFullPathName(), cover.getFullPathName() });

    // One folder is enough here: the results differ in source name or extension, so no name is
    // taken twice.
    const auto out = temp.file ("out");
    EXPECT_EQ (convertFile (withCover, settingsFor (wav24, out), {}, {}).notes,
               "Tags kept; the cover is not kept (Spoolbox's WAV files hold no "
               "picture); album artist not kept");
    EXPECT_EQ (convertFile (withCover, settingsFor (ogg, out), {}, {}).notes,
               "Tags kept; the cover is not kept (Spoolbox's OGG files hold no "
               "picture); album artist not kept");
    // FLAC and AAC can hold everything, so the note is short. The files are then opened to see
    // that it is true: one picture, of type 3 in the FLAC, and the album artist "Various".
    const auto kept = convertFile (withCover, settingsFor (flac16, out), {}, {});
    EXPECT_EQ (kept.notes, "Tags and cover kept");
    EXPECT_EQ (st::mutagen ("import sys, mutagen.flac; f = mutagen.flac.FLAC(sys.argv[1]); "
                            "print(len(f.pictures), f.pictures[0].type, f['albumartist'][0])",
                            { kept.output.getFullPathName() }),
               "1 3 Various");
    const auto toAac = convertFile (withCover, settingsFor (aac, out), {}, {});
    EXPECT_EQ (toAac.notes, "Tags and cover kept");
    EXPECT_EQ (st::mutagen ("import sys, mutagen.mp4; f = mutagen.mp4.MP4(sys.argv[1]); "
                            "print(len(f['covr']), f['\\xa9nam'][0], f['aART'][0])",
                            { toAac.output.getFullPathName() }),
               "1 " + juce::String::fromUTF8 (title) + " Various");

    // 96 kHz is more than MP3 can hold, so the rate is halved to 48 kHz and the note about it
    // comes before the one about tags. FLAC takes 96 kHz as it is, and the note must not mention a
    // rate.
    const auto hiRes = makeSource (temp, sourceKind ("flac"), 96000);
    const auto toMp3 = convertFile (hiRes, settingsFor (mp3, out), {}, {});
    EXPECT_EQ (toMp3.notes, "Resampled 96 kHz to 48 kHz (MP3 takes 32, 44.1 or 48 kHz); Tags kept");
    EXPECT_EQ (st::probedStream (st::ffprobe (toMp3.output))["sample_rate"].toString(), "48000");
    const auto toFlac = convertFile (hiRes, settingsFor (flac24, out), {}, {});
    EXPECT_EQ (toFlac.notes, "Tags kept");
    EXPECT_EQ (st::probedStream (st::ffprobe (toFlac.output))["sample_rate"].toString(), "96000");
}

TEST (ConvertFile, DithersOnlyWhatHasMoreThanSixteenBits)
{
    TempFolder temp;
    // A quiet ramp that 16 bits hold exactly.
    const auto level = [] (int, juce::int64 frame, double) { return (float) ((frame % 200) - 100) / 32768.0f; };
    // Both files hold the same values, from -100 to 99 steps of 1/32768, and differ just in bit
    // depth. Whether dither is added thus has to follow from the depth of the source, not from its
    // content.
    const auto plain = temp.file ("plain.wav"), deep = temp.file ("deep.wav");
    ASSERT_TRUE (st::writeWav (plain, 44100, 2, 44100, level, 16));
    ASSERT_TRUE (st::writeWav (deep, 44100, 2, 44100, level, 24));

    const auto out = temp.file ("out");
    const auto copied = convertFile (plain, settingsFor (wav16, out), {}, {});
    ASSERT_TRUE (copied.error.isEmpty()) << copied.error;
    EXPECT_EQ (wavSamples (copied.output), wavSamples (plain)); // not a bit changed

    const auto dithered = convertFile (deep, settingsFor (wav16, out), {}, {});
    ASSERT_TRUE (dithered.error.isEmpty()) << dithered.error;
    // Compares with the 16-bit twin, which holds what the deep file would give without dither, so
    // any difference is the added noise.
    const auto a = wavSamples (plain), b = wavSamples (dithered.output);
    ASSERT_EQ (a.size(), b.size());
    int differing = 0, furthest = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        differing += a[i] != b[i];
        furthest = std::max (furthest, std::abs (a[i] - b[i]));
    }
    // 44100 frames of two channels are 88200 samples, so more than 22050 of them must have
    // changed.
    EXPECT_GT (differing, (int) a.size() / 4); // noise on many samples ...
    EXPECT_LE (furthest, 1);                   // ... of at most one step
}

TEST (ConvertFile, MixesDownOnlyWhenAsked)
{
    TempFolder temp;
    const auto six = temp.file ("surround.wav");
    // Mask 0x3F sets the six lowest speaker bits, which is 5.1. Channel c holds a constant (c + 1)
    // / 16, so every channel has its own level and a swapped one would change the sums.
    st::writeLevelsWav (six, 6, 0x3F, 30000);
    const auto out = temp.file ("out");

    // Float output lets the levels be checked to 1.0e-5, finer than a 16-bit step of about 3.1e-5,
    // and free of dither.
    auto settings = settingsFor (wav32Float, out);
    const auto refused = convertFile (six, settings, {}, {});
    EXPECT_EQ (refused.error, "It has 6 channels. Turn on MIX DOWN TO STEREO to "
                              "mix it to stereo; otherwise it is left out.");
    // The refusal comes before the destination is made, so a rejected source does not leave an
    // empty folder.
    EXPECT_FALSE (out.exists());

    settings.mixDownToStereo = true;
    const auto mixed = convertFile (six, settings, {}, {});
    ASSERT_TRUE (mixed.error.isEmpty()) << mixed.error;
    EXPECT_TRUE (mixed.notes.startsWith ("6 channels (5.1) mixed down to stereo")) << mixed.notes;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (mixed.output.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->numChannels, 2u);
    ASSERT_EQ (reader->lengthInSamples, 30000);
    const auto buffer = st::readAll (*reader);
    // The expected levels are built from the same gains the converter's library offers. The test
    // shows that they are applied to the right channels and not what their values ought to be.
    const auto mix = stereoDownmix (6, 0x3F);
    double left = 0.0, right = 0.0;
    for (int c = 0; c < 6; ++c)
    {
        left += mix.gains[(size_t) c].first * (c + 1) / 16.0;
        right += mix.gains[(size_t) c].second * (c + 1) / 16.0;
    }
    // The level is constant, so the same sums hold at any frame. The picks are the first and last
    // frames and the two on either side of frame 16384, where blocks of any power of two up to
    // that size would meet.
    for (const int i : { 0, 16383, 16384, 29999 })
    {
        EXPECT_NEAR (buffer.getSample (0, i), left, 1.0e-5) << i;
        EXPECT_NEAR (buffer.getSample (1, i), right, 1.0e-5) << i;
    }
}

TEST (ConvertFile, NeverReplacesAnOutputAndNumbersTakenNames)
{
    TempFolder temp;
    const auto song = temp.file ("song.wav");
    ASSERT_TRUE (st::writeWav (song, 44100, 2, 4410, st::toneMix));
    const auto out = temp.file ("out");

    const auto first = convertFile (song, settingsFor (mp3, out), {}, {});
    const auto second = convertFile (song, settingsFor (mp3, out), {}, {});
    EXPECT_EQ (first.output, out.getChildFile ("song.mp3"));
    EXPECT_EQ (second.output, out.getChildFile ("song (2).mp3"));

    // A name claimed in this run is passed over even when its file has gone.
    first.output.deleteFile();
    // song.mp3 is free on disk again but claimed, and song (2).mp3 exists, so the next name is
    // song (3).mp3.
    const TakenTest claimed = [&] (const juce::File& f) { return f == out.getChildFile ("song.mp3"); };
    EXPECT_EQ (convertFile (song, settingsFor (mp3, out), claimed, {}).output, out.getChildFile ("song (3).mp3"));

    // A file that appears under the chosen name while converting is left alone;
    // so is a link that leads nowhere.
    const auto late = out.getChildFile ("song (4).mp3");
    // Creates the file at the moment its name is asked about and then answers that the name is not
    // taken. The converter goes on with song (4).mp3 and has to notice the newcomer by itself.
    const TakenTest appears = [&] (const juce::File& f)
    {
        if (f == late && ! late.exists())
            late.replaceWithText ("someone else's");
        return f == out.getChildFile ("song.mp3");
    };
    // The target does not exist, so a plain test for existence that follows the link would call
    // this name free. With 4 and 5 both occupied, the result has to be song (6).mp3.
    temp.file ("nowhere").createSymbolicLink (out.getChildFile ("song (5).mp3"), false);
    EXPECT_EQ (convertFile (song, settingsFor (mp3, out), appears, {}).output, out.getChildFile ("song (6).mp3"));
    EXPECT_EQ (late.loadFileAsString(), "someone else's");

    // The source itself is never a target.
    const auto beside = convertFile (song, settingsFor (wav16, temp.path()), {}, {});
    EXPECT_EQ (beside.output, temp.file ("song (2).wav"));
    EXPECT_FALSE (filesIn (out).joinIntoString (",").contains ("spoolbox-part"));
}

TEST (ConvertFile, CancelsAndFailsWithoutLeavingFiles)
{
    TempFolder temp;
    const auto song = temp.file ("song.wav");
    ASSERT_TRUE (st::writeWav (song, 44100, 2, 44100 * 2, st::toneMix));
    const auto out = temp.file ("out");
    out.createDirectory();

    for (const int format : { flac16, mp3, aac, ogg })
    {
        int calls = 0;
        // Lets the first progress call pass and stops at the second (2 < 2 is false), so the
        // conversion is already under way when it is cancelled.
        const auto outcome = convertFile (song, settingsFor (format, out), {}, [&] (double) { return ++calls < 2; });
        EXPECT_TRUE (outcome.cancelled) << format;
        // A cancelled outcome carries an error text too; code that wants to tell it from a failure
        // has to look at the cancelled flag.
        EXPECT_EQ (outcome.error, "Cancelled.") << format;
        EXPECT_EQ (outcome.output, juce::File()) << format;
        EXPECT_TRUE (filesIn (out).isEmpty()) << filesIn (out).joinIntoString (", ");
    }

    const auto aFile = temp.file ("a-file");
    aFile.replaceWithText ("x");
    EXPECT_EQ (convertFile (song, settingsFor (mp3, aFile), {}, {}).error,
               "The destination is a file, not a folder: " + aFile.getFullPathName());
    // No folder can be made below a plain file, which makes this failure certain whatever the
    // user's permissions.
    EXPECT_EQ (convertFile (song, settingsFor (mp3, aFile.getChildFile ("below")), {}, {}).error,
               "The destination folder could not be made: " + aFile.getChildFile ("below").getFullPathName());
    EXPECT_EQ (convertFile (temp.file ("gone.wav"), settingsFor (mp3, out), {}, {}).error,
               "The file is not there any more.");
    // A new destination is made with its missing parents.
    const auto deep = temp.file ("new/deeper");
    EXPECT_TRUE (convertFile (song, settingsFor (ogg, deep), {}, {}).error.isEmpty());
    EXPECT_TRUE (deep.getChildFile ("song.ogg").existsAsFile());

    // A source that reads short fails the write and leaves nothing.
    const auto cut = temp.file ("cut.wav");
    juce::MemoryBlock bytes;
    song.loadFileAsData (bytes);
    // Cuts 2000 bytes off the end and leaves the header as it was, so it still announces the full
    // length. The source opens normally and the shortage shows up while reading.
    st::writeBytesTo (cut, juce::MemoryBlock (bytes.getData(), bytes.getSize() - 2000));
    const auto shortRead = convertFile (cut, settingsFor (flac16, out), {}, {});
    EXPECT_FALSE (shortRead.error.isEmpty());
    // The folder was empty after the cancelled runs, and the conversion above went to another
    // folder, so any file here would come from the failed one.
    EXPECT_TRUE (filesIn (out).isEmpty()) << filesIn (out).joinIntoString (", ");
}
