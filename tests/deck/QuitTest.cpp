// The quit question: when it is asked, what it says, and that only Close goes on.

#include "DeckTesting.h"
#include "formats/SaveFormat.h"

using namespace spoolbox;
using namespace spoolbox::ui;
using spoolbox::testing::answerBox;
using spoolbox::testing::DeckTest;

// With nothing to lose the callback runs inside requestQuit(), without a box. After a recording
// that takes both the take and the whole tape to be saved.
TEST_F (DeckTest, NothingRecordedOrEverythingSavedClosesAtOnce)
{
    int closed = 0;
    deck->requestQuit ([&] { ++closed; });
    EXPECT_EQ (closed, 1);
    holdSeconds (5.0);
    saveTake();
    saveWholeTape();
    deck->requestQuit ([&] { ++closed; });
    EXPECT_EQ (closed, 2);
}

TEST_F (DeckTest, AnUnsavedTakeAsksAndOnlyCloseGoesOn)
{
    holdSeconds (5.0);
    EXPECT_EQ (quitQuestion (*session), "Close Spoolbox?\n\n\"Take 1\" has not been saved. (A recording stays in "
                                        "LOAD > Earlier takes, without your edits.)");
    int closed = 0;
    deck->requestQuit ([&] { ++closed; });
    // The box is open and unanswered here; the callback has to wait for the answer.
    EXPECT_EQ (closed, 0);
    // answerBox() is given the button: 0 cancels and drops the callback, 1 lets it run. A
    // cancelled request leaves nothing behind, so the next one asks afresh.
    ASSERT_TRUE (answerBox (0)); // Cancel
    EXPECT_EQ (closed, 0);
    deck->requestQuit ([&] { ++closed; });
    ASSERT_TRUE (answerBox (1)); // Close
    EXPECT_EQ (closed, 1);
}

TEST_F (DeckTest, OtherTracksOfAnUnsavedTapeAreAskedAbout)
{
    holdSeconds (5.0);
    TapeState t = polled::tape (*session);
    t.addTrack();
    t.tracks[1].firstClip = spoolbox::testing::makeClip (spoolbox::testing::makeTake (48000), 0, "Other");
    session->commit (t, true);
    // Saving the take covers only the selected track, so "Take 1" leaves the question while the
    // second track stays in it until the whole tape is saved.
    saveTake();
    EXPECT_TRUE (quitQuestion (*session).contains ("Your other tracks have not been saved."));
    EXPECT_FALSE (quitQuestion (*session).contains ("Take 1"));
    saveWholeTape();
    EXPECT_EQ (quitQuestion (*session), "");
}

TEST_F (DeckTest, ASaveInProgressIsAskedAboutAndNamed)
{
    holdSeconds (30.0);
    // With the take already saved, the running save is the only thing left to ask about.
    saveTake();
    SaveOptions options;
    const auto target = folder.getChildFile ("My Song.wav");
    session->saveTo (target, options, false);
    // The question depends on the save still being under way, so the test stops here if it has
    // already ended.
    ASSERT_EQ (polled::transport (*session), TransportState::busy);
    EXPECT_EQ (quitQuestion (*session), "Close Spoolbox?\n\nSpoolbox is still saving My Song.wav. Closing now stops "
                                        "it and that file is not written.");
    // Lets the save finish before the fixture is taken down.
    spoolbox::testing::runUntilIdle (*session);
}
