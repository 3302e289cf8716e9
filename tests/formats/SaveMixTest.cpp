/*
 * Saves ranges of small synthetic tapes with saveMix and checks the files by reading them back, by
 * comparing them with the renderer or the take, and by asking outside tools. signalTake makes the
 * sound, tapeWith puts it on a track and floatWav picks a format that keeps samples exact. The
 * later tests follow the file itself: the side file written before the target, what cancelled and
 * failed saves leave behind, and the tags in each format. saveMix answers with an empty string on
 * success and otherwise with the message the tests compare.
 */
#include "formats/ExportTestTools.h"
#include "formats/FlacTags.h"

#include <cmath>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
// A take of a slow sine (left) and a ramp (right), easy to tell apart sample by sample.
Take::Ptr signalTake (juce::int64 frames, double rate, int channels = 2)
{
    // The length asked for is the signal's own in seconds plus one: 30000 frames at 44100 give
    // about 1.68 s.
    auto take = Take::create (rate, channels, (double) frames / rate + 1.0);
    std::vector<float> left (4096), right (4096);
    for (juce::int64 done = 0; done < frames;)
    {
        const int n = (int) std::min<juce::int64> (4096, frames - done);
        for (int i = 0; i < n; ++i)
        {
            // The position counts from the start of the take, not of the block, so the signal runs
            // on without a step where two blocks of 4096 meet.
            const auto f = (double) (done + i);
            left[(size_t) i] = (float) (0.5 * std::sin (f * 0.01));
            // The ramp climbs from -0.25 to just under 0.25 and starts again every 1000 frames, so
            // each frame differs from its neighbour by at least 0.0005.
            right[(size_t) i] = (float) (std::fmod (f, 1000.0) / 2000.0 - 0.25);
        }
        const float* src[2] = { left.data(), right.data() };
        done += take->append (src, n);
    }
    return take;
}

TapeState tapeWith (Take::Ptr take, juce::int64 offset = 0)
{
    TapeState tape;
    // The tape runs at the take's own rate. This and the edit's length are read before the take is
    // moved into the clip, since the pointer is empty afterwards.
    tape.rate = take->sampleRate;
    auto& track = tape.addTrack();
    track.firstClip.edit = EditState (take->frames());
    track.firstClip.take = std::move (take);
    track.firstClip.takeName = "Take A";
    track.firstClip.offset = offset;
    return tape;
}

// What the renderer gives for a stretch as one stream, in the calls a save makes: the mix
// scope's latency first, thrown away, then the stretch in calls of 4096 frames.
std::vector<std::vector<float>> rendered (const TapeState& tape, MixRenderer::Scope scope, int trackId,
                                          juce::int64 start, juce::int64 length)
{
    MixRenderer renderer;
    // The renderer is prepared for calls of at most 4096 frames, so the loops below never ask for
    // more at once.
    renderer.prepare (renderRateFor (tape, scope), 4096);
    const int latency = scope == MixRenderer::mix ? renderer.latency() : 0;
    std::vector<float> scratchLeft (4096), scratchRight (4096);
    // With a latency of 5000 this makes two calls, of 4096 and 904 frames. For the other scopes
    // the latency counts as 0 and nothing is thrown away.
    for (int done = 0; done < latency; done += 4096)
        renderer.render (tape, scope, trackId, start + done, std::min (4096, latency - done), scratchLeft.data(),
                         scratchRight.data());
    std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) length));
    for (juce::int64 done = 0; done < length; done += 4096)
    {
        const int n = (int) std::min<juce::int64> (4096, length - done);
        // The position goes on from where the latency calls stopped, so the renderer sees one
        // unbroken stretch. What comes out lags by the latency, which makes the first frame kept
        // the one at start.
        renderer.render (tape, scope, trackId, start + latency + done, n, out[0].data() + done, out[1].data() + done);
    }
    return out;
}

SaveOptions floatWav()
{
    SaveOptions o;
    o.format = wav32Float;
    return o;
}
} // namespace

