// The snapshot tool: the real program draws each ready-made scene without a display, and the
// scenes' Session states.

#include "app/Snapshot.h"

#include "ProgramTesting.h"
#include "common/Fixtures.h"
#include "look/ControlTesting.h"
#include "session/Session.h"

#include <gtest/gtest.h>

using spoolbox::testing::spoolboxProgram;

namespace
{
// Runs the real program once per picture. Pictures and the program's temporary files go to
// separate subfolders, so the check for leftovers doesn't count the pictures.
class Snapshots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A missing program is a failure here, not a skip.
        ASSERT_TRUE (spoolboxProgram().existsAsFile()) << spoolboxProgram().getFullPathName();
        ASSERT_TRUE (temp.createDirectory());
    }

    // Runs "--snapshot" without a display, with a temporary folder of the test's own; the picture
    // read back (invalid when none was written).
    juce::Image snapshot (const juce::String& state, const juce::StringArray& extra = {})
    {
        // A fresh name for each run keeps a run that wrote nothing from passing off an earlier
        // picture as its own.
        const auto file = folder.getChildFile ("pictures").getNonexistentChildFile ("scene", ".png");
        // Removing DISPLAY proves that drawing needs no X server. The env options and assignments
        // must come before the program's path, and the program's own arguments after it.
        juce::StringArray command { "/usr/bin/env",
                                    "-u",
                                    "DISPLAY",
                                    "TMPDIR=" + temp.getFullPathName(),
                                    spoolboxProgram().getFullPathName(),
                                    "--snapshot",
                                    file.getFullPathName(),
                                    "--state",
                                    state };
        command.addArray (extra);
        juce::String output;
        exitCode = spoolbox::testing::runTool (command, &output, 180000);
        // This doesn't stop the test: the caller still gets the image, which is invalid if nothing
        // could be read.
        EXPECT_EQ (exitCode, 0) << state << ": " << output;
        // The run's private settings folder is gone again.
        EXPECT_EQ (temp.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << state;
        return juce::PNGImageFormat::loadFrom (file);
    }

    // Members are initialised in the order declared, and each of the next two is built from the
    // one before it, so this order must stay.
    spoolbox::testing::TempFolder tempFolder;
    const juce::File& folder = tempFolder.path();
    const juce::File temp = folder.getChildFile ("tmp");
    int exitCode = -1;
};
} // namespace

TEST_F (Snapshots, EverySceneMatchesItsReviewedPicture)
{
    struct Case
    {
        const char* state;
        int width, height;
    };
    // The timer, cleanup and fx scenes have the sizes of the panels that the panel test looks for
    // on the screen. An unknown name still gives a picture, at the full 1200 x 780.
    const Case cases[] = {
        { "demo", 1200, 780 },
        { "handles", 1200, 780 },
        { "album", 1200, 780 },
        { "songs", 540, 236 },
        { "timer", 420, 236 },
        { "cleanup", 440, 300 },
        { "fx", 420, 372 },
        { "handle-pitch", 340, 300 },
        { "unknown-scene", 1200, 780 },
        { "advanced", 1500, 846 },
        { "advanced-wide", 1500, 846 },
        { "advanced-split", 1500, 846 },
        { "advanced-handles", 1500, 846 },
    };
    for (const auto& c : cases)
    {
        const auto image = snapshot (c.state);
        // An unreadable picture ends the whole loop, while a wrong size or a mismatch is noted and
        // the remaining scenes still run.
        ASSERT_TRUE (image.isValid()) << c.state;
        EXPECT_EQ (image.getWidth(), c.width) << c.state;
        EXPECT_EQ (image.getHeight(), c.height) << c.state;
        spoolbox::testing::expectLikeReference ("app", juce::String ("Snapshot-") + c.state, image);
    }
}

