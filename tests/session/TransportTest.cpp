/*
 * Drives a Session's transport by hand and checks its state, playhead, cursor and what is queued
 * for the player. A start or jump shows in pendingSeek and the end of playback in stopPosition and
 * pendingStop; playerAt then plays the part of the audio thread. Animated moves run on a clock
 * that advance pushes on, and timerCallback ends them. The stored playhead keeps its place during
 * playback and moves, and is brought up to date by a pause, a stop or the end of a move.
 * SessionTestAccess sets fields directly, without the effects the public calls have.
 */
#include "EditTestUtil.h"

#include <cmath>
#include <limits>

using namespace spoolbox;
using namespace spoolbox::testing;

// The player of a Session without audio never renders: its position stays wherever the test puts
// it, and a queued seek stays queued until the test clears it.

namespace
{
constexpr double rate = 48000.0;

class TransportTest : public SessionTest
{
protected:
    // Gives a Session on the Simple deck with one take of the given length, so frames is also
    // where the tape ends. The undo stack is emptied last, so a test starts without steps from the
    // setup.
    Session& simple (juce::int64 frames, double takeRate = rate)
    {
        auto& s = open();
        s.replaceTape (tapeWith (makeTake (frames, takeRate)), "", Session::simpleDeck);
        SessionTestAccess::undoStack (s).clear();
        return s;
    }

    // Equal ends mean no highlight: after highlight (s, 0, 0) playback runs to the end of the tape
    // again.
    static void highlight (Session& s, juce::int64 a, juce::int64 b)
    {
        TimeRange r { a, b };
        s.setSelection (r);
    }

    // As if the audio thread had made the queued jump and got to position.
    static void playerAt (Session& s, juce::int64 position)
    {
        // -1 means that no jump is waiting. A jump left in the queue would count as the current
        // place: skip, for one, adds to a queued jump rather than to position.
        SessionTestAccess::player (s).pendingSeek = -1;
        SessionTestAccess::player (s).position = position;
    }

