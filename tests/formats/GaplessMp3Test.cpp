#include "formats/GaplessMp3.h"

#include "batch/Conversion.h"
#include "formats/ExportTestTools.h"
#include "formats/MediaTestSupport.h"

#include <cmath>

using namespace spoolbox;
using namespace spoolbox::testing;

// MP3 files made by lame, by FFmpeg and by our own writer carry the encoder's delay and padding
// in their LAME tag. Read through our formats, they must give exactly the frames FFmpeg and
// mpg123 decode, starting with the same sample.

namespace
{
constexpr int rate = 44100;
constexpr juce::int64 frames = 132300; // 3.0 s

juce::File toneWav (const TempFolder& dir)
{
    const auto wav = dir.file ("tone.wav");
    EXPECT_TRUE (writeWav (wav, rate, 2, frames, toneMix));
    return wav;
}

// Our own SAVE: the take written as MP3 through the export path.
void saveOurMp3 (const juce::File& wav, const juce::File& target)
{
    const auto back = readBack (wav);
    auto channels = std::make_shared<std::vector<std::vector<float>>>();
    for (int c = 0; c < back.channels; ++c)
        channels->emplace_back (back.samples.getReadPointer (c), back.samples.getReadPointer (c) + back.length);
    SaveOptions options;
    options.format = mp3;
    options.kbps = 192;
    EXPECT_EQ (writeAudioFile (sourceOf (channels, rate), target, options, {}), "");
}

// The frames mpg123 decodes (it honours the LAME tag as FFmpeg does).
juce::int64 mpg123Frames (const juce::File& mp3, const juce::File& scratch)
{
    EXPECT_EQ (runTool ({ "mpg123", "-q", "-e", "f32", "-s", "-w", scratch.getFullPathName(), mp3.getFullPathName() }),
               0);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> r (wav.createReaderFor (scratch.createInputStream().release(), true));
    return r != nullptr ? r->lengthInSamples : -1;
}

struct Made
{
    const char* label;
    std::function<void (const juce::File& wav, const juce::File& mp3)> make;
};
} // namespace

TEST (GaplessMp3, LengthAndFirstSampleMatchFfmpegAndMpg123)
{
    TempFolder dir;
    const auto wav = toneWav (dir);
    const auto tool = [] (juce::StringArray args)
    {
        return [args] (const juce::File& in, const juce::File& out) mutable
        {
            args.addArray ({ in.getFullPathName(), out.getFullPathName() });
            ASSERT_EQ (runTool (args), 0) << args.joinIntoString (" ");
        };
    };
    const std::vector<Made> made = {
        { "lame CBR", tool ({ "lame", "--quiet", "-b", "128" }) },
        { "lame VBR", tool ({ "lame", "--quiet", "-V", "2" }) },
        { "ffmpeg",
          [] (const juce::File& in, const juce::File& out)
          {
              ASSERT_EQ (
                  ffmpeg ({ "-i", in.getFullPathName(), "-c:a", "libmp3lame", "-b:a", "160k", out.getFullPathName() }),
                  0);
          } },
        { "ours", saveOurMp3 },
    };
    for (const auto& m : made)
    {
        SCOPED_TRACE (m.label);
        const auto mp3 = dir.file ("made.mp3");
        mp3.deleteFile();
        m.make (wav, mp3);
        {
            juce::FileInputStream in (mp3);
            EXPECT_TRUE (readLameGap (in).has_value());
        }

        const auto reference = ffmpegDecode (mp3, dir.file ("ffmpeg.raw"));
        const auto referenceFrames = (juce::int64) reference.size() / 2;
        EXPECT_EQ (referenceFrames, frames);
        EXPECT_EQ (mpg123Frames (mp3, dir.file ("mpg123.wav")), referenceFrames);

        const auto ours = readBack (mp3);
        ASSERT_TRUE (ours.opened);
        ASSERT_EQ (ours.channels, 2);
        EXPECT_EQ (ours.length, referenceFrames);

        // Sample for sample the two decoders agree closely; a shift of a single frame would not.
        float worst = 0.0f;
        const int compared = (int) std::min<juce::int64> (8192, std::min (ours.length, referenceFrames));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < compared; ++i)
                worst =
                    std::max (worst, std::abs (ours.samples.getSample (c, i) - reference[(size_t) i * 2 + (size_t) c]));
        EXPECT_LT (worst, 1.0e-3f);
        const int last = (int) std::min (ours.length, referenceFrames) - 1;
        EXPECT_NEAR (ours.samples.getSample (0, last), reference[(size_t) last * 2], 1.0e-3f);

        // The batch converter reads through the same formats.
        EXPECT_EQ (batch::probeSource (mp3).length, referenceFrames);
    }
}

