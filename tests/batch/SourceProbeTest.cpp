/*
 * Checks what probeSource finds out about a file and which sentence it gives for one it refuses,
 * together with the short texts built from the result. The files are made on the spot: WAV bytes
 * with a chosen header, ffmpeg encodes, and plain text under various extensions. A good result
 * goes on to describeSource, which turns it into one line. The last test also sends its paths
 * through convertFile, which has to refuse them in the same words.
 */
#include "BatchTestTools.h"
#include "batch/Conversion.h"

#include <sys/stat.h>

using namespace spoolbox;
namespace st = spoolbox::testing;
using namespace spoolbox::batch;
using spoolbox::testing::TempFolder;

namespace
{
// Compared whole with the error text, so a change of wording in the probe has to be made here too.
const char* const holdsNoAudio = "It holds no audio.";
const char* const noReadableAudio = "It has no audio Spoolbox can read - it may be cut off or damaged.";
const char* const badHeader = "The file's header doesn't make sense - it may be damaged.";
const char* const cutOff = "It is shorter than its header says - it has been cut off or damaged.";
} // namespace

TEST (SourceProbe, ReadsWhatTheFileIs)
{
    TempFolder temp;
    const auto wav = temp.file ("a.wav");
    // The length counts frames: 144100 at 48 kHz is 3.002 s, shown as 00:03.
    ASSERT_TRUE (st::writeWav (wav, 48000, 2, 48000 * 3 + 100, st::toneMix, 24));
    const auto info = probeSource (wav);
    EXPECT_TRUE (info.ok) << info.error;
    EXPECT_EQ (info.formatName, "WAV");
    EXPECT_EQ (info.channels, 2);
    EXPECT_EQ (info.length, 48000 * 3 + 100);
    EXPECT_EQ (info.bitsPerSample, 24);
    EXPECT_FALSE (info.lossy || info.isFloat || info.needsMixdown);
    EXPECT_EQ (describeSource (info), "WAV 24-bit, 48 kHz, stereo, 00:03");

    const auto mp3 = temp.file ("a.mp3");
    ASSERT_EQ (st::ffmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:duration=1.5:sample_rate=44100", "-c:a",
                             "libmp3lame", mp3.getFullPathName() }),
               0);
    const auto lossy = probeSource (mp3);
    EXPECT_TRUE (lossy.ok) << lossy.error;
    EXPECT_TRUE (lossy.lossy);
    // 1.5 s is shown as 00:01, so seconds are cut down, not rounded.
    EXPECT_EQ (describeSource (lossy), "MP3, 44.1 kHz, mono, 00:01");

    const auto m4a = temp.file ("a.m4a");
    ASSERT_EQ (st::ffmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=48000", "-ac", "2", "-c:a",
                             "aac", m4a.getFullPathName() }),
               0);
    const auto aac = probeSource (m4a);
    EXPECT_TRUE (aac.ok) << aac.error;
    EXPECT_EQ (aac.formatName, "AAC");
    EXPECT_TRUE (aac.lossy);
    // Zero stands for no bit depth, and describeSource then leaves the bits out.
    EXPECT_EQ (aac.bitsPerSample, 0);
    EXPECT_EQ (describeSource (aac), "AAC, 48 kHz, stereo, 00:01");

    st::writeLevelsWav (temp.file ("six.wav"), 6, 0x3F);
    const auto six = probeSource (temp.file ("six.wav"));
    EXPECT_TRUE (six.ok) << six.error;
    // More than two channels is no error for the probe: ok stays true, and whether to mix down is
    // left to the settings of the conversion.
    EXPECT_TRUE (six.needsMixdown);
    EXPECT_EQ (six.channelMask, 0x3F);
}