TEST (SaveMixTest, EachScopeSavesWhatTheRendererGives)
{
    TempFolder temp;
    auto tape = tapeWith (signalTake (30000, 44100), 500);
    auto& second = tape.addTrack();
    second.firstClip.edit = EditState (20000);
    second.firstClip.take = signalTake (20000, 44100, 1);
    second.firstClip.offset = 7000;
    second.mix.pan = 0.5f;
    tape.master.tape = 0.4f; // the master's tape character, whose delay the mix scope carries

    struct Row
    {
        MixRenderer::Scope scope;
        int trackId;
        juce::int64 start, end;
    };
    // The ranges reach the clips' edges and also cut inside them: the first clip ends at 500 +
    // 30000 = 30500 on the timeline, and the second runs from 7000 to 27000. The mix belongs to no
    // single track and gets id 0.
    for (const auto& row : { Row { MixRenderer::take, 1, 0, 30000 }, Row { MixRenderer::take, 1, 1234, 9000 },
                             Row { MixRenderer::mix, 0, 0, 30500 }, Row { MixRenderer::mix, 0, 6000, 25000 },
                             Row { MixRenderer::track, 2, 7000, 27000 } })
    {
        // Scope and start together keep the names apart, as the take and the mix are each saved
        // twice.
        const auto file =
            temp.file ("scope" + juce::String ((int) row.scope) + "-" + juce::String (row.start) + ".wav");
        ASSERT_EQ (saveMix (tape, row.scope, row.trackId, { row.start, row.end }, file, floatWav(), {}), "");
        const auto back = readBack (file);
        SCOPED_TRACE (file.getFileName());
        EXPECT_EQ (back.channels, 2);
        EXPECT_EQ (back.rate, 44100.0);
        ASSERT_EQ (back.length, row.end - row.start);
        const auto expected = rendered (tape, row.scope, row.trackId, row.start, row.end - row.start);
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < back.samples.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (back.samples.getSample (c, i) - expected[(size_t) c][(size_t) i]));
        // A 32-bit float WAV stores the samples without rounding, so the file has to match the
        // renderer exactly. This also relies on rendered making the same calls as the save.
        EXPECT_EQ (worst, 0.0f);
    }
}

// The take scope saves the take's own samples from the range start, and a mono take as stereo.
TEST (SaveMixTest, TheTakeStartsTheFileAndMonoBecomesStereo)
{
    TempFolder temp;
    for (const int channels : { 1, 2 })
    {
        const auto take = signalTake (20000, 48000, channels);
        const auto tape = tapeWith (take);
        const auto file = temp.file ("take" + juce::String (channels) + ".wav");
        ASSERT_EQ (saveMix (tape, MixRenderer::take, 1, { 2000, 12000 }, file, floatWav(), {}), "");
        const auto back = readBack (file);
        ASSERT_EQ (back.channels, 2);
        ASSERT_EQ (back.length, 10000);
        // For a mono take std::min (c, 0) is 0, so both channels of the file are compared with the
        // take's only one. Index 9999 is the last frame of the range, frame 11999 of the take.
        for (int c = 0; c < 2; ++c)
            for (const int i : { 0, 1, 4999, 9999 })
                EXPECT_NEAR (back.samples.getSample (c, i), take->sample (std::min (c, channels - 1), 2000 + i),
                             1.0e-6f)
                    << channels << " " << c << " " << i;
    }
}

// With the tape character on, the mix lags the timeline; the saved file does not.
TEST (SaveMixTest, TheMixFileBeginsAtTheRangeStart)
{
    TempFolder temp;
    const auto take = signalTake (48000, 48000);
    auto tape = tapeWith (take);
    const auto file = temp.file ("mix.wav");
    ASSERT_EQ (saveMix (tape, MixRenderer::mix, 0, { 10000, 20000 }, file, floatWav(), {}), "");
    const auto back = readBack (file);
    ASSERT_EQ (back.length, 10000);
    // A plain track at 0 dB, centred, with the master flat: the mix is the take.
    for (const int i : { 0, 1, 2, 100, 5000, 9999 })
    {
        EXPECT_NEAR (back.samples.getSample (0, i), take->sample (0, 10000 + i), 1.0e-4f) << i;
        // The ramp gives a shift away: starting one frame late would change this value by 0.0005,
        // five times the tolerance.
        EXPECT_NEAR (back.samples.getSample (1, i), take->sample (1, 10000 + i), 1.0e-4f) << i;
    }
}