TEST_F (Snapshots, RunsRepeatAndUnknownScenesShowTheEmptyDesk)
{
    const auto demo = snapshot ("demo");
    // Comparing with stored pictures makes sense only if two runs of the same scene agree, which
    // is what this establishes.
    EXPECT_TRUE (spoolbox::testing::sameImage (demo, snapshot ("demo")));

    const auto empty = snapshot ("unknown-scene");
    EXPECT_FALSE (spoolbox::testing::sameImage (demo, empty));
    EXPECT_TRUE (spoolbox::testing::sameImage (empty, snapshot ("unknown")));
    // "advanced-wide" hides the strips: the pictures differ where they sit, not in the face's top.
    const auto advanced = snapshot ("advanced");
    const auto wide = snapshot ("advanced-wide");
    // This region spans x 1100 to 1472 and y 70 to 836 of the 1500 x 846 picture. The second pair
    // compares the top left corner, which both scenes share.
    EXPECT_FALSE (spoolbox::testing::sameImage (advanced.getClippedImage ({ 1100, 70, 372, 766 }),
                                                wide.getClippedImage ({ 1100, 70, 372, 766 })));
    EXPECT_TRUE (spoolbox::testing::sameImage (advanced.getClippedImage ({ 0, 0, 380, 60 }),
                                               wide.getClippedImage ({ 0, 0, 380, 60 })));
}

TEST_F (Snapshots, ScaleTwoDoublesThePicture)
{
    const auto image = snapshot ("demo", { "--scale", "2" });
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 2400);
    EXPECT_EQ (image.getHeight(), 1560);
    // Halved, it is the scene at scale 1 (within the blur of resampling the fine lines).
    const auto halved = image.rescaled (1200, 780, juce::Graphics::highResamplingQuality);
    const auto once = snapshot ("demo");
    // Up to 3 percent of the pixels may differ: 936000 x 3 / 100 = 28080. Multiplying before
    // dividing keeps the whole-number result exact.
    EXPECT_LE (spoolbox::testing::differingPixels (halved, once, 48), 1200 * 780 * 3 / 100);
}

namespace
{
// Builds scenes straight on a Session, with no program started and nothing drawn, so a wrong value
// is reported as a number instead of a differing picture.
class SnapshotScenes : public ::testing::Test
{
protected:
    spoolbox::testing::TempFolder tempFolder;
    // Declared after the folder because its settings file lies there. It is also destroyed first,
    // while the folder still exists.
    spoolbox::Session session { false, tempFolder.path().getChildFile ("s.settings") };

    // The lower-case name makes this a plain helper, not the framework's SetUp hook, so each test
    // calls it with the scene it wants.
    void setUp (const char* state) { spoolbox::setUpSnapshotScene (session, spoolbox::findSnapshotScene (state)); }
};
} // namespace

TEST_F (SnapshotScenes, TheDemoTapeIsTheEditedDemoTake)
{
    setUp ("demo");
    const auto& clip = session.tape()->tracks.at (0).firstClip;
    ASSERT_NE (clip.take, nullptr);
    // At 48000 frames a second this is 75 seconds, the 01:15.0 that the status text reports.
    EXPECT_EQ (clip.take->frames(), 3600000);
    EXPECT_EQ (clip.takeName, "Late show intro");
    // The edit takes off 4 seconds in all. The trim at the start accounts for 48000 frames, one
    // second, and the other 144000 come off elsewhere.
    EXPECT_EQ (clip.edit.length(), 3600000 - 192000);
    EXPECT_EQ (clip.edit.trimIn, 48000);
    EXPECT_EQ (clip.edit.fadeIn, 120000);
    EXPECT_EQ (clip.edit.fadeOut, 336000);
    EXPECT_EQ (clip.edit.fadeOutShape, 3);
    EXPECT_FLOAT_EQ (clip.edit.gain, -1.5f);
    ASSERT_EQ (clip.edit.volumeRegions.size(), 1u);
    // In seconds, the highlight runs from 30 to 38.5 and the playhead stands inside it at 33.4.
    EXPECT_EQ (session.highlightStart(), 1440000);
    EXPECT_EQ (session.highlightEnd(), 1848000);
    EXPECT_EQ (session.playhead(), 1603200);
    EXPECT_EQ (session.statusText(), "Recorded 01:15.0. SAVE keeps it as WAV or MP3.");
    EXPECT_FALSE (session.statusIsWarning());
}

