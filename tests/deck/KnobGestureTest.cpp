// The Simple deck's knobs and the gesture rule that turns their gestures into undo steps.

#include "DeckTesting.h"

using namespace spoolbox;
using spoolbox::testing::DeckTest;

// gestureMs is the clock of the gesture rule and is moved by hand, so the gap between two turns is
// exact. With 600 ms between them both turns share one step, and a single undo goes back to 0 dB.
TEST_F (DeckTest, TwoVolumeTurnsWithin700MillisecondsAreOneStep)
{
    holdSeconds (60.0);
    turn (deck->volumeKnob, 40.0f);
    const float first = gain();
    EXPECT_GT (first, 0.0f);
    gestureMs += 600.0;
    turn (deck->volumeKnob, 40.0f);
    EXPECT_GT (gain(), first);
    EXPECT_EQ (undoDepth(), 1u);
    session->undo();
    EXPECT_EQ (gain(), 0.0f);
}

TEST_F (DeckTest, TurnsFurtherApartOrOnAnotherKnobAreStepsOfTheirOwn)
{
    holdSeconds (60.0);
    turn (deck->volumeKnob, 40.0f);
    // Only 100 ms have passed, so it is the change of knob and not the time that begins a new
    // step.
    gestureMs += 100.0;
    turn (deck->fadeInKnob, 40.0f);
    EXPECT_EQ (undoDepth(), 2u);

    gestureMs += 100.0;
    turn (deck->fadeInKnob, 20.0f);
    EXPECT_EQ (undoDepth(), 2u) << "the same knob again joins its run";
    // A gap of exactly 700 ms is already too long to join; the limit itself does not belong to the
    // run.
    gestureMs += 700.0;
    turn (deck->fadeInKnob, 20.0f);
    EXPECT_EQ (undoDepth(), 3u) << "700 ms after the last end begins anew";

    // A step pushed by something else since ends the run.
    gestureMs += 100.0;
    // This push makes the depth 4. The turn after it may not join the older step beneath, so it
    // adds a fifth.
    session->pushUndo();
    turn (deck->fadeInKnob, 20.0f);
    EXPECT_EQ (undoDepth(), 5u);
}

TEST_F (DeckTest, ADoubleClickResetIsUndoneAlone)
{
    holdSeconds (60.0);
    turn (deck->volumeKnob, 40.0f);
    const float turned = gain();
    // Well past the 700 ms, so the reset cannot join the turn before it.
    gestureMs += 2000.0;
    window->doubleClick (centreOf (deck->volumeKnob));
    EXPECT_EQ (gain(), 0.0f);
    EXPECT_EQ (undoDepth(), 2u);
    session->undo();
    EXPECT_EQ (gain(), turned);
}

TEST_F (DeckTest, ADragRightAfterAPlainClickHasAStepOfItsOwn)
{
    holdSeconds (60.0);
    turn (deck->volumeKnob, 40.0f);
    const float turned = gain();
    gestureMs += 2000.0;
    // A click that changes nothing leaves no step: the depth below is 2, one for each of the
    // turns.
    window->click (centreOf (deck->volumeKnob));
    window->pause (1000); // no double click
    gestureMs += 100.0;
    turn (deck->volumeKnob, 40.0f);
    EXPECT_EQ (undoDepth(), 2u);
    session->undo();
    EXPECT_EQ (gain(), turned);
}

// Starts and ends are counted in pairs. The inner end must not close the gesture, or the change
// would be split into two steps while the mouse button is still down.
TEST_F (DeckTest, ANestedDoubleClickBelongsToThePressAroundIt)
{
    holdSeconds (60.0);
    auto& rule = deck->gestures;
    const void* knob = &deck->volumeKnob;
    rule.start (knob);
    rule.start (knob); // the double click inside the second press
    deck->volumeKnob.setProportion (0.9);
    rule.end (knob);
    EXPECT_EQ (rule.activeControl(), knob);
    rule.end (knob);
    EXPECT_EQ (rule.activeControl(), nullptr);
    EXPECT_EQ (undoDepth(), 1u);
    EXPECT_FALSE (session->gestureOpen());
}

TEST_F (DeckTest, FadeInStopsShortOfTheFadeOut)
{
    holdSeconds (40.0);
    auto edit = session->currentEdit();
    edit.fadeOut = 25 * 48000;
    ASSERT_TRUE (session->setEdit (edit));
    // The take is 40 s long, but the range of the fade knobs stops at 30 s.
    EXPECT_DOUBLE_EQ (deck->maxFadeSeconds(), 30.0);
    deck->fadeInKnob.setProportion (1.0);
    // The fades may not overlap: 40 s less the 25 s fade out leaves 15 s, though the knob was
    // turned fully up.
    EXPECT_EQ (session->currentEdit().fadeIn, 15 * 48000);
    deck->fadeOutKnob.setProportion (1.0);
    EXPECT_EQ (session->currentEdit().fadeOut, 25 * 48000);
}

TEST_F (DeckTest, FadeRangeFollowsTheTakeAndKnobsFollowTheEdit)
{
    holdSeconds (0.005);
    // A take of 5 ms still gives a range of 0.01 s, so the knob never has an empty range.
    EXPECT_DOUBLE_EQ (deck->maxFadeSeconds(), 0.01);
    holdSeconds (10.0);
    EXPECT_DOUBLE_EQ (deck->maxFadeSeconds(), 10.0);

    auto edit = session->currentEdit();
    edit.gain = -6.5f;
    edit.fadeIn = 2 * 48000 + 24000;
    session->setEdit (edit);
    // The knobs take over the values of the edit on a tick, not at the moment setEdit() is called.
    // 2 * 48000 + 24000 frames show as 2.5 s.
    deck->tick (0.02);
    EXPECT_DOUBLE_EQ (deck->volumeKnob.value, -6.5);
    EXPECT_DOUBLE_EQ (deck->fadeInKnob.value, 2.5);
    EXPECT_TRUE (deck->volumeKnob.isEnabled());

    session->setTransport (TransportState::busy);
    deck->tick (0.02);
    EXPECT_FALSE (deck->volumeKnob.isEnabled());
    EXPECT_NEAR (deck->volumeKnob.getAlpha(), 0.55f, 0.01f);
    session->setTransport (TransportState::stopped);
}

TEST (DeckReadouts, FadeAndGainTexts)
{
    using ui::SimpleDeck;
    // A fade that would round to 0.00 s reads OFF. Below ten seconds there are two decimals, and
    // 12 s has one.
    const std::pair<double, const char*> fades[] = {
        { 0.0, "OFF" }, { 0.004, "OFF" }, { 2.5, "2.50 s" }, { 9.994, "9.99 s" }, { 12.0, "12.0 s" }
    };
    for (const auto& [seconds, text] : fades)
        EXPECT_EQ (SimpleDeck::fadeText (seconds), text) << seconds;
    const std::pair<double, const char*> gains[] = { { 3.0, "+3.0 dB" }, { 0.0, "0.0 dB" }, { -6.5, "-6.5 dB" } };
    for (const auto& [db, text] : gains)
        EXPECT_EQ (SimpleDeck::gainText (db), text) << db;
}