TEST (SaveMixTest, WritesUnderTheSideNameAndMovesIntoPlace)
{
    TempFolder temp;
    const auto tape = tapeWith (signalTake (100000, 48000));
    // Neither folder exists yet, so the save has to make both.
    const auto target = temp.file ("deep").getChildFile ("folder").getChildFile ("a.flac");
    // Spelled out here rather than taken from exportSideFile, which pins the name down: the marker
    // goes before the extension, and the file sits in the target's own folder.
    const auto side = target.getSiblingFile ("a.spoolbox-part.flac");

    SaveOptions o;
    o.format = flac24;
    o.tags.title = "Side";
    o.tags.artist = "Name";
    bool sideSeen = false;
    std::vector<double> fractions;
    ASSERT_EQ (saveMix (tape, MixRenderer::take, 1, { 0, 100000 }, target, o,
                        [&] (double x)
                        {
                            // One progress call that finds the side file without the target is
                            // enough, and later calls cannot undo it.
                            sideSeen = sideSeen || (side.existsAsFile() && ! target.exists());
                            fractions.push_back (x);
                            return true;
                        }),
               "");
    EXPECT_TRUE (sideSeen);
    EXPECT_EQ (fractions.back(), 1.0);
    EXPECT_TRUE (target.existsAsFile());
    // Counts folders as well as files: the target alone is left, so the side file was moved and
    // not copied.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ (readFlacTags (target).title, "Side");
    EXPECT_EQ (readFlacTags (target).artist, "Name");
    int code = 0;
    toolOutput ({ "flac", "--test", "--silent", target.getFullPathName() }, &code);
    EXPECT_EQ (code, 0);

    // STOP part-way: the side file goes and the earlier file stays as it was.
    juce::MemoryBlock before;
    ASSERT_TRUE (target.loadFileAsData (before));
    int calls = 0;
    // The callback's answer decides whether the save goes on. The first two calls return true and
    // the third returns false, which stops it part-way.
    EXPECT_EQ (saveMix (tape, MixRenderer::take, 1, { 0, 100000 }, target, o, [&] (double) { return ++calls < 3; }),
               "Saving was cancelled.");
    EXPECT_FALSE (side.exists());
    juce::MemoryBlock after;
    ASSERT_TRUE (target.loadFileAsData (after));
    EXPECT_EQ (after, before);

    // A new save replaces it.
    ASSERT_EQ (saveMix (tape, MixRenderer::take, 1, { 0, 50000 }, target, o, {}), "");
    // Half the earlier length, so the old file of 100000 frames could not pass for the new one.
    EXPECT_EQ (readBack (target).length, 50000);
    EXPECT_FALSE (side.exists());
}

TEST (SaveMixTest, EmptyRangesAndFailuresTouchNothing)
{
    TempFolder temp;
    const auto tape = tapeWith (signalTake (10000, 48000));
    const auto target = temp.file ("new folder").getChildFile ("x.wav");
    for (const auto range : { juce::Range<juce::int64> { 500, 500 }, juce::Range<juce::int64> { 0, 0 } })
        EXPECT_EQ (saveMix (tape, MixRenderer::take, 1, range, target, {}, {}),
                   "There is nothing to save: the take is empty.");
    // The empty range is turned down before any folder is made.
    EXPECT_FALSE (target.getParentDirectory().exists());

    // A folder that cannot be made: a file is in the way.
    const auto blocker = temp.file ("blocker");
    // A folder cannot be created below a plain file, so making "inner" has to fail. The message
    // names the folder that was wanted, not the blocker.
    blocker.replaceWithText ("a file, not a folder");
    const auto blocked = blocker.getChildFile ("inner").getChildFile ("x.wav");
    EXPECT_EQ (saveMix (tape, MixRenderer::take, 1, { 0, 100 }, blocked, {}, {}),
               "The folder could not be made: " + blocked.getParentDirectory().getFullPathName());

    // The side name taken by a folder: the file cannot be created, and the target stays.
    const auto target2 = temp.file ("y.wav");
    target2.replaceWithText ("earlier");
    // Creating a file below the side name turns that name into a folder, and one that is not
    // empty.
    exportSideFile (target2).getChildFile ("something").create();
    EXPECT_EQ (saveMix (tape, MixRenderer::take, 1, { 0, 100 }, target2, {}, {}),
               "The file could not be created there: " + temp.path().getFullPathName());
    EXPECT_EQ (target2.loadFileAsString(), "earlier");
}

