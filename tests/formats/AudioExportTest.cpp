/*
 * Checks the saving of audio: format names and encoder rates first, then real files written to a
 * temporary folder. Samples come from a BlockSource over generated channels; write() hands it to
 * writeAudioFile with the options for one format and returns the error text, which is empty on
 * success. readBack() opens the result through the framework's readers, and maxDifference()
 * compares it with the channels it came from. Other tests judge the files by byte comparison, by
 * size or with command-line tools. The last ones cover progress, stopping, refused input and a
 * disk without room.
 */
#include "formats/ExportTestTools.h"
#include "formats/FlacTags.h"

#include <cmath>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
// Dither is on unless a caller turns it off, so a test that expects exact 16-bit samples has to
// pass false.
SaveOptions optionsFor (int format, bool dither = true)
{
    SaveOptions o;
    o.format = format;
    o.dither = dither;
    return o;
}

// Returns the error text of writeAudioFile, so comparing with "" means success. The empty last
// argument leaves out the progress callback.
juce::String write (const BlockSource& source, const juce::File& file, int format, bool dither = true)
{
    return writeAudioFile (source, file, optionsFor (format, dither), {});
}

// The file's own size sets the loops, so source needs at least as many channels and samples as the
// file. A buffer without samples gives 0.
float maxDifference (const juce::AudioBuffer<float>& file, const std::vector<std::vector<float>>& source)
{
    float worst = 0.0f;
    for (int c = 0; c < file.getNumChannels(); ++c)
        for (int i = 0; i < file.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (file.getSample (c, i) - source[(size_t) c][(size_t) i]));
    return worst;
}
} // namespace

TEST (SaveFormatTest, NamesExtensionsAndRates)
{
    struct Row
    {
        int format;
        const char* extension;
        const char* text;
        bool keepsRate;
    };
    // The last two rows use numbers outside the named formats, 8 and -1: they fall back to ".wav",
    // have an empty description and keep the sample rate.
    const Row rows[] = {
        { wav16, ".wav", "WAV 16-bit", true },
        { wav24, ".wav", "WAV 24-bit", true },
        { wav32Float, ".wav", "WAV 32-bit float", true },
        { mp3, ".mp3", "MP3 192 kbps", false },
        { ogg, ".ogg", "OGG 192 kbps", true },
        { aac, ".m4a", "AAC 192 kbps", false },
        { flac16, ".flac", "FLAC 16-bit", true },
        { flac24, ".flac", "FLAC 24-bit", true },
        { 8, ".wav", "", true },
        { -1, ".wav", "", true },
    };
    for (const auto& row : rows)
    {
        // The bitrate is set for every row, but it shows up only in the texts of the lossy
        // formats.
        SaveOptions o;
        o.format = row.format;
        o.kbps = 192;
        EXPECT_EQ (extensionFor (row.format), row.extension) << row.format;
        EXPECT_EQ (describeSaveOptions (o), row.text) << row.format;
        EXPECT_EQ (keepsSampleRate (row.format), row.keepsRate) << row.format;
    }

    // A fraction of a hertz is dropped. 22050 and 88200 go to 44100, their own family, while
    // 192000 and 16000 go to 48000. The two encoders differ at 32000: MP3 keeps it, AAC moves up
    // to 48000.
    EXPECT_EQ (encoderSampleRate (44100.4, mp3), 44100);
    EXPECT_EQ (encoderSampleRate (22050, mp3), 44100);
    EXPECT_EQ (encoderSampleRate (88200, aac), 44100);
    EXPECT_EQ (encoderSampleRate (32000, mp3), 32000);
    EXPECT_EQ (encoderSampleRate (32000, aac), 48000);
    EXPECT_EQ (encoderSampleRate (192000, mp3), 48000);
    EXPECT_EQ (encoderSampleRate (16000, aac), 48000);

    // Bitrates outside the range are accepted and land at an end: 1000 gives 10 and -5 gives 0.
    EXPECT_EQ (oggQualityIndexFor (320), 9);
    EXPECT_EQ (oggQualityIndexFor (72), 0); // a tie between 64 and 80 goes to the lower
    EXPECT_EQ (oggQualityIndexFor (1000), 10);
    EXPECT_EQ (oggQualityIndexFor (-5), 0);
}

TEST (AudioExportTest, RefusesWhatCannotBeWritten)
{
    TempFolder temp;
    auto source = sourceOf (gridNoise (2, 100, 16, 1), 48000);
    // The channels still hold 100 frames, so the refusal has to come from the length the source
    // declares.
    source.length = 0;
    EXPECT_EQ (write (source, temp.file ("a.wav"), wav24), "There is nothing to write: no audio.");
    source.length = 100;
    // The source now claims one channel more than its read function fills, so the refusal must
    // come before any block is read.
    source.numChannels = 3;
    EXPECT_EQ (write (source, temp.file ("a.wav"), wav24), "Only mono and stereo can be written.");
    // Both refusals happen before the output is opened, so not even an empty file is left behind.
    EXPECT_FALSE (temp.file ("a.wav").exists());
}

