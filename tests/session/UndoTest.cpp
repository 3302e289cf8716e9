/*
 * Edits a Session's tape and checks what undo and redo bring back, and when they refuse. A step is
 * taken before the change and holds the tape together with the selection, armed track, highlight
 * and album dividers; undo puts it back and leaves a step for redo. A gesture gathers many commits
 * into one step, and none if the tape ends as it began. The tests change state by committing an
 * edited copy of the tape, or by writing fields through SessionTestAccess.
 */
#include "SessionFixture.h"

using namespace spoolbox;
using spoolbox::testing::makeClip;
using spoolbox::testing::makeTake;
using spoolbox::testing::SessionTest;

namespace
{
// One discrete command: an undo step, then the first track's volume set to v.
void setVolume (Session& s, float v)
{
    // Has to come before the commit: the step keeps the tape as it is now, and one taken
    // afterwards would bring back the new volume.
    s.pushUndo();
    auto t = *s.tape();
    t.tracks[0].mix.volume = v;
    s.commit (t, true);
}

// An unstacked setter as a knob turn calls it.
void turnVolume (Session& s, float v)
{
    // The edit is made on a copy, so the tape kept in earlier steps is not touched. No step is
    // pushed here; that is left to the gesture around the call.
    auto t = *s.tape();
    t.tracks[0].mix.volume = v;
    s.commit (t, true);
}

float volume (const Session& s)
{
    return s.tape()->tracks[0].mix.volume;
}
} // namespace

TEST_F (SessionTest, UndoStackKeepsTheNewestThreeHundredSteps)
{
    auto& s = open();
    // Steps hold the volumes from before each edit, 0 to 300. The 301st push drops the oldest, the
    // one with volume 0, so 300 undos end at 1.
    for (int i = 1; i <= 301; ++i)
        setVolume (s, (float) i);
    EXPECT_EQ (s.undoStack().size(), 300u);

    int undone = 0;
    while (! s.undoStack().empty())
    {
        s.undo();
        ++undone;
    }
    EXPECT_EQ (undone, 300);
    EXPECT_EQ (volume (s), 1.0f); // the first edit can no longer be undone
    EXPECT_EQ (s.redoStack().size(), 300u);

    s.redo();
    EXPECT_EQ (volume (s), 2.0f);
    setVolume (s, -5.0f); // a new edit after undo empties the redo stack
    EXPECT_TRUE (s.redoStack().empty());
    s.redo();
    EXPECT_EQ (volume (s), -5.0f);
}

TEST_F (SessionTest, UndoAndRedoMirrorEachOther)
{
    auto& s = open();
    setVolume (s, 3.0f);
    setVolume (s, 6.0f);
    // Both marks are cleared, so the undo itself has to raise them: the tape now differs from what
    // was saved.
    SessionTestAccess::takeUnsaved (s) = SessionTestAccess::tapeUnsaved (s) = false;
    s.undo();
    EXPECT_EQ (volume (s), 3.0f);
    EXPECT_TRUE (s.takeUnsaved() && s.tapeUnsaved());
    s.undo();
    EXPECT_EQ (volume (s), 0.0f);
    s.undo(); // nothing left: nothing happens
    EXPECT_EQ (volume (s), 0.0f);
    s.redo();
    s.redo();
    EXPECT_EQ (volume (s), 6.0f);
    EXPECT_EQ (s.undoStack().size(), 2u);
    EXPECT_TRUE (s.redoStack().empty());
}

TEST_F (SessionTest, GestureThatChangesNothingLeavesNoStep)
{
    auto& s = open();
    s.beginGesture();
    turnVolume (s, 3.0f);
    turnVolume (s, 0.0f); // back where it started
    // The tape is compared with the one from the start of the gesture: 0, 3 and 0 again is no
    // change, whatever happened in between.
    s.endGesture();
    EXPECT_TRUE (s.undoStack().empty());

    // Only the highlight moved.
    s.beginGesture();
    SessionTestAccess::highlightStart (s) = 100;
    SessionTestAccess::highlightEnd (s) = 900;
    s.endGesture();
    EXPECT_TRUE (s.undoStack().empty());
}

