/*
 * Drives the effects panel of one track and checks what it writes into the track's TrackMix, its
 * undo steps, its status texts and the user's stored presets. The fixture opens a Session holding
 * a 5-second take, builds the panel on track 0 and replaces the clock of its gesture tracking, so
 * that the tests decide how much time passes between two turns. A turned knob or an applied preset
 * goes through the panel into the Session's tape, and the checks read it back from there. Saved
 * presets go through the Session's settings, from which the menu list is loaded again.
 */
#include "editor/FxPanel.h"

#include "common/MessagePump.h"
#include "look/ControlTesting.h"
#include "session/SessionFixture.h"

#include <gtest/gtest.h>

namespace spoolbox::ui
{
namespace
{

class FxPanelTest : public testing::SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        auto& s = open();
        testing::holdTake (s, testing::makeTake (48000 * 5));
        panel = std::make_unique<FxPanel> (s, 0);
        panel->gestures.clock = [this] { return clockMs; };
    }

    void TearDown() override
    {
        // The panel was built on the Session, so it is destroyed before the base class takes the
        // Session down.
        panel = nullptr;
        SessionTest::TearDown();
    }

    // Looks the tape up on each call, so a check after an edit reads the new value. A test that
    // needs an older value has to copy it first.
    const TrackMix& mix() const { return session->tape()->tracks[0].mix; }
    size_t undoSteps() const { return session->undoStack().size(); }

    // A drag of the knob to a position, as its mouse handlers report it.
    void turn (TapeKnob& knob, double proportion)
    {
        // The clock stands still during a turn; tests move clockMs themselves between turns.
        knob.onDragStart();
        knob.setProportion (proportion);
        knob.onDragEnd();
    }

    std::unique_ptr<FxPanel> panel;
    double clockMs = 10000.0;
};

TEST_F (FxPanelTest, KnobsMapTheirPositionsToValuesAndReadOuts)
{
    // Pointers to members let one loop turn any knob and read the field it sets. The speed scale
    // runs evenly from 0.5 to 1.0, so position 0.7 gives 0.5 + 0.7 * 0.5 = 0.85. Pitch covers 24
    // semitones from -12, so 0.1 / 24 past the middle gives +0.1. Pre-delay keeps 37.5 although
    // the text rounds it to 38 ms.
    const struct
    {
        TapeKnob FxPanel::*knob;
        double position;
        float TrackMix::*field;
        double value;
        const char* text;
    } cases[] = {
        { &FxPanel::speed, 0.0, &TrackMix::speed, 0.5, "50 %" },
        { &FxPanel::speed, 0.7, &TrackMix::speed, 0.85, "85 %" },
        { &FxPanel::reverb, 0.004, &TrackMix::mix, 0.004, "OFF" },
        { &FxPanel::reverb, 0.3, &TrackMix::mix, 0.3, "30 %" },
        { &FxPanel::size, 0.2, &TrackMix::size, 0.2, "ROOM" },
        { &FxPanel::size, 0.5, &TrackMix::size, 0.5, "HALL" },
        { &FxPanel::size, 0.9, &TrackMix::size, 0.9, "CATHEDRAL" },
        { &FxPanel::decay, 0.0, &TrackMix::decay, 0.4, "0.4 s" },
        { &FxPanel::decay, 1.0, &TrackMix::decay, 12.0, "12.0 s" },
        { &FxPanel::preDelay, 0.5, &TrackMix::preDelay, 37.5, "38 ms" },
        { &FxPanel::damping, 0.1, &TrackMix::damping, 0.1, "BRIGHT" },
        { &FxPanel::damping, 0.5, &TrackMix::damping, 0.5, "NATURAL" },
        { &FxPanel::damping, 0.8, &TrackMix::damping, 0.8, "DARK" },
        { &FxPanel::widthKnob, 0.04, &TrackMix::width, 0.04, "MONO" },
        { &FxPanel::pitch, 0.0, &TrackMix::pitch, -12.0, "-12.0 st" },
        { &FxPanel::pitch, 0.5, &TrackMix::pitch, 0.0, "0.0 st" },
        { &FxPanel::pitch, 0.5 + 0.1 / 24.0, &TrackMix::pitch, 0.1, "+0.1 st" },
    };
    for (const auto& c : cases)
    {
        auto& knob = (*panel).*(c.knob);
        turn (knob, c.position);
        EXPECT_NEAR (mix().*(c.field), c.value, 1e-4) << c.text;
        EXPECT_EQ (knob.textFor (knob.value), c.text);
        clockMs += 1000.0;
    }

    // A value beyond the scale stands at the end stop and reads true.
    TrackMix fast = mix();
    // Both values lie past the ends of the knobs, 1.0 for speed and 12 s for decay. They are set
    // through the Session, so the knobs learn of them only by refreshKnobs.
    fast.speed = 1.5f;
    fast.decay = 20.0f;
    session->setTrackMix (0, fast);
    panel->refreshKnobs();
    // The value is not cut to the scale, so its proportion may exceed 1 and is limited here; the
    // text below still shows the full 150 %.
    EXPECT_DOUBLE_EQ (juce::jlimit (0.0, 1.0, panel->speed.proportion()), 1.0);
    EXPECT_EQ (panel->speed.textFor (panel->speed.value), "150 %");
    EXPECT_EQ (panel->decay.textFor (panel->decay.value), "20.0 s");
}