// Every format the framework writes, in mono and stereo and at several rates, reads back with
// its rate, channels and length, and the lossless ones with their samples.
TEST (AudioExportTest, RoundTripsThroughTheFrameworkReaders)
{
    TempFolder temp;
    struct Row
    {
        int format;
        int bits;        // the grid the source lies on
        float tolerance; // largest difference read back
    };
    // A negative tolerance marks a lossy format, where only rate, channels and length are
    // compared. The bare 11 is held to the same exact result as the 24-bit formats.
    const Row rows[] = {
        { wav16, 16, 0.0f },  { wav24, 24, 0.0f }, { wav32Float, 24, 0.0f }, { flac16, 16, 0.0f },
        { flac24, 24, 0.0f }, { ogg, 16, -1.0f },  { 11, 24, 0.0f },
    };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int channels : { 1, 2 })
            for (const auto& row : rows)
            {
                // Adding the channel count to the seed gives mono and stereo different noise.
                const auto data = gridNoise (channels, 40000, row.bits, row.format + channels);
                const auto file = temp.file ("rt" + juce::String (row.format) + "-" + juce::String (channels) + "-" +
                                             juce::String ((int) rate) + extensionFor (row.format));
                // Dither is off because its noise would break the tolerance of 0 in the 16-bit
                // rows.
                ASSERT_EQ (write (sourceOf (data, rate), file, row.format, false), "");
                const auto back = readBack (file);
                SCOPED_TRACE (file.getFileName());
                // Stops here if the file did not open, since the sample buffer would then be empty
                // and the comparison below would find no difference.
                ASSERT_TRUE (back.opened);
                EXPECT_EQ (back.rate, rate);
                EXPECT_EQ (back.channels, channels);
                EXPECT_EQ (back.length, 40000);
                if (row.tolerance >= 0.0f)
                {
                    // Zero is a fair demand: a 24-bit grid value is k / 8388608 with k no larger
                    // than 8388608 in size, which a float holds exactly, and the 16-bit grid is
                    // coarser still.
                    EXPECT_EQ (maxDifference (back.samples, *data), row.tolerance);
                }
            }

    // A float WAV keeps every float, also beyond full scale.
    auto loud =
        std::make_shared<std::vector<std::vector<float>>> (1, std::vector<float> { 1.5f, -2.25f, 1.0e-9f, 0.1f });
    ASSERT_EQ (write (sourceOf (loud, 48000), temp.file ("loud.wav"), wav32Float), "");
    EXPECT_EQ (maxDifference (readBack (temp.file ("loud.wav")).samples, *loud), 0.0f);

    // Integer formats clip what lies beyond full scale instead of wrapping round.
    ASSERT_EQ (write (sourceOf (loud, 48000), temp.file ("loud24.wav"), wav24), "");
    const auto clipped = readBack (temp.file ("loud24.wav")).samples;
    // The largest 24-bit value is 8388607 / 8388608, about 0.99999988, so 1.5 comes back just
    // below 1. The negative side reaches -1 exactly, which is why the next check needs no
    // tolerance.
    EXPECT_NEAR (clipped.getSample (0, 0), 1.0f, 1.0e-6f);
    EXPECT_EQ (clipped.getSample (0, 1), -1.0f);
}

