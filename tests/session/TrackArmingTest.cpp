/*
 * Arms tracks by number and checks which one ends up armed, whether a change message went out and
 * that no undo step was made; during a recording the armed track stays fixed.
 */
#include "SessionFixture.h"

using namespace spoolbox;
using namespace spoolbox::testing;

using TrackArming = SessionTest;

TEST_F (TrackArming, ArmsTheTrackHeldToTheTracksWithAChangeMessage)
{
    auto& s = open();
    s.setMode (Session::advancedDeck); // three tracks
    ChangeCounter changes (s);
    changes.take();
    s.armTrack (2);
    EXPECT_EQ (s.armedTrack(), 2);
    EXPECT_GE (changes.take(), 1);
    // Three tracks have the numbers 0 to 2, so 9 is held to 2 and -4 to 0.
    s.armTrack (9);
    EXPECT_EQ (s.armedTrack(), 2);
    s.armTrack (-4);
    EXPECT_EQ (s.armedTrack(), 0);
    EXPECT_TRUE (s.undoStack().empty()); // arming is no edit of the tape
}

TEST_F (TrackArming, DoesNothingWhileRecording)
{
    for (auto state : { TransportState::recording, TransportState::recordingPaused })
    {
        auto& s = open();
        s.setMode (Session::advancedDeck);
        s.armTrack (1);
        SessionTestAccess::state (s) = state;
        ChangeCounter changes (s);
        // Empties the counter, so only messages from armTrack count below.
        changes.take();
        s.armTrack (2);
        EXPECT_EQ (s.armedTrack(), 1);
        EXPECT_EQ (changes.take(), 0);
        SessionTestAccess::state (s) = TransportState::empty;
    }
}