TEST (SourceProbe, RefusesDamagedAndEmptyFilesWithTheirReason)
{
    TempFolder temp;
    // One damaged or empty file and the error it must give. The first two sit on either side of a
    // limit: 44 + 8 + 4044 bytes of JUNK make 4096 with no data, which is called empty, and one
    // stray data byte makes 4097, which gets the other sentence.
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* expected;
    };
    // Header 12 + fmt 24 + data header 8 = 44 bytes; the JUNK chunk pads it to the size asked.
    const Case cases[] = {
        { "4096 bytes, no frames", st::wavBytes (2, 44100, 16, 0, 0, -1, 4096 - 44 - 8), holdsNoAudio },
        { "4097 bytes, no frames", st::wavBytes (2, 44100, 16, 0, 1, -1, 4096 - 44 - 8), noReadableAudio },
        { "rate above 768 kHz", st::wavBytes (2, 800000, 16, 4000, 4000), badHeader },
        { "rate below 8 Hz", st::wavBytes (1, 4, 16, 4000, 4000), badHeader },
        { "cut short", st::wavBytes (2, 44100, 16, 400000, 2000), cutOff },
        { "within 64 bytes of its header", st::wavBytes (2, 44100, 16, 4000 + 100, 4000), "" },
    };
    // In the last case the header promises 4100 data bytes and 4000 follow. The whole file has
    // 4044 bytes, 56 fewer than promised, which is within the 64 allowed, so it is accepted. The
    // case cut short promises 400000 and has 2000.
    for (const auto& c : cases)
    {
        const auto file = temp.file ("case.wav");
        st::writeBytesTo (file, c.bytes);
        const auto info = probeSource (file);
        EXPECT_EQ (info.error, juce::String (c.expected)) << c.name;
        EXPECT_EQ (info.ok, info.error.isEmpty()) << c.name;
    }

    // The length check is for WAV and AIFF only: a cut MP3 is read as far as it goes.
    const auto mp3 = temp.file ("cut.mp3");
    ASSERT_EQ (st::ffmpeg ({ "-f", "lavfi", "-i", "sine=duration=3", "-c:a", "libmp3lame", mp3.getFullPathName() }), 0);
    // The bytes are read into memory first, since the same file is then overwritten with its first
    // half.
    juce::MemoryBlock bytes;
    mp3.loadFileAsData (bytes);
    st::writeBytesTo (mp3, juce::MemoryBlock (bytes.getData(), bytes.getSize() / 2));
    EXPECT_TRUE (probeSource (mp3).ok) << probeSource (mp3).error;

    EXPECT_EQ (probeSource (temp.file ("gone.wav")).error, "The file is not there any more.");
    EXPECT_EQ (probeSource (temp.path()).error, "It is a folder, not a file.");

    temp.file ("noise.ape").replaceWithText ("not really");
    // The extension picks this sentence: the content is plain text, as in notes.txt below, which
    // gets the general one.
    EXPECT_EQ (probeSource (temp.file ("noise.ape")).error, "APE files can't be read by Spoolbox.");
    temp.file ("notes.txt").replaceWithText ("text");
    EXPECT_EQ (probeSource (temp.file ("notes.txt")).error,
               "Spoolbox can't read this file, or it is damaged. Try WAV, AIFF, FLAC, Ogg Vorbis, MP3 or M4A / AAC / "
               "ALAC.");
    temp.file ("bad.m4a").replaceWithText ("not an mp4 file at all");
    EXPECT_TRUE (probeSource (temp.file ("bad.m4a")).error.startsWith ("FFmpeg could not decode this file"));
    temp.file ("bad.opus").replaceWithText ("not an opus file at all");
    EXPECT_EQ (probeSource (temp.file ("bad.opus")).error,
               "Spoolbox could not decode this Opus file - it may be damaged.");

    // This build decodes those formats itself: no reason sends the user for a codec pack.
    for (const auto* name : { "bad.opus", "bad.m4a", "noise.ape", "notes.txt" })
        EXPECT_FALSE (mentionsWebMediaExtensions (probeSource (temp.file (name)).error)) << name;
    EXPECT_TRUE (mentionsWebMediaExtensions ("Install the Web Media Extensions to read it."));
    // The phrase has to match in case as well.
    EXPECT_FALSE (mentionsWebMediaExtensions ("web media extensions"));
}

TEST (SourceProbe, Texts)
{
    // Up to two decimals, without trailing zeros: 11.025 becomes 11.03, and 48.00 becomes 48.
    for (const auto& [rate, text] : std::vector<std::pair<double, const char*>> { { 48000, "48 kHz" },
                                                                                  { 44100, "44.1 kHz" },
                                                                                  { 22050, "22.05 kHz" },
                                                                                  { 8000, "8 kHz" },
                                                                                  { 11025, "11.03 kHz" },
                                                                                  { 96000, "96 kHz" },
                                                                                  { 0, "0 kHz" } })
        EXPECT_EQ (formatKilohertz (rate), text);
    EXPECT_EQ (describeChannels (1), "mono");
    EXPECT_EQ (describeChannels (2), "stereo");
    EXPECT_EQ (describeChannels (6), "6 channels");

    // Adding or dropping an extension changes these counts. The order counts too: the patterns
    // begin with WAV and end with Opus.
    EXPECT_EQ (readableExtensions().size(), 15);
    EXPECT_EQ (unsupportedExtensions().size(), 9);
    EXPECT_TRUE (sourcePatterns().startsWith ("*.wav;*.wave;"));
    EXPECT_TRUE (sourcePatterns().endsWith (";*.opus"));

    SourceInfo info;
    info.formatName = "FLAC";
    info.bitsPerSample = 32;
    info.isFloat = true;
    info.sampleRate = 96000;
    info.channels = 1;
    // 3725 s are 1 h, 2 min and 5 s. The product, 357600000, still fits a 32-bit int.
    info.length = 96000 * 3725;
    EXPECT_EQ (describeSource (info), "FLAC 32-bit float, 96 kHz, mono, 1:02:05");
}

TEST (SourceProbe, PipesAndFoldersAreRefusedWithoutOpeningThem)
{
    TempFolder temp;
    const auto pipe = temp.file ("pipe.wav");
    // Opening a pipe for reading normally waits until something opens it for writing, so a probe
    // that tried would hang the test.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    // A folder with an audio extension: what the path is counts before what it is called.
    const auto folder = temp.file ("folder.mp3");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const std::pair<juce::File, juce::String> cases[] = {
        { pipe, "It is not a regular file (it is a pipe or a device), so Spoolbox does not read it." },
        { folder, "It is a folder, not a file." },
    };
    for (const auto& [path, sentence] : cases)
    {
        SCOPED_TRACE (path.getFileName());
        const auto info = probeSource (path);
        EXPECT_FALSE (info.ok);
        EXPECT_EQ (info.error, sentence);
        // The converter meets the same sentence without opening the pipe.
        Settings settings;
        settings.format = wav16;
        settings.destination = temp.file ("out");
        // The refusal needs neither a taken test nor a progress function, so both are left empty.
        EXPECT_EQ (convertFile (path, settings, {}, {}).error, sentence);
    }
}