TEST (AudioExportTest, SixteenBitDitherIsFixedAndWithinOneStep)
{
    TempFolder temp;
    auto data = std::make_shared<std::vector<std::vector<float>>> (2, std::vector<float> (50000));
    juce::Random random (3);
    // The samples stay within -0.8 to 0.8, so neither rounding nor noise reaches full scale and
    // clipping cannot disturb the limits checked below.
    for (auto& channel : *data)
        for (auto& x : channel)
            x = (random.nextFloat() - 0.5f) * 1.6f;
    const auto source = sourceOf (data, 48000);

    for (const int format : { (int) wav16, (int) flac16 })
    {
        const auto ext = extensionFor (format);
        // Two dithered files from one source must match byte for byte, which holds only if the
        // noise starts the same way for each file. The third, without dither, is the reference for
        // what the noise changes.
        ASSERT_EQ (write (source, temp.file ("a" + ext), format, true), "");
        ASSERT_EQ (write (source, temp.file ("b" + ext), format, true), "");
        ASSERT_EQ (write (source, temp.file ("plain" + ext), format, false), "");
        EXPECT_TRUE (temp.file ("a" + ext).hasIdenticalContentTo (temp.file ("b" + ext))) << ext;

        const auto dithered = readBack (temp.file ("a" + ext)).samples;
        const auto plain = readBack (temp.file ("plain" + ext)).samples;
        const float step = 1.0f / 32768.0f;
        float fromPlain = 0.0f, fromSource = 0.0f;
        int changed = 0;
        double bias = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 50000; ++i)
            {
                const float d = dithered.getSample (c, i);
                fromPlain = std::max (fromPlain, std::abs (d - plain.getSample (c, i)));
                fromSource = std::max (fromSource, std::abs (d - (*data)[(size_t) c][(size_t) i]));
                changed += d != plain.getSample (c, i) ? 1 : 0;
                // The signed error is summed over 2 x 50000 samples, hence the division by 100000
                // below. Noise centred on zero nearly cancels out, while a constant offset would
                // add up.
                bias += (double) (d - (*data)[(size_t) c][(size_t) i]);
            }
        EXPECT_LE (fromPlain, step) << ext;                         // the dither moves a sample by at most one step
        EXPECT_LT (fromSource, 1.5f * step) << ext;                 // nearest step plus less than one step of noise
        EXPECT_GT (changed, 10000) << ext;                          // and it does move them
        EXPECT_LT (std::abs (bias / 100000.0), 0.05 * step) << ext; // without a DC offset
        EXPECT_LE (maxDifference (plain, *data), 0.5f * step + 1.0e-9f) << ext; // rounded to the nearest step
    }
}

TEST (AudioExportTest, OurFilesPassTheRealTools)
{
    TempFolder temp;
    const auto source = sourceOf (gridNoise (2, 70000, 16, 9), 44100);
    for (const int format : { (int) wav16, (int) wav24, (int) wav32Float, (int) ogg, (int) flac16, (int) flac24 })
    {
        const auto file = temp.file ("tool" + juce::String (format) + extensionFor (format));
        SaveOptions o = optionsFor (format);
        o.tags.title = "Tool test";
        o.tags.artist = "Spoolbox";
        ASSERT_EQ (writeAudioFile (source, file, o, {}), "");
        SCOPED_TRACE (file.getFileName());
        int code = 0;
        if (format == flac16 || format == flac24)
        {
            // The tool decodes the whole file and checks it against the checksums stored in it;
            // its exit code is the verdict.
            toolOutput ({ "flac", "--test", "--silent", file.getFullPathName() }, &code);
            EXPECT_EQ (code, 0);
        }
        if (format == ogg)
        {
            const auto info = toolOutput ({ "ogginfo", file.getFullPathName() }, &code);
            EXPECT_EQ (code, 0) << info;
            EXPECT_TRUE (info.contains ("TITLE=Tool test")) << info;
        }
        if (format != ogg)
        {
            // Keeps the last line of the output, so that warnings printed before the number do not
            // matter. Output of a single line has no line break and is kept whole.
            EXPECT_EQ (toolOutput ({ "soxi", "-r", file.getFullPathName() }).fromLastOccurrenceOf ("\n", false, false),
                       "44100");
            EXPECT_EQ (toolOutput ({ "soxi", "-c", file.getFullPathName() }).fromLastOccurrenceOf ("\n", false, false),
                       "2");
            // This counts samples per channel, so it is 70000 and not 140000 for stereo.
            EXPECT_EQ (toolOutput ({ "soxi", "-s", file.getFullPathName() }).fromLastOccurrenceOf ("\n", false, false),
                       "70000");
        }
        const auto probe = toolOutput ({ "ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels",
                                         "-of", "default=noprint_wrappers=1", file.getFullPathName() },
                                       &code);
        EXPECT_EQ (code, 0);
        EXPECT_TRUE (probe.contains ("sample_rate=44100")) << probe;
        EXPECT_TRUE (probe.contains ("channels=2")) << probe;
        // Picks the WAV formats by order, so it relies on their constants being lower than those
        // of Ogg and FLAC.
        if (format <= wav32Float)
        {
            const auto tags = toolOutput ({ "ffprobe", "-v", "error", "-show_entries", "format_tags=title,artist",
                                            "-of", "default=noprint_wrappers=1", file.getFullPathName() });
            EXPECT_TRUE (tags.contains ("TAG:title=Tool test")) << tags;
            EXPECT_TRUE (tags.contains ("TAG:artist=Spoolbox")) << tags;
        }
    }
    // The file name carries the format's number, so this is the file the loop wrote for format 2
    // and the check has to follow the loop. The rate, channel and length checks above would not
    // notice integer samples in it.
    EXPECT_TRUE (
        toolOutput ({ "soxi", "-e", temp.file ("tool2.wav").getFullPathName() }).endsWith ("Floating Point PCM"));
}