TEST (SaveMixTest, UnknownFormatsAreFloatWavsAndTagsGoIntoEveryKind)
{
    TempFolder temp;
    const auto tape = tapeWith (signalTake (20000, 48000));
    SaveOptions o;
    // A number that stands for no format, as the test's name says; the save still succeeds and
    // soxi must report floating point samples.
    o.format = 23;
    ASSERT_EQ (saveMix (tape, MixRenderer::take, 1, { 0, 20000 }, temp.file ("odd.wav"), o, {}), "");
    EXPECT_TRUE (
        toolOutput ({ "soxi", "-e", temp.file ("odd.wav").getFullPathName() }).endsWith ("Floating Point PCM"));

    o.tags.title = "Song title";
    o.tags.artist = "Someone";
    o.tags.album = "Record";
    for (const int format : { (int) wav16, (int) ogg, (int) flac16 })
    {
        o.format = format;
        const auto file = temp.file ("tagged" + extensionFor (format));
        ASSERT_EQ (saveMix (tape, MixRenderer::take, 1, { 0, 20000 }, file, o, {}), "");
        // Asks for the tags of the container and of the stream, because ffprobe lists those of an
        // Ogg file under its stream. Lower case evens out keys such as TITLE and title.
        const auto tags = toolOutput ({ "ffprobe", "-v", "error", "-show_entries", "format_tags:stream_tags", "-of",
                                        "default=noprint_wrappers=1", file.getFullPathName() })
                              .toLowerCase();
        EXPECT_TRUE (tags.contains ("title=song title")) << format << tags;
        EXPECT_TRUE (tags.contains ("artist=someone")) << format << tags;
        EXPECT_TRUE (tags.contains ("album=record")) << format << tags;
    }
}

// MP3 and AAC go through the encoder at its own rate, with the tags written into the side file.
TEST (SaveMixTest, EncodedFormatsCarryTheirTags)
{
    TempFolder temp;
    // One second at 96 kHz, twice the rate expected of the encoded files, so the save has to
    // convert it.
    const auto tape = tapeWith (signalTake (96000, 96000));
    SaveOptions o;
    o.kbps = 192;
    o.tags.title = "Encoded title";
    o.tags.artist = "Encoded artist";
    o.tags.trackNumber = 4;
    for (const int format : { (int) mp3, (int) aac })
    {
        o.format = format;
        const auto file = temp.file ("enc" + extensionFor (format));
        ASSERT_EQ (saveMix (tape, MixRenderer::take, 1, { 0, 96000 }, file, o, {}), "");
        SCOPED_TRACE (file.getFileName());
        EXPECT_FALSE (exportSideFile (file).exists());
        const auto back = readBack (file);
        ASSERT_TRUE (back.opened);
        EXPECT_EQ (back.rate, 48000.0);
        EXPECT_EQ (back.channels, 2);
        // One second at 48 kHz is 48000 frames. The margin is two MP3 frames of 1152 samples, 2304
        // in all.
        EXPECT_NEAR ((double) back.length, 48000.0, 2 * 1152.0); // MP3 readers may count delay and padding
        const auto tags = toolOutput ({ "ffprobe", "-v", "error", "-show_entries", "format_tags", "-of",
                                        "default=noprint_wrappers=1", file.getFullPathName() })
                              .toLowerCase();
        EXPECT_TRUE (tags.contains ("title=encoded title")) << tags;
        EXPECT_TRUE (tags.contains ("artist=encoded artist")) << tags;
        EXPECT_TRUE (tags.contains ("track=4")) << tags;
    }
}