TEST_F (SnapshotScenes, AlbumDividersLandNearTheirMarks)
{
    setUp ("album");
    const auto& dividers = session.albumDividers();
    ASSERT_EQ (dividers.size(), 2u);
    // Frames are turned into seconds, and each divider may lie up to 3 seconds from its mark at 26
    // or 52. Two dividers part the tape into three songs, which is why three names are expected
    // below.
    EXPECT_NEAR ((double) dividers[0] / 48000.0, 26.0, 3.0);
    EXPECT_NEAR ((double) dividers[1] / 48000.0, 52.0, 3.0);
    const auto names = session.songNames();
    ASSERT_EQ (names.size(), 3u);
    EXPECT_EQ (names[1].title, "Neon Rain");
    EXPECT_EQ (names[1].artist, "Hollow Coast");
    EXPECT_EQ (names[2].album, "Late Show Mix");
    // Equal ends mean that nothing is highlighted.
    EXPECT_EQ (session.highlightStart(), session.highlightEnd());
}

TEST_F (SnapshotScenes, HandlesPitchTheClipAndHoldATemporaryVolume)
{
    setUp ("handles");
    EXPECT_FLOAT_EQ (session.tape()->tracks.at (0).firstClip.clipPitch, -3.0f);
    // One undo step covers the pitch change; the volume held on the selection adds none.
    EXPECT_EQ (session.undoStack().size(), 1u);
    // The selection runs from 20 to 30 seconds, and its volume fades in over 1 second and out over
    // 2.
    EXPECT_EQ (session.highlightStart(), 960000);
    EXPECT_EQ (session.highlightEnd(), 1440000);
    const auto volume = session.selectionVolume();
    EXPECT_EQ (volume.fadeIn, 48000);
    EXPECT_EQ (volume.fadeOut, 96000);
    EXPECT_FLOAT_EQ (volume.db, -3.0f);
    EXPECT_EQ (session.playMode(), 3);
}

// The Advanced deck's scenes, on the Session alone (the desk draws them once it has that deck).
TEST_F (SnapshotScenes, TheSplitSceneCutsTheMusicBedIntoThreeClips)
{
    // The mode is set before the scene, so the scene is laid out on the deck it belongs to.
    session.setMode (spoolbox::Session::advancedDeck);
    setUp ("advanced-split");
    const auto& tracks = session.tape()->tracks;
    // Stops the test on a wrong count, because the lines below index tracks up to 3.
    ASSERT_EQ (tracks.size(), 4u);
    EXPECT_EQ (tracks[0].name, "Music bed");
    EXPECT_EQ (tracks[1].name, "Voice over");
    EXPECT_EQ (tracks[2].name, "Room tone");
    EXPECT_EQ (tracks[0].clipCount(), 2);
    EXPECT_EQ (tracks[3].clipCount(), 1);
    EXPECT_TRUE (tracks[2].mix.mute);
    EXPECT_FLOAT_EQ (session.tape()->master.tape, 0.35f);
    EXPECT_TRUE (session.scissorsOn());
    EXPECT_EQ (session.selectedClip(), 1);
    EXPECT_EQ (session.tapeName(), "Late show, part one");
}

TEST_F (Snapshots, TheDeskKeepsTheChosenSkin)
{
    // The desk reads the skin folders and chooses its skin from the settings: the skin given on
    // the command line must survive that.
    const auto silver = snapshot ("unknown-scene");
    const auto walnut = snapshot ("unknown-scene", { "--skin", "1" });
    ASSERT_TRUE (walnut.isValid());
    // More than 5 percent of the picture, 46800 pixels, must change, so a few stray differences
    // can't pass for another skin.
    EXPECT_GT (spoolbox::testing::differingPixels (silver, walnut, 48), 1200 * 780 / 20);
    // A repeat with the same skin must match exactly, so the difference above comes from the skin
    // and not from chance between runs.
    EXPECT_TRUE (spoolbox::testing::sameImage (walnut, snapshot ("unknown-scene", { "--skin", "1" })));
}