TEST_F (FxPanelTest, PresetsSetTheSoundButLeaveTheWidth)
{
    // Width and pitch are moved away from their starting values, so that it shows which one the
    // preset resets and which one it leaves alone.
    turn (panel->widthKnob, 0.3);
    turn (panel->pitch, 0.8);
    // With the synchronous notification the panel reacts before the call returns, so mix() can be
    // checked on the next line.
    panel->keepTiming.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (mix().pitchKeepTempo);

    panel->applyPreset (FxPanel::builtInPresets[2]);
    EXPECT_FLOAT_EQ (mix().speed, 0.85f);
    EXPECT_FLOAT_EQ (mix().mix, 0.3f);
    EXPECT_FLOAT_EQ (mix().pitch, 0.0f);
    EXPECT_TRUE (mix().pitchKeepTempo);
    EXPECT_TRUE (panel->keepTiming.getToggleState());
    EXPECT_FLOAT_EQ (mix().width, 0.3f);
    EXPECT_EQ (session->statusText(), "classic: 85 % speed, 30 % reverb. SAVE writes it this way.");

    panel->applyPreset (FxPanel::builtInPresets[0]);
    EXPECT_FLOAT_EQ (mix().speed, 1.0f);
    EXPECT_FLOAT_EQ (mix().decay, 3.5f);
    EXPECT_FLOAT_EQ (mix().width, 0.3f);
    EXPECT_EQ (session->statusText(), "Back to full speed, no reverb.");
}

TEST_F (FxPanelTest, QuickTurnsOfOneKnobAreOneUndoStep)
{
    // Steps are counted from here, as the fixture's own preparation may already have left some on
    // the stack.
    const auto before = undoSteps();
    turn (panel->speed, 0.6);
    clockMs += 300.0;
    turn (panel->speed, 0.5);
    EXPECT_EQ (undoSteps(), before + 1);

    clockMs += 300.0;
    turn (panel->reverb, 0.3);
    clockMs += 300.0;
    turn (panel->speed, 0.4);
    // Time alone does not join turns: a turn of another knob ends the run. The two speed turns
    // made one step, reverb adds a second, and going back to speed adds a third, though only 300
    // ms passed each time.
    EXPECT_EQ (undoSteps(), before + 3);

    // A double-click reset starts with a click that changes nothing: the reset is a step of its own.
    clockMs += 2000.0;
    panel->speed.onDragStart();
    panel->speed.onDragEnd();
    clockMs += 200.0;
    panel->speed.onDragStart();
    panel->speed.setValue (1.0);
    panel->speed.onChange (1.0);
    panel->speed.onDragEnd();
    EXPECT_EQ (undoSteps(), before + 4);
    session->undo();
    // 0.7 is the speed from the turn to position 0.4, as 0.5 + 0.4 * 0.5. One undo gets back to
    // it, so the reset neither merged with that turn nor left an extra step for the empty click.
    EXPECT_NEAR (mix().speed, 0.7, 1e-4);
}