    // One second is longer than the longest move, which takes 900 ms. Time alone does not end a
    // move, so the timer tick has to follow.
    void finishMove (Session& s)
    {
        advance (1.0);
        s.timerCallback();
    }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Where PLAY starts and stops

TEST_F (TransportTest, PlayStartsAndStopsWhereThePlayheadHighlightLoopAndModeSay)
{
    struct Case
    {
        const char* what;
        juce::int64 playhead, cursor, highlightA, highlightB;
        int playMode;
        juce::int64 from, stop;
        bool loops;
    };
    const juce::int64 n = 48000;
    // Mode 1 loops the highlight, mode 2 the selected clip, and mode 3 starts at the cursor and
    // ignores the highlight. A highlight from 10000 to 10384 is 384 samples long and plays once,
    // stopping at 10384; one sample more and it loops. While looping, the stop position is the end
    // of the tape, not of the highlight. A start at the very end goes back to 0.
    const Case cases[] = {
        { "before a highlight", 5000, 0, 10000, 20000, 0, 10000, 20000, false },
        { "inside a highlight", 15000, 0, 10000, 20000, 0, 15000, 20000, false },
        { "after a highlight", 25000, 0, 10000, 20000, 0, 10000, 20000, false },
        { "no highlight", 1000, 0, 0, 0, 0, 1000, n, false },
        { "at the end, no highlight", n, 0, 0, 0, 0, 0, n, false },
        { "loop of 384 samples plays once", 0, 0, 10000, 10384, 1, 10000, 10384, false },
        { "loop of 385 samples loops", 0, 0, 10000, 10385, 1, 10000, n, true },
        { "loop from inside", 10100, 0, 10000, 10385, 1, 10100, n, true },
        { "loop the selected clip", 3000, 0, 0, 0, 2, 3000, n, true },
        { "mode 3 starts at the cursor", 30000, 2000, 10000, 20000, 3, 2000, n, false },
        { "mode 3 with the cursor at the end", 30000, n, 0, 0, 3, 0, n, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& s = simple (n);
        highlight (s, c.highlightA, c.highlightB);
        s.setPlayMode (c.playMode);
        // Playhead and cursor are written last and directly, so they hold the case's values
        // whatever the calls above do to them.
        SessionTestAccess::playhead (s) = c.playhead;
        SessionTestAccess::cursor (s) = c.cursor;

        s.play();
        ASSERT_EQ (s.state(), TransportState::playing);
        EXPECT_EQ (s.player().pendingSeek.load(), c.from);
        EXPECT_EQ (s.player().stopPosition.load(), c.stop);
        // The stop position the session keeps telling the player agrees with PLAY's own.
        EXPECT_EQ (s.player().pendingStop.load(), c.stop);
        EXPECT_EQ (s.player().loopOn.load(), c.loops);
        EXPECT_EQ (s.playhead(), c.playhead); // PLAY never moves the playhead
    }
}

TEST_F (TransportTest, PlayOnTheAdvancedDeckCoversTheTapesExtent)
{
    auto t = tapeWith (makeTake (48000), 3);
    // The audio now covers 10000 to 58000 on the first track and 90000 to 91000 on the third. The
    // extent runs from the earliest start to the latest end, 10000 to 91000, with the gap between
    // the clips inside it.
    t.tracks[0].firstClip.offset = 10000;
    t.tracks[2].firstClip = makeClip (makeTake (1000), 90000, "Late");
    auto& s = open();
    s.replaceTape (t, "", Session::advancedDeck);

    s.play();
    EXPECT_EQ (s.player().pendingSeek.load(), 10000); // the playhead at 0 lies before the extent
    EXPECT_EQ (s.player().stopPosition.load(), 91000);

    s.stop();
    // Has to come after stop, which writes the player's position into the playhead.
    SessionTestAccess::playhead (s) = 50000;
    s.play();
    EXPECT_EQ (s.player().pendingSeek.load(), 50000);
}

TEST_F (TransportTest, PlayIsRefusedWithoutAudioAndWhenNothingIsLeft)
{
    // A Session just opened holds no take, so PLAY leaves it empty and the player silent. The
    // second half has a take, but there the busy state stands in the way.
    auto& s = open();
    s.play();
    EXPECT_EQ (s.state(), TransportState::empty);
    EXPECT_FALSE (s.player().playing.load());

    auto& t = simple (1000);
    SessionTestAccess::state (t) = TransportState::busy;
    t.play();
    EXPECT_EQ (t.state(), TransportState::busy);
    EXPECT_FALSE (t.player().playing.load());
}

TEST_F (TransportTest, PlayWhilePlayingStartsAgainFromTheSameStartPoint)
{
    auto& s = simple (48000);
    SessionTestAccess::playhead (s) = 4000;
    s.play();
    // The player has gone on to 30000, but PLAY left the playhead at 4000, and that is where the
    // second PLAY starts.
    playerAt (s, 30000);
    s.play();
    EXPECT_EQ (s.player().pendingSeek.load(), 4000);
    EXPECT_EQ (s.state(), TransportState::playing);
}

TEST_F (TransportTest, PauseKeepsThePositionAndModeThreeResumesAtTheCursor)
{
    auto& s = simple (48000);
    s.play();
    playerAt (s, 12345);
    // The first pause copies the player's position into the playhead, and the second resumes from
    // there: 12345 goes in and comes back as the queued jump.
    s.pause();
    EXPECT_EQ (s.state(), TransportState::playbackPaused);
    EXPECT_EQ (s.playhead(), 12345);
    EXPECT_FALSE (s.player().playing.load());
    s.pause();
    EXPECT_EQ (s.state(), TransportState::playing);
    EXPECT_EQ (s.player().pendingSeek.load(), 12345);

    s.stop();
    s.setPlayMode (3);
    SessionTestAccess::cursor (s) = 700;
    s.play();
    playerAt (s, 20000);
    // In mode 3 the second pause queues the cursor, 700, and not the 20000 where playback was
    // paused.
    s.pause();
    s.pause();
    EXPECT_EQ (s.player().pendingSeek.load(), 700);
}

TEST_F (TransportTest, TheStopPositionFollowsTheHighlightWhilePlaying)
{
    auto& s = simple (48000);
    s.play();
    // Changing the highlight during playback sends the player a new stop position at once, without
    // another PLAY. With the highlight gone, the stop falls back to the tape's end at 48000.
    highlight (s, 5000, 9000);
    EXPECT_EQ (s.player().pendingStop.load(), 9000);
    highlight (s, 0, 0);
    EXPECT_EQ (s.player().pendingStop.load(), 48000);
}

// ---------------------------------------------------------------------------------------------
// STOP by state

TEST_F (TransportTest, StopByState)
{
    {
        SCOPED_TRACE ("playing");
        auto& s = simple (48000);
        s.play();
        playerAt (s, 12345);
        s.stop();
        EXPECT_EQ (s.state(), TransportState::stopped);
        EXPECT_EQ (s.playhead(), 12345);
        EXPECT_FALSE (s.player().playing.load());
    }
    {
        SCOPED_TRACE ("playback paused");
        auto& s = simple (48000);
        s.play();
        playerAt (s, 222);
        s.pause();
        s.stop();
        EXPECT_EQ (s.state(), TransportState::stopped);
        EXPECT_EQ (s.playhead(), 222);
    }
    {
        SCOPED_TRACE ("moving: the move ends where it stands");
        auto& s = simple (48000 * 10);
        s.moveTo (48000 * 10);
        // The duration is in milliseconds and advance takes seconds, so dividing by 2000 gives
        // half the move. The easing curve is symmetric: half the time is half the distance, 5 of
        // the 10 seconds.
        advance (SessionTestAccess::glideDurationMs (s) / 2000.0);
        s.stop();
        EXPECT_EQ (s.state(), TransportState::stopped);
        EXPECT_EQ (s.playhead(), 48000 * 5);
    }
    {
        SCOPED_TRACE ("busy: the job is asked to stop");
        auto& s = simple (48000);
        SessionTestAccess::state (s) = TransportState::busy;
        // STOP sets the cancel request but leaves the state busy; it does not declare the job over
        // by itself.
        s.stop();
        EXPECT_TRUE (SessionTestAccess::runningJob (s).cancelRequested());
        EXPECT_EQ (s.state(), TransportState::busy);
        SessionTestAccess::state (s) = TransportState::stopped;
    }
    {
        SCOPED_TRACE ("stopped and empty: nothing");
        auto& s = simple (48000);
        SessionTestAccess::playhead (s) = 77;
        ChangeCounter changes (s);
        // Throws away what has been counted so far, so the zero below speaks for stop alone.
        changes.take();
        s.stop();
        EXPECT_EQ (s.state(), TransportState::stopped);
        EXPECT_EQ (s.playhead(), 77);
        EXPECT_EQ (changes.take(), 0);
    }
}

TEST_F (TransportTest, PlayOrStopTogglesPlayback)
{
    auto& s = simple (48000);
    s.playOrStop();
    EXPECT_EQ (s.state(), TransportState::playing);
    s.playOrStop();
    EXPECT_EQ (s.state(), TransportState::stopped);
}

// ---------------------------------------------------------------------------------------------
// The animated move

TEST_F (TransportTest, MoveDurationsGrowWithTheDistanceWithinTheirLimits)
{
    struct Case
    {
        double takeRate, seconds, ms;
    };
    // A move takes 250 ms plus 110 times log2 (1 + seconds), at most 900. One second gives 110 * 1
    // + 250 = 360, at any of the three rates, because the distance is measured in seconds and not
    // in samples. A single sample adds about 0.003 ms, which the tolerance of 0.01 lets pass as
    // 250.
    const Case cases[] = {
        { 48000.0, 1.0, 360.0 },           { 44100.0, 1.0, 360.0 },
        { 96000.0, 1.0, 360.0 },           { 48000.0, 10.0, 110.0 * std::log2 (11.0) + 250.0 },
        { 48000.0, 60.0, 900.0 }, // 902 lowered to 900
        { 48000.0, 1.0 / 48000.0, 250.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.takeRate);
        SCOPED_TRACE (c.seconds);
        // Rounds rather than truncates, so that a product just under a whole number, possible with
        // 1/48000, does not lose a sample. The take is made 10 samples longer, which keeps the
        // target inside the tape.
        const auto distance = (juce::int64) std::llround (c.seconds * c.takeRate);
        auto& s = simple (distance + 10, c.takeRate);
        s.moveTo (distance);
        EXPECT_EQ (s.state(), TransportState::moving);
        EXPECT_NEAR (SessionTestAccess::glideDurationMs (s), c.ms, 0.01);
    }
}

TEST_F (TransportTest, AMoveIsHalfwayAtHalfItsDurationAndEndsOnTheTick)
{
    auto& s = simple (480000);
    s.moveTo (480000);
    EXPECT_EQ (s.reelSpeed(), 14.0f);
    const double duration = SessionTestAccess::glideDurationMs (s);

    advance (duration / 2000.0);
    EXPECT_EQ (s.playheadPosition(), 240000);
    EXPECT_EQ (s.playhead(), 0); // the stored playhead waits for the end of the move
    // Three quarters of the time have now passed. Smoothstep gives 3 * 0.5625 - 2 * 0.421875 =
    // 0.84375, so the position is near 405000, where a linear move would be at 360000.
    advance (duration / 4000.0);
    EXPECT_GT (s.playheadPosition(), 240000 + 240000 / 2); // smoothstep: past the linear point

    advance (duration / 4000.0); // the duration is over, the tick has not come yet
    EXPECT_EQ (s.playheadPosition(), 480000);
    EXPECT_EQ (s.state(), TransportState::moving);
    s.timerCallback();
    EXPECT_EQ (s.state(), TransportState::stopped);
    EXPECT_EQ (s.playhead(), 480000);
    EXPECT_EQ (s.reelSpeed(), 0.0f);

    // The sign of the reel speed gives the direction: this move runs back to the start.
    s.moveTo (0);
    EXPECT_EQ (s.reelSpeed(), -14.0f);
}

TEST_F (TransportTest, AMoveToWhereThePlayheadStandsStartsNothing)
{
    auto& s = simple (48000);
    SessionTestAccess::playhead (s) = 1000;
    ChangeCounter changes (s);
    changes.take();
    s.moveTo (1000);
    EXPECT_EQ (s.state(), TransportState::stopped);
    EXPECT_EQ (changes.take(), 0);

    // A running move that is asked to end where it stands stops.
    s.moveTo (2000);
    // The move of 1000 samples takes about 253 ms, so after a second it has reached 2000 while the
    // state is still moving, since no tick has come. Asking for 2000 again then ends it, with a
    // change message because the state changes.
    advance (1.0);
    changes.take();
    s.moveTo (2000);
    EXPECT_EQ (s.state(), TransportState::stopped);
    EXPECT_EQ (s.playhead(), 2000);
    EXPECT_GT (changes.take(), 0);
}

TEST_F (TransportTest, ANewMoveDuringAMoveStartsFromThePositionReachedWithoutAChangeMessage)
{
    auto& s = simple (480000);
    SessionTestAccess::playhead (s) = 480000;
    s.moveTo (0);
    // Halfway from 480000 to 0 is 240000. The new move has to start there; starting from the
    // stored playhead, still 480000, would make the picture jump.
    advance (SessionTestAccess::glideDurationMs (s) / 2000.0);
    ChangeCounter changes (s);
    changes.take();
    s.moveTo (100000);
    EXPECT_EQ (SessionTestAccess::glideFrom (s), 240000.0);
    EXPECT_EQ (SessionTestAccess::glideStartMs (s), ms);
    EXPECT_EQ (s.state(), TransportState::moving);
    // The state was moving before and is moving after, so listeners have nothing new to learn.
    EXPECT_EQ (changes.take(), 0);
}

// ---------------------------------------------------------------------------------------------
// Going to the start and the end

TEST_F (TransportTest, GoToStartTwiceGoesToTheTakesStartThenToZero)
{
    auto& s = simple (48000);
    auto edit = s.currentEdit();
    // Trimming the first 10000 samples puts the take's start at 10000. From further on, goToStart
    // aims there first; once the playhead stands on it, the next call goes on to 0.
    edit.trimIn = 10000;
    ASSERT_TRUE (s.setEdit (edit));
    SessionTestAccess::playhead (s) = 30000;

    s.goToStart();
    EXPECT_EQ (s.state(), TransportState::moving);
    EXPECT_EQ (SessionTestAccess::glideTarget (s), 10000);
    // The cursor takes the target at once, while the playhead arrives only with the end of the
    // move.
    EXPECT_EQ (s.cursor(), 10000);
    finishMove (s);
    EXPECT_EQ (s.playhead(), 10000);

    s.goToStart();
    EXPECT_EQ (SessionTestAccess::glideTarget (s), 0);
    finishMove (s);
    EXPECT_EQ (s.playhead(), 0);
    EXPECT_EQ (s.state(), TransportState::stopped);
}

TEST_F (TransportTest, GoingToStartOrEndWhilePlaying)
{
    auto& s = simple (48000);
    SessionTestAccess::playhead (s) = 20000;
    s.play();
    playerAt (s, 30000);
    // During playback goToStart only queues a jump for the player and leaves the stored playhead
    // alone, just as PLAY does.
    s.goToStart();
    EXPECT_EQ (s.state(), TransportState::playing); // no move: playback goes on from the start
    EXPECT_EQ (s.player().pendingSeek.load(), 0);
    EXPECT_EQ (s.playhead(), 20000);

    // Going to the end leaves nothing to play, so playback stops and the playhead is set there
    // directly, without a move.
    s.goToEnd();
    EXPECT_EQ (s.state(), TransportState::stopped);
    EXPECT_EQ (s.playhead(), 48000);
    EXPECT_EQ (s.cursor(), 48000);
    EXPECT_FALSE (s.player().playing.load());
}

TEST_F (TransportTest, GoToEndFromPauseGlidesAndEndsStopped)
{
    auto& s = simple (48000);
    s.play();
    playerAt (s, 1000);
    s.pause();
    // From a pause the same call glides instead. The state has to end as stopped, not go back to
    // paused.
    s.goToEnd();
    EXPECT_EQ (s.state(), TransportState::moving);
    finishMove (s);
    EXPECT_EQ (s.state(), TransportState::stopped);
    EXPECT_EQ (s.playhead(), 48000);
}

// ---------------------------------------------------------------------------------------------
// Skipping and clicking

TEST_F (TransportTest, QuickSkipsAddUpBeforeThePlayerJumps)
{
    auto& s = simple (48000 * 60);
    s.play();
    playerAt (s, 48000);
    s.skip (5.0);
    // The first skip queued 1 + 5 = 6 seconds, and this one adds to the queued place, giving 11.
    // Counting from the player's position, still at 1 second, would lose the first skip.
    s.skip (5.0); // the player has not made the first jump yet
    EXPECT_EQ (s.player().pendingSeek.load(), 48000 * 11);
    EXPECT_EQ (s.cursor(), 48000 * 11);
    EXPECT_EQ (s.state(), TransportState::playing);

    // Minus 100 seconds would land far before the tape; the jump is held to 0.
    s.skip (-100.0);
    EXPECT_EQ (s.player().pendingSeek.load(), 0);
}

TEST_F (TransportTest, SkipToTheStopPositionStopsThere)
{
    auto& s = simple (48000 * 60);
    highlight (s, 0, 48000 * 10);
    s.play();
    playerAt (s, 48000 * 8);
    // 8 + 5 = 13 seconds lies past the highlight's end at 10, so playback stops and both playhead
    // and cursor are held to 10 seconds.
    s.skip (5.0);
    EXPECT_EQ (s.state(), TransportState::stopped);
    EXPECT_EQ (s.playhead(), 48000 * 10);
    EXPECT_EQ (s.cursor(), 48000 * 10);
    EXPECT_FALSE (s.player().playing.load());
}

TEST_F (TransportTest, SkipWhileStoppedMovesThePlayheadAndIgnoresNonsense)
{
    auto& s = simple (48000 * 60);
    s.skip (2.5);
    EXPECT_EQ (s.playhead(), 120000);
    s.skip (1000.0);
    EXPECT_EQ (s.playhead(), 48000 * 60); // the far limit
    // Infinities and NaN are ignored, not clamped: the playhead stands at the far limit, and a
    // clamped minus infinity would send it to 0.
    for (double bad : { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN() })
    {
        s.skip (bad);
        EXPECT_EQ (s.playhead(), 48000 * 60);
    }
    // The resulting place is rounded, not the step: 2880000 - 1.5 = 2879998.5 becomes 2879999.
    // Rounding the step first, -1.5 to -2, would give 2879998.
    s.skip (-1.5 / 48000.0); // one and a half samples back: halves round away from zero
    EXPECT_EQ (s.playhead(), 48000 * 60 - 1);
}

TEST_F (TransportTest, SetPlayheadClampsAndOnlyMovesTheCursorPastTheStopPosition)
{
    auto& s = simple (48000);
    s.setPlayhead (-50);
    EXPECT_EQ (s.playhead(), 0);
    s.setPlayhead (1 << 30);
    EXPECT_EQ (s.playhead(), 48000);

    SessionTestAccess::playhead (s) = 0;
    highlight (s, 0, 1000);
    s.play();
    playerAt (s, 10);
    // 5000 lies past the stop position at 1000, so only the cursor goes there. The queue stays at
    // -1 and playback is not disturbed; 500 lies before the stop, so the player is sent there.
    s.setPlayhead (5000);
    EXPECT_EQ (s.cursor(), 5000);
    EXPECT_EQ (s.player().pendingSeek.load(), -1);
    s.setPlayhead (500);
    EXPECT_EQ (s.player().pendingSeek.load(), 500);
    EXPECT_EQ (s.state(), TransportState::playing);

    // A click during a move ends it at the click.
    s.stop();
    s.moveTo (40000);
    // The click wins over the running move: the playhead goes straight to 3000 and no glide to
    // 40000 remains.
    s.setPlayhead (3000);
    EXPECT_EQ (s.state(), TransportState::stopped);
    EXPECT_EQ (s.playhead(), 3000);
}

// ---------------------------------------------------------------------------------------------
// LOOP and the modes

TEST_F (TransportTest, LoopAndModesSetEachOtherAndExplainThemselves)
{
    auto& s = simple (48000);
    // LOOP is no separate switch: turning it on selects mode 1 and turning it off selects mode 0.
    // The other way round, modes 1 and 2 count as looping and mode 3 does not.
    s.setLoop (true);
    EXPECT_EQ (s.playMode(), 1);
    EXPECT_EQ (s.statusText(), "LOOP plays a selection round and round: drag across the tape to choose one.");
    s.setLoop (false);
    EXPECT_EQ (s.playMode(), 0);
    EXPECT_FALSE (s.loop());

    s.setPlayMode (2);
    EXPECT_TRUE (s.loop());
    // Nothing is highlighted here, so the text says what is missing and what PLAY does until then.
    s.setPlayMode (1);
    EXPECT_EQ (s.statusText(), "Highlight a section to loop. Until then, PLAY uses normal playback.");
    s.setPlayMode (3);
    EXPECT_FALSE (s.loop());
    EXPECT_EQ (s.statusText(),
               "PLAY returns to the last cursor point. Click the ruler or waveform to move that point.");
}

// ---------------------------------------------------------------------------------------------
// Meters and reels

TEST_F (TransportTest, MeterLevelsAreTakenOnce)
{
    auto& s = simple (48000);
    // All left samples have the size 0.5, so peak and RMS are both 0.5. On the right the RMS is
    // the root of 0.0625 / 4, which is 0.125, under a peak of 0.25.
    const float left[4] = { 0.5f, -0.5f, 0.5f, -0.5f };
    const float right[4] = { 0.25f, 0.0f, 0.0f, 0.0f };
    SessionTestAccess::player (s).meter.measure (left, right, 4);
    // Reading the levels empties the meter, so a second reading finds 0 frames. lastMeter still
    // gives the levels read here without taking new ones.
    const auto m = s.meterLevels();
    EXPECT_EQ (m.frames, 4);
    EXPECT_FLOAT_EQ (m.peakLeft, 0.5f);
    EXPECT_FLOAT_EQ (m.rmsLeft, 0.5f);
    EXPECT_FLOAT_EQ (m.rmsRight, 0.125f);
    EXPECT_FLOAT_EQ (s.lastMeter().peakRight, 0.25f);

    const auto again = s.meterLevels();
    EXPECT_EQ (again.frames, 0);
    EXPECT_EQ (again.peakLeft, 0.0f);
    EXPECT_EQ (again.rmsLeft, 0.0f);
}

TEST_F (TransportTest, ReelsTurnWhilePlayingAndStandWhenPaused)
{
    auto& s = simple (48000);
    EXPECT_EQ (s.reelSpeed(), 0.0f);
    s.play();
    EXPECT_EQ (s.reelSpeed(), 1.0f);
    s.pause();
    EXPECT_EQ (s.reelSpeed(), 0.0f);
}

// ---------------------------------------------------------------------------------------------
// SCRAP and a blank tape

TEST_F (TransportTest, ScrapOnTheSimpleDeckEmptiesTheDeckAndUndoBringsTheTakeBack)
{
    auto t = tapeWith (makeTake (48000));
    t.tracks[0].firstClip.takeName = "";
    auto& s = open();
    s.replaceTape (t, "", Session::simpleDeck);
    // Both start away from 0, so the playhead's return to 0 is the work of the scrap.
    SessionTestAccess::playhead (s) = SessionTestAccess::cursor (s) = 100;

    s.scrapTake (0);
    EXPECT_EQ (s.statusText(), "Scrapped the take. Ctrl+Z brings it back.");
    EXPECT_EQ (s.state(), TransportState::empty);
    EXPECT_EQ (s.playhead(), 0);
    EXPECT_FALSE (s.takeUnsaved());
    EXPECT_EQ (s.tape()->tracks[0].firstClip.take, nullptr);

    s.undo();
    EXPECT_NE (s.tape()->tracks[0].firstClip.take, nullptr);
    s.scrapTake (5); // no such track
    s.scrapTake (-1);
    EXPECT_NE (s.tape()->tracks[0].firstClip.take, nullptr);
}

TEST_F (TransportTest, ScrapOnTheAdvancedDeckNamesTheTrackAndKeepsTheOthers)
{
    auto t = tapeWith (makeTake (48000), 3);
    t.tracks[1].firstClip = makeClip (makeTake (1000), 0, "Take B");
    // With two clips on the track, the status names only the first, yet the scrap removes both.
    t.tracks[1].addClip (makeClip (makeTake (1000), 5000, "Take C"));
    auto& s = open();
    s.replaceTape (t, "", Session::advancedDeck);

    s.scrapTake (1);
    EXPECT_EQ (s.statusText(), "Scrapped \"Take B\" from " + t.tracks[1].name + ". Ctrl+Z brings it back.");
    EXPECT_EQ (s.tape()->tracks[1].clipCount(), 0);
    EXPECT_EQ (s.tape()->tracks[1].firstClip.take, nullptr);
    EXPECT_EQ (s.state(), TransportState::stopped); // track 1 still holds audio

    // This was the last track with audio, so only now does the deck count as empty.
    s.scrapTake (0);
    EXPECT_EQ (s.state(), TransportState::empty);
    s.undo();
    // Each scrap is a step of its own: the first undo brings back the first track's take, the
    // second both clips of the other track.
    s.undo();
    EXPECT_EQ (s.tape()->tracks[1].clipCount(), 2);
}

TEST_F (TransportTest, NewTapeKeepsTheRateAndIsUndoable)
{
    // A rate other than the fixture's usual 48000 shows that the blank tape takes over the old
    // rate and not a default.
    auto& s = simple (48000, 44100.0);
    SessionTestAccess::tapeName (s) = "Old";
    const auto before = s.tape();
    s.newTape();
    EXPECT_EQ (s.state(), TransportState::empty);
    EXPECT_EQ (s.tape()->tracks.size(), 1u);
    EXPECT_EQ (s.tape()->rate, before->rate);
    EXPECT_FALSE (s.takeUnsaved());
    EXPECT_FALSE (s.tapeUnsaved());
    EXPECT_TRUE (s.tapeName().isEmpty());
    EXPECT_EQ (s.statusText(), "A blank tape. Ctrl+Z brings the old one back.");
    s.undo();
    // The take is compared by pointer: undo brings back the same audio, not a copy.
    EXPECT_EQ (s.tape()->tracks[0].firstClip.take, before->tracks[0].firstClip.take);
}