TEST (AudioExportTest, ProgressStopAndUnreadableSource)
{
    TempFolder temp;
    auto source = sourceOf (gridNoise (2, 40000, 16, 4), 48000);
    for (const int format : { (int) wav24, (int) ogg, (int) flac16 })
    {
        std::vector<double> fractions;
        ASSERT_EQ (writeAudioFile (source, temp.file ("p" + extensionFor (format)), optionsFor (format),
                                   [&] (double x)
                                   {
                                       fractions.push_back (x);
                                       return true;
                                   }),
                   "");
        // The callback runs once per block of 16384 frames: 40000 is 16384 + 16384 + 7232, which
        // makes three calls. The last must be exactly 1.0, as the vectors are compared without
        // tolerance.
        EXPECT_EQ (fractions, (std::vector<double> { 16384.0 / 40000.0, 32768.0 / 40000.0, 1.0 })) << format;

        int calls = 0;
        // The callback agrees on its first call and refuses on its second. A count of exactly 2
        // afterwards proves that it is not asked again once it has refused.
        const auto stopped = writeAudioFile (source, temp.file ("s" + extensionFor (format)), optionsFor (format),
                                             [&] (double) { return ++calls < 2; });
        EXPECT_EQ (stopped, savingCancelledText());
        EXPECT_EQ (calls, 2);
    }

    auto failing = source;
    // The first read succeeds and the second fails, so the error comes up in the middle of a file.
    // The counter sits behind a shared_ptr because the lambda cannot change its own captures, and
    // copies of it go on with the same count.
    failing.read = [reads = std::make_shared<int> (0)] (juce::int64, int, float* const*) { return ++*reads < 2; };
    EXPECT_EQ (write (failing, temp.file ("f.wav"), wav24),
               "Part of the source could not be read - the file may be damaged.");
}

// A writer truncates what it opens: a shorter file written over a longer one is a whole file.
TEST (AudioExportTest, WritersTruncateWhatTheyOpen)
{
    TempFolder temp;
    for (const int format : { (int) wav24, (int) ogg, (int) flac24 })
    {
        const auto file = temp.file ("t" + extensionFor (format));
        // The old content is 3,000,000 zero bytes, far more than 1000 stereo frames need: about
        // 6000 bytes as 24-bit WAV. If the old tail survived, the size check below would see it.
        ASSERT_TRUE (file.replaceWithData (juce::MemoryBlock (3'000'000, true).getData(), 3'000'000));
        ASSERT_EQ (write (sourceOf (gridNoise (2, 1000, 24, 5), 48000), file, format), "");
        EXPECT_LT (file.getSize(), 100'000) << format;
        EXPECT_EQ (readBack (file).length, 1000) << format;
    }
}

TEST (AudioExportTest, FailuresSayWhereAndAtWhatRate)
{
    TempFolder temp;
    const auto source = sourceOf (gridNoise (1, 1000, 16, 6), 48000);
    // The parent folder does not exist, and the message must name that folder rather than the
    // file.
    const auto missing = temp.file ("no such folder").getChildFile ("a.wav");
    EXPECT_EQ (write (source, missing, wav24),
               "The file could not be created there: " + missing.getParentDirectory().getFullPathName());

    auto odd = source;
    // A FLAC stores its rate in 20 bits, at most 1048575, so 2000000 cannot be written. The
    // message names the format and the rate.
    odd.sampleRate = 2000000;
    EXPECT_EQ (write (odd, temp.file ("odd.flac"), flac16), "A FLAC file could not be written at 2000000 Hz.");
}

// A file system that runs out of room: every writer reports it, none reports success.
TEST (AudioExportTest, AFullDiskIsReported)
{
    TempFolder temp;
    const auto mount = temp.file ("small");
    // The mount point must exist before something can be mounted on it. Mounting usually needs
    // root rights, so a failure skips the test instead of failing it.
    mount.createDirectory();
    if (runTool ({ "mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mount.getFullPathName() }) != 0)
        GTEST_SKIP() << "no small file system can be mounted here";
    // As 24-bit samples this is 400000 x 2 x 3 = 2.4 million bytes against 64 KiB of room. Noise
    // hardly compresses, so FLAC does not fit either.
    const auto source = sourceOf (gridNoise (2, 400000, 24, 8), 48000);
    for (const int format : { (int) wav24, (int) ogg, (int) flac24 })
    {
        const auto file = mount.getChildFile ("full" + extensionFor (format));
        EXPECT_EQ (write (source, file, format), "Writing the file failed - is the disk full?") << format;
        // Frees the room again, so that the next format also starts on an empty file system.
        file.deleteFile();
    }
    // The loop uses EXPECT and not ASSERT, so a failed check there still reaches this unmount.
    runTool ({ "umount", mount.getFullPathName() });
}