TEST_F (FxPanelTest, SaveStoresTrimmedNamesAndTheMenuListsThem)
{
    panel->savePreset();
    EXPECT_EQ (session->statusText(), "Type a name for this sound in the box, then press SAVE.");
    EXPECT_TRUE (loadFxPresets (session->settings()).empty());

    panel->nameBox.setText (juce::String::repeatedString ("x", 50), juce::dontSendNotification);
    panel->nameBox.clear();
    // Inserting at the caret passes the box's input limit as typing does, so 50 characters are cut
    // to 40.
    panel->nameBox.insertTextAtCaret (juce::String::repeatedString ("x", 50));
    EXPECT_EQ (panel->nameBox.getText().length(), 40);

    panel->applyPreset (FxPanel::builtInPresets[3]);
    panel->nameBox.setText ("  Big hall ", juce::dontSendNotification);
    panel->savePreset();
    EXPECT_EQ (session->statusText(), "Saved the preset \"Big hall\". It is under MY PRESETS, for any take.");
    // The box still holds the name with its blanks. It is trimmed before the comparison, so this
    // save replaces the preset and the list stays at one entry.
    panel->savePreset();
    EXPECT_EQ (session->statusText(), "Saved over the preset \"Big hall\". It is under MY PRESETS, for any take.");

    const auto presets = loadFxPresets (session->settings());
    ASSERT_EQ (presets.size(), 1u);
    // The menu is built without being shown, so its items can be walked here. The current mix
    // decides the tick: it still equals the saved preset.
    auto menu = FxPanel::myPresetsMenu (presets, mix());
    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().itemID, 1);
    EXPECT_EQ (items.getItem().text, "Big hall   (78 % speed, 42 % reverb)");
    EXPECT_TRUE (items.getItem().isTicked);
    ASSERT_TRUE (items.next());
    EXPECT_TRUE (items.getItem().isSeparator);
    ASSERT_TRUE (items.next());
    ASSERT_NE (items.getItem().subMenu, nullptr);
    EXPECT_EQ (items.getItem().text, "Delete");

    auto none = FxPanel::myPresetsMenu ({}, mix());
    juce::PopupMenu::MenuItemIterator empty (none);
    ASSERT_TRUE (empty.next());
    // 1000 is the id of the disabled line that stands in for an empty list; presets count from 1.
    EXPECT_EQ (empty.getItem().itemID, 1000);
    EXPECT_FALSE (empty.getItem().isEnabled);
    EXPECT_FALSE (empty.next());

    // Moves the mix away from the saved preset and empties the box, so that the effect of choosing
    // it can be seen.
    panel->applyPreset (FxPanel::builtInPresets[0]);
    panel->nameBox.clear();
    EXPECT_TRUE (panel->chooseMyPreset (1, presets));
    EXPECT_FLOAT_EQ (mix().speed, 0.78f);
    EXPECT_EQ (panel->nameBox.getText(), "Big hall");
    // Ids from 2000 delete: 2000 removes the first preset of the list that 1 would apply. Id 0,
    // what a menu returns when dismissed, does nothing and gives false.
    EXPECT_TRUE (panel->chooseMyPreset (2000, presets));
    EXPECT_EQ (session->statusText(), "Deleted the preset \"Big hall\".");
    EXPECT_TRUE (loadFxPresets (session->settings()).empty());
    EXPECT_FALSE (panel->chooseMyPreset (0, presets));
}

TEST_F (FxPanelTest, MyPresetsHoldsFiveHundred)
{
    std::vector<UserFxPreset> many (FxPanel::maxPresets);
    for (size_t i = 0; i < many.size(); ++i)
        many[i].name = "p" + juce::String ((int) i);
    // Fills the list to its limit in one write, with the names p0 to p499.
    ASSERT_TRUE (saveFxPresets (session->settings(), many));
    panel->nameBox.setText ("one more", juce::dontSendNotification);
    panel->savePreset();
    EXPECT_EQ (session->statusText(), "MY PRESETS holds 500 presets. Delete one, then SAVE.");
    EXPECT_EQ (loadFxPresets (session->settings()).size(), many.size());
    // Replacing a preset does not make the list longer, so it is still allowed when the list is
    // full.
    panel->nameBox.setText ("p7", juce::dontSendNotification);
    panel->savePreset();
    EXPECT_EQ (session->statusText(), "Saved over the preset \"p7\". It is under MY PRESETS, for any take.");
}

TEST_F (FxPanelTest, ABlankNameFocusesTheBoxAndMyPresetsAnswersNothingOnceClosed)
{
    if (! testing::MouseWindow::available())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";
    // Keyboard focus needs a component that is on screen, so the panel is put into a real window
    // here.
    auto window = std::make_unique<testing::MouseWindow> (*panel, FxPanel::width, FxPanel::height);
    panel->nameBox.setText ("   ", juce::dontSendNotification);
    panel->savePreset();
    EXPECT_TRUE (panel->nameBox.hasKeyboardFocus (false));
    EXPECT_TRUE (loadFxPresets (session->settings()).empty());

    UserFxPreset slow;
    slow.name = "Slow";
    slow.speed = 0.6f;
    ASSERT_TRUE (storeFxPreset (session->settings(), slow));
    // A copy of the number, because the panel and the state behind mix() are used on after this
    // point.
    const auto speed = mix().speed;
    panel->showMyPresets();
    testing::pumpFor (50);
    // The window shows the panel, so it goes first. Both are gone while the menu is still open, so
    // its answer arrives with no panel left to receive it.
    window.reset();
    panel.reset();
    // Returns true only if a menu was open, which proves that the case was really reached; the
    // pumping after it lets the menu's answer run.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    testing::pumpFor (50);
    EXPECT_FLOAT_EQ (mix().speed, speed);
    EXPECT_EQ (loadFxPresets (session->settings()).size(), 1u);
}

} // namespace
} // namespace spoolbox::ui