TEST_F (SessionTest, NestedGesturesMakeOneStep)
{
    auto& s = open();
    // Leaves one redo step behind, to show that the finished gesture empties the redo stack as a
    // single command does.
    setVolume (s, 1.0f);
    s.undo();
    ASSERT_EQ (s.redoStack().size(), 1u);

    s.beginGesture();
    turnVolume (s, 2.0f);
    s.beginGesture(); // joins the open gesture
    turnVolume (s, 4.0f);
    s.undo(); // refused while a gesture is open
    EXPECT_EQ (volume (s), 4.0f);
    // The inner begin opened nothing new, so this one call closes the whole gesture. Its step
    // holds the volume from before the first turn, and one undo goes from 4 straight to 0.
    s.endGesture();
    s.endGesture(); // nothing to close
    EXPECT_EQ (s.undoStack().size(), 1u);
    EXPECT_TRUE (s.redoStack().empty());
    s.undo();
    EXPECT_EQ (volume (s), 0.0f);
}

TEST_F (SessionTest, UndoWaitsForRecordingLoadingAndJobs)
{
    auto& s = open();
    setVolume (s, 2.0f);
    for (auto st :
         { TransportState::recording, TransportState::recordingPaused, TransportState::loading, TransportState::busy })
    {
        // The state is forced, with no real recording or job behind it. Undo has to leave both the
        // volume and the state alone.
        SessionTestAccess::state (s) = st;
        s.undo();
        EXPECT_EQ (volume (s), 2.0f);
        EXPECT_EQ (s.state(), st);
    }
}

TEST_F (SessionTest, UndoDuringPlaybackKeepsPlaying)
{
    auto& s = open();
    auto t = *s.tape();
    t.tracks[0].firstClip = makeClip (makeTake (48000));
    s.commit (t, false);
    setVolume (s, 2.0f);
    SessionTestAccess::state (s) = TransportState::playing;
    s.undo();
    EXPECT_EQ (volume (s), 0.0f);
    EXPECT_EQ (s.state(), TransportState::playing);

    // Unlike running playback, a pause does not survive an undo or redo: the transport ends up
    // stopped.
    SessionTestAccess::state (s) = TransportState::playbackPaused;
    s.redo();
    EXPECT_EQ (s.state(), TransportState::stopped);
}

TEST_F (SessionTest, UndoRestoresTheSelectionAndClampsThePlayhead)
{
    auto& s = open();
    s.setMode (Session::advancedDeck);
    auto t = *s.tape();
    t.tracks[2].firstClip = makeClip (makeTake (1000));
    // The second clip starts at 2000 and is 1000 long, so the tape ends at 3000, the limit for the
    // playhead below.
    t.tracks[2].addClip (makeClip (makeTake (1000), 2000));
    s.commit (t, false);
    s.selectClip (2, 1, true);
    SessionTestAccess::armedTrack (s) = 2;
    SessionTestAccess::highlightStart (s) = 2100;
    SessionTestAccess::highlightEnd (s) = 2500;
    SessionTestAccess::albumDividers (s) = { 2200 };
    // The step has to be taken after the selection, highlight and divider are set and before they
    // are changed, since it keeps them as they stand now.
    s.pushUndo();

    // Remove track 3 and move everything about.
    auto smaller = *s.tape();
    smaller.tracks.pop_back();
    SessionTestAccess::selectedTrack (s) = SessionTestAccess::armedTrack (s) = 0;
    SessionTestAccess::selectedClip (s) = 0;
    SessionTestAccess::clipPicked (s) = false;
    SessionTestAccess::highlightStart (s) = SessionTestAccess::highlightEnd (s) = 0;
    SessionTestAccess::albumDividers (s).clear();
    // Far past the end of the tape. The playhead is held to the restored length rather than
    // brought back from the step.
    SessionTestAccess::playhead (s) = 1'000'000;
    s.commit (smaller, true);

    s.undo();
    EXPECT_EQ (s.tape()->tracks.size(), 3u);
    EXPECT_EQ (s.selectedTrack(), 2);
    EXPECT_EQ (s.selectedClip(), 1);
    EXPECT_EQ (s.armedTrack(), 2);
    EXPECT_TRUE (s.clipPicked());
    EXPECT_EQ (s.highlightStart(), 2100);
    EXPECT_EQ (s.highlightEnd(), 2500);
    EXPECT_EQ (s.albumDividers(), std::vector<juce::int64> { 2200 });
    EXPECT_EQ (s.playhead(), 3000); // the tape's length
    EXPECT_EQ (s.state(), TransportState::stopped);
}