TEST (GaplessMp3, AFileWithoutALameTagReadsAsBefore)
{
    TempFolder dir;
    const auto wav = toneWav (dir);
    const auto mp3 = dir.file ("plain.mp3");
    ASSERT_EQ (ffmpeg ({ "-i", wav.getFullPathName(), "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0",
                         mp3.getFullPathName() }),
               0);
    {
        juce::FileInputStream in (mp3);
        EXPECT_FALSE (readLameGap (in).has_value());
    }
    juce::MP3AudioFormat plain;
    std::unique_ptr<juce::AudioFormatReader> framework (
        plain.createReaderFor (mp3.createInputStream().release(), true));
    ASSERT_NE (framework, nullptr);
    const auto ours = readBack (mp3);
    ASSERT_TRUE (ours.opened);
    EXPECT_EQ (ours.length, framework->lengthInSamples);
    juce::AudioBuffer<float> start (2, 4096);
    framework->read (&start, 0, 4096, 0, true, true);
    for (int i = 0; i < 4096; i += 97)
        EXPECT_EQ (ours.samples.getSample (0, i), start.getSample (0, i)) << i;
}

TEST (GaplessMp3, SavedAndLoadedBackStaysInPlace)
{
    // A take saved as MP3 and loaded again lines up with the original (no 25 ms shift).
    TempFolder dir;
    const auto wav = toneWav (dir);
    const auto mp3 = dir.file ("ours.mp3");
    saveOurMp3 (wav, mp3);
    TakeLoader loader;
    ASSERT_EQ (loader.load (mp3), "");
    ASSERT_TRUE (loader.waitForThreadToExit (20000));
    ASSERT_EQ (loader.take->frames(), frames);
    const auto original = readBack (wav);
    // The best lag by cross-correlation over a stretch from the middle.
    int bestLag = 0;
    double best = -1.0;
    for (int lag = -1200; lag <= 1200; ++lag)
    {
        double sum = 0.0;
        for (int i = 40000; i < 44000; ++i)
            sum += (double) original.samples.getSample (0, i) * (double) loader.take->sample (0, i + lag);
        if (sum > best)
            best = sum, bestLag = lag;
    }
    EXPECT_EQ (bestLag, 0);
}

TEST (GaplessMp3, TaggedFilesDecodeThroughFfmpegUnderTheMp3Name)
{
    // A tagged file is decoded by FFmpeg, an untagged one by the framework; both keep the MP3
    // format's name, so the batch converter and the loader see an MP3 either way.
    TempFolder dir;
    const auto wav = toneWav (dir);
    const auto tagged = dir.file ("tagged.mp3");
    const auto plain = dir.file ("plain.mp3");
    ASSERT_EQ (ffmpeg ({ "-i", wav.getFullPathName(), "-c:a", "libmp3lame", "-b:a", "128k", tagged.getFullPathName() }),
               0);
    ASSERT_EQ (ffmpeg ({ "-i", wav.getFullPathName(), "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0",
                         plain.getFullPathName() }),
               0);
    GaplessMp3Format format;
    for (const auto& [file, codec] : { std::pair { tagged, "MP3" }, std::pair { plain, "" } })
    {
        SCOPED_TRACE (file.getFileName());
        std::unique_ptr<juce::AudioFormatReader> reader (
            format.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), format.getFormatName());
        EXPECT_EQ (reader->metadataValues["codec"], codec);
        EXPECT_EQ (batch::probeSource (file).formatName, "MP3");
        EXPECT_EQ (batch::probeSource (file).bitsPerSample, 32);
    }
}
