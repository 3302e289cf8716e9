/*
 * Runs saveMixes on a tape of two tracks, which makes three files: the mix and one stem for each
 * track. Targets puts a known text in the place of each file beforehand, so a test can tell at any
 * moment whether a target has been replaced. One test lets the save finish and watches the targets
 * from the progress callback; the others block a file or cancel, then call expectUntouched.
 */
#include "formats/ExportTestTools.h"

using namespace spoolbox;
using namespace spoolbox::testing;

// A save of several files (a mix with stems, an album) replaces its targets only when every file
// is written; a failure or a cancel part-way leaves every target as it was.

namespace
{
TapeState twoTracks()
{
    TapeState tape;
    tape.rate = 48000;
    for (int t = 0; t < 2; ++t)
    {
        auto take = Take::create (48000, 1, 2.0);
        std::vector<float> samples (48000);
        // The tracks get sines of different pitch, with steps of 0.01 and 0.02 radians a frame.
        // The 48000 frames make one second, the range each part saves.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.25f * (float) std::sin ((double) i * (0.01 + 0.01 * t));
        const float* src[1] = { samples.data() };
        take->append (src, (int) samples.size());
        auto& track = tape.addTrack();
        // Has to come before the move below, which leaves take empty.
        track.firstClip.edit = EditState (take->frames());
        track.firstClip.take = std::move (take);
    }
    return tape;
}

struct Targets
{
    TempFolder temp;
    std::vector<MixPart> parts;

    explicit Targets (const TapeState& tape)
    {
        SaveOptions options;
        options.format = wav16;
        parts.push_back ({ MixRenderer::mix, 0, { 0, 48000 }, temp.file ("Song.wav"), options });
        for (const auto& track : tape.tracks)
            parts.push_back (
                { MixRenderer::track, track.id, { 0, 48000 }, temp.file ("Song - " + track.name + ".wav"), options });
        // Each text includes the file's own name, so contents swapped between two targets would
        // show up too.
        for (const auto& part : parts)
            part.target.replaceWithText ("earlier " + part.target.getFileName());
    }

    void expectUntouched() const
    {
        for (const auto& part : parts)
            EXPECT_EQ (part.target.loadFileAsString(), "earlier " + part.target.getFileName());
        // Three parts mean three files; one more is a side file that was not removed. Folders are
        // not counted.
        EXPECT_EQ (temp.path().getNumberOfChildFiles (juce::File::findFiles), (int) parts.size())
            << "a side file was left";
    }
};
} // namespace

TEST (SaveMixes, AllWrittenThenAllReplaced)
{
    const auto tape = twoTracks();
    Targets t (tape);
    bool replacedEarly = false;
    ASSERT_EQ (saveMixes (tape, t.parts,
                          [&] (double)
                          {
                              // Reads all the targets at each progress call, and one changed text
                              // is remembered to the end.
                              for (const auto& part : t.parts)
                                  replacedEarly = replacedEarly || part.target.loadFileAsString() !=
                                                                       "earlier " + part.target.getFileName();
                              return true;
                          }),
               "");
    EXPECT_FALSE (replacedEarly) << "a target was replaced before every file was written";
    for (const auto& part : t.parts)
        EXPECT_EQ (readBack (part.target).length, 48000) << part.target.getFileName();
}

TEST (SaveMixes, AFailurePartWayLeavesEveryTargetAndNamesTheFile)
{
    const auto tape = twoTracks();
    Targets t (tape);
    // The last stem's side name is taken by a folder with something in it: that file cannot be written.
    const auto& last = t.parts.back().target;
    ASSERT_TRUE (exportSideFile (last).getChildFile ("in the way").create().wasOk());
    const auto result = saveMixes (tape, t.parts, {});
    // The message begins with the name of the file that failed and ends with the outcome. The
    // reason in between is left open.
    EXPECT_TRUE (result.startsWith (last.getFileName() + ": ")) << result;
    EXPECT_TRUE (result.endsWith ("No file was replaced.")) << result;
    exportSideFile (last).deleteRecursively();
    t.expectUntouched();
}

TEST (SaveMixes, ACancelPartWayLeavesEveryTarget)
{
    const auto tape = twoTracks();
    Targets t (tape);
    // Goes on while the fraction is below 0.5 and cancels at the first call that reaches it.
    EXPECT_EQ (saveMixes (tape, t.parts, [] (double x) { return x < 0.5; }), "Saving was cancelled.");
    t.expectUntouched();
}