TEST_F (SessionTest, UndoToAnotherTakeForgetsTheSongNames)
{
    auto& s = open();
    auto t = *s.tape();
    t.tracks[0].firstClip = makeClip (makeTake (48000));
    s.commit (t, false);
    SessionTestAccess::albumDividers (s) = { 1000 };
    s.pushUndo(); // the step keeps divider 1000

    auto longer = *s.tape();
    // The other take is twice as long. Undo goes from 96000 frames back to 48000, and names given
    // to parts of the longer take no longer fit.
    longer.tracks[0].firstClip = makeClip (makeTake (96000));
    s.commit (longer, true);
    SessionTestAccess::albumDividers (s) = { 5000, 6000 };
    SessionTestAccess::songNameEntries (s).resize (3);
    SessionTestAccess::songNameEntries (s)[0].title = "First";
    SessionTestAccess::albumTitleEntry (s) = "Live";

    s.undo();
    EXPECT_TRUE (SessionTestAccess::songNameEntries (s).empty());
    EXPECT_TRUE (SessionTestAccess::albumTitleEntry (s).isEmpty());
    EXPECT_EQ (s.albumDividers(), std::vector<juce::int64> { 1000 });

    // Back to a take of the same length and rate: the names stay.
    SessionTestAccess::songNameEntries (s).resize (2);
    SessionTestAccess::albumTitleEntry (s) = "Kept";
    auto same = *s.tape();
    same.tracks[0].mix.volume = -3.0f;
    s.pushUndo();
    s.commit (same, true);
    s.undo();
    EXPECT_EQ (SessionTestAccess::songNameEntries (s).size(), 2u);
    EXPECT_EQ (SessionTestAccess::albumTitleEntry (s), "Kept");
}

TEST_F (SessionTest, UndoOnTheSimpleDeckToSeveralClipsShowsTheAdvancedDeck)
{
    auto& s = open();
    s.setMode (Session::advancedDeck);
    auto t = *s.tape();
    t.tracks[0].firstClip = makeClip (makeTake (1000));
    t.tracks[0].addClip (makeClip (makeTake (1000), 4000));
    s.commit (t, false);
    s.pushUndo();
    auto one = *s.tape();
    // Leaves one clip on the track, which the Simple deck can show. The undo below brings the
    // second clip back, so the Session has to change to the Advanced deck.
    one.tracks[0].furtherClips.clear();
    s.commit (one, true);
    s.setMode (Session::simpleDeck);
    ASSERT_EQ (s.mode(), Session::simpleDeck);

    s.undo();
    EXPECT_EQ (s.mode(), Session::advancedDeck);
    EXPECT_EQ (s.tape()->tracks[0].clipCount(), 2);
}

TEST_F (SessionTest, UndoStepOfTheSimpleDeckHoldsTrackAndClipZero)
{
    auto& s = open();
    SessionTestAccess::selectedTrack (s) = 0;
    // The track has no clip 4. The step must not keep such a number, or undo would select a clip
    // that does not exist; numbers out of range, -2 as well, become 0.
    SessionTestAccess::selectedClip (s) = 4;
    const auto simple = s.undoStep();
    EXPECT_EQ (simple.selection.clip, 0);

    s.setMode (Session::advancedDeck);
    SessionTestAccess::selectedTrack (s) = 1;
    SessionTestAccess::selectedClip (s) = 4; // track 2 has no further clips
    EXPECT_EQ (s.undoStep().selection.track, 1);
    EXPECT_EQ (s.undoStep().selection.clip, 0);
    SessionTestAccess::selectedClip (s) = -2;
    EXPECT_EQ (s.undoStep().selection.clip, 0);
}
