// The deck's keyboard table, held keys and Escape.

#include "DeckTesting.h"
#include "app/Program.h"

using namespace spoolbox;
using namespace spoolbox::ui;
using spoolbox::testing::DeckTest;

namespace
{
// ctrlShift is one set with both flags, as the table tells Ctrl+Z from Ctrl+Shift+Z.
const juce::ModifierKeys none, shift (juce::ModifierKeys::shiftModifier), ctrl (juce::ModifierKeys::ctrlModifier),
    alt (juce::ModifierKeys::altModifier),
    ctrlShift (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
using K = juce::KeyPress;
} // namespace

// Checks deckKeyFor() as a plain function, without a deck or a window: a key, the kind of deck and
// whether the arrows are taken go in, and one action comes out. Whether the deck then carries that
// action out is left to the tests below.
TEST (DeckKeyTable, EveryKeyWithItsModifiers)
{
    struct Row
    {
        int code;
        juce::ModifierKeys mods;
        // The first says which deck is in front; the second is true when the focused control wants
        // the arrow keys for itself.
        bool advanced, arrowsTaken;
        DeckKey expected;
    };
    // The rows without an action matter as much as the others: a modifier that has no meaning for
    // a key must give none, not the plain action. Up is an exception, since Ctrl+Up still means
    // one step. V and L stand twice, because they work only on the advanced deck. R is tried as
    // small and as capital letter, since Shift changes the code that arrives.
    const Row rows[] = {
        { K::leftKey, none, false, false, DeckKey::back5 },
        { K::leftKey, shift, false, false, DeckKey::back30 },
        { K::rightKey, none, false, false, DeckKey::forward5 },
        { K::rightKey, shift, false, false, DeckKey::forward30 },
        { K::leftKey, ctrl, false, false, DeckKey::none },
        { K::rightKey, alt, false, false, DeckKey::none },
        { K::rightKey, none, false, true, DeckKey::none },
        { K::spaceKey, none, false, false, DeckKey::playOrStop },
        { K::spaceKey, shift, false, false, DeckKey::none },
        { 'r', none, false, false, DeckKey::record },
        { 'R', shift, false, false, DeckKey::record },
        { 'r', ctrl, false, false, DeckKey::none },
        { 'p', none, false, false, DeckKey::pause },
        { K::homeKey, none, false, false, DeckKey::toStart },
        { K::endKey, none, false, false, DeckKey::toEnd },
        { K::homeKey, shift, false, false, DeckKey::none },
        { K::deleteKey, none, false, false, DeckKey::deleteSelection },
        { K::backspaceKey, none, false, false, DeckKey::deleteSelection },
        { 'k', none, false, false, DeckKey::keep },
        { 'n', none, false, false, DeckKey::normalize },
        { K::upKey, none, false, false, DeckKey::louder1 },
        { K::upKey, ctrl, false, false, DeckKey::louder1 },
        { K::upKey, shift, false, false, DeckKey::louder3 },
        { K::downKey, none, false, false, DeckKey::quieter1 },
        { K::downKey, shift, false, false, DeckKey::quieter3 },
        { 'v', none, false, false, DeckKey::none },
        { 'v', none, true, false, DeckKey::reverse },
        { 'l', none, false, false, DeckKey::none },
        { 'l', none, true, false, DeckKey::loop },
        { 'z', ctrl, false, false, DeckKey::undo },
        { 'z', ctrlShift, false, false, DeckKey::redo },
        { 'y', ctrl, false, false, DeckKey::redo },
        { 'a', ctrl, false, false, DeckKey::selectAll },
        { 's', ctrl, false, false, DeckKey::saveMenu },
        { 's', none, false, false, DeckKey::split },
        { 's', alt, false, false, DeckKey::none },
        { 'o', ctrl, false, false, DeckKey::chooseFile },
        { 'g', none, false, false, DeckKey::zoomOut },
        { 'h', none, false, false, DeckKey::zoomIn },
        { 'f', none, false, false, DeckKey::fit },
        { 'f', ctrl, false, false, DeckKey::none },
        { K::escapeKey, none, false, false, DeckKey::escape },
        { K::escapeKey, shift, false, false, DeckKey::none },
        { 'q', none, false, false, DeckKey::none },
    };
    // The text character is 0 throughout, so the action has to follow from the code and the
    // modifiers. The message names both, as the loop has one check for all rows.
    for (const auto& r : rows)
        EXPECT_EQ (deckKeyFor (K (r.code, r.mods, 0), r.advanced, r.arrowsTaken), r.expected)
            << "key " << r.code << " mods " << r.mods.getRawFlags();

    // With the shortcuts off, even Q, which has no action, comes back as swallowed and not as
    // none, so a caller can tell this case from an unknown key.
    keyboardShortcutsEnabled = false;
    EXPECT_EQ (deckKeyFor (K ('r'), false, false), DeckKey::swallowed);
    EXPECT_EQ (deckKeyFor (K ('q'), false, false), DeckKey::swallowed);
    // The switch is a global that outlives this test, so it must be on again for the others. The
    // checks in between are EXPECTs, which do not return early and skip this line.
    keyboardShortcutsEnabled = true;

    // Keys that switch something over must ignore the auto-repeat of a held key, or the state
    // would flip back and forth. Steps such as the arrows, louder and undo are meant to repeat.
    for (const auto key : { DeckKey::playOrStop, DeckKey::pause, DeckKey::reverse, DeckKey::loop })
        EXPECT_TRUE (actsOncePerPress (key));
    for (const auto key : { DeckKey::back5, DeckKey::forward30, DeckKey::louder1, DeckKey::undo, DeckKey::record })
        EXPECT_FALSE (actsOncePerPress (key));
}

TEST_F (DeckTest, ArrowsAreLeftToAFocusedTextEditorOrKnob)
{
    // A long take, so that the five-second steps do not run into its end.
    holdSeconds (60.0);
    // A local child of the window's host: it leaves the host when it is destroyed at the end of
    // the test, before the fixture takes the window down.
    juce::TextEditor editor;
    window->host.addAndMakeVisible (editor);
    editor.setBounds (0, 0, 100, 20);
    editor.grabKeyboardFocus();
    // Without real focus the next check would say nothing, so the test stops here.
    ASSERT_TRUE (editor.hasKeyboardFocus (false));
    // false means the deck did not use the key, which leaves it to the editor.
    EXPECT_FALSE (deck->keyPressed (K (K::rightKey)));
    // Knobs and keys count as users of the arrows, the deck itself does not. That is why the same
    // key works again once the deck has the focus.
    EXPECT_TRUE (takesArrowKeys (&deck->volumeKnob));
    EXPECT_TRUE (takesArrowKeys (&deck->playKey));
    EXPECT_FALSE (takesArrowKeys (deck.get()));

    deck->grabKeyboardFocus();
    EXPECT_TRUE (deck->keyPressed (K (K::rightKey)));
    // One step of 5 seconds at 48000 frames a second, 240000 frames.
    EXPECT_EQ (session->playheadPosition(), 5 * 48000);
}

TEST_F (DeckTest, HeldKeysThatToggleActOncePerPressAndArrowsRepeat)
{
    holdSeconds (60.0);
    deck->grabKeyboardFocus();
    // Three presses with no release between them, as auto-repeat sends them. Each one moves: 3 * 5
    // = 15 seconds.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (deck->keyPressed (K (K::rightKey)));
    EXPECT_EQ (session->playheadPosition(), 15 * 48000);

    deck->keyPressed (K (K::spaceKey));
    const auto playing = polled::transport (*session);
    // The repeats below mean something only if the first Space did start the tape.
    ASSERT_EQ (playing, TransportState::playing);
    // The repeat still returns true, so that the key does not travel on to another component.
    EXPECT_TRUE (deck->keyPressed (K (K::spaceKey))); // the auto-repeat: used, nothing happens
    EXPECT_TRUE (deck->keyPressed (K (K::spaceKey)));
    EXPECT_EQ (polled::transport (*session), TransportState::playing);

    // The deck forgets the held key here. Without this call the next Space would count as one more
    // repeat and be ignored.
    deck->keyStateChanged (false); // released
    deck->keyPressed (K (K::spaceKey));
    EXPECT_NE (polled::transport (*session), TransportState::playing);
}

// One press does one thing, and the order goes from the smallest loss to the largest, so a user
// who only wants the scissors gone keeps the highlight.
TEST_F (DeckTest, EscapeTurnsScissorsOffThenClearsTheHighlightThenStops)
{
    holdSeconds (60.0);
    // The second second of the take, frames 48000 to 96000.
    TimeRange range { 48000, 96000 };
    session->setSelection (range);
    polled::setScissors (*session, true);
    deck->keyPressed (K (K::escapeKey));
    EXPECT_FALSE (polled::scissors (*session));
    // The first press must stop at the scissors and leave the highlight for the next.
    EXPECT_TRUE (polled::hasHighlight (*session));
    deck->keyPressed (K (K::escapeKey));
    EXPECT_FALSE (polled::hasHighlight (*session));
    // With scissors and highlight already gone, the transport is all that is left for Escape to
    // act on.
    session->play();
    ASSERT_EQ (polled::transport (*session), TransportState::playing);
    deck->keyPressed (K (K::escapeKey));
    EXPECT_EQ (polled::transport (*session), TransportState::stopped);
}

// Shift+Up raises by 3 dB in one go, and a single undo must bring the gain back to 0 in one go as
// well.
TEST_F (DeckTest, UpTurnsTheHighlightUpAndCtrlZTakesItBack)
{
    holdSeconds (10.0);
    TimeRange range { 48000, 96000 };
    session->setSelection (range);
    deck->keyPressed (K (K::upKey, shift, 0));
    EXPECT_FLOAT_EQ (session->selectionGain(), 3.0f);
    deck->keyPressed (K ('z', ctrl, 0));
    EXPECT_FLOAT_EQ (session->selectionGain(), 0.0f);
}

TEST_F (DeckTest, LouderAndQuieterClickedWithShiftTakeThreeDecibels)
{
    holdSeconds (10.0);
    TimeRange range { 48000, 96000 };
    session->setSelection (range);
    // The tick brings the deck's keys up to the new selection before they are clicked.
    deck->tick (0.02);
    // The left button's flag has to be there along with Shift, because these modifiers describe
    // the whole click.
    const juce::ModifierKeys shiftClick (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
    window->click (centreOf (deck->louderKey), shiftClick);
    EXPECT_FLOAT_EQ (session->selectionGain(), 3.0f);
    // Time between the clicks, so that the second is a click of its own.
    window->pause (1000);
    window->click (centreOf (deck->quieterKey));
    // The plain click takes one step back: 3 - 1 = 2 dB.
    EXPECT_FLOAT_EQ (session->selectionGain(), 2.0f);
}
