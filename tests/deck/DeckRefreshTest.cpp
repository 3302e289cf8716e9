// The deck's tick: counter units, the title, stalls, and the keys that wait for later work.

#include "DeckTesting.h"
#include "editor/FxPanel.h"
#include "editor/TimerPanel.h"
#include "look/Skin.h"

using namespace spoolbox;
using namespace spoolbox::ui;
using spoolbox::testing::DeckTest;

// The counter's length is take time divided by the mix speed, cut down to tenths and not rounded:
// 60 / 0.85 = 70.588, which must read 70.5 and not 70.6. At the default speed the same take reads
// its plain 60.0.
TEST_F (DeckTest, TheCounterReadsTimelineTimeAlsoAtAnotherSpeed)
{
    holdSeconds (60.0);
    EXPECT_DOUBLE_EQ (deck->counter.state().duration, 60.0);
    auto mix = polled::tape (*session).tracks[0].mix;
    mix.speed = 0.85f;
    session->setTrackMix (0, mix);
    deck->tick (0.02);
    EXPECT_DOUBLE_EQ (deck->counter.state().duration, 70.5); // 60 s / 0.85 = 70.59 s
    session->goToEnd();
    advance (2.0); // the animated move has ended
    // The session's timer runs before the deck's ticks, so the counter reads where the move ended
    // and not a point along the way. The end at this speed is the same 70.5 that the duration
    // shows.
    session->timerCallback();
    deck->tick (0.02);
    deck->tick (0.02);
    EXPECT_NEAR (deck->counter.state().position, 70.5, 0.1);
}

// The deck compares each tick's title with the one it last sent and calls onTitle when they
// differ. The list therefore grows by one per change of text, however many ticks pass: plain,
// unsaved take, saved take, edited take.
TEST_F (DeckTest, TheTitleIsSentOncePerChange)
{
    juce::StringArray titles;
    deck->onTitle = [&] (const juce::String& t) { titles.add (t); };
    deck->tick (0.02);
    ASSERT_EQ (titles.size(), 1);
    EXPECT_EQ (titles[0], "Spoolbox by Fernwhistle");
    // holdSeconds ticks the deck once itself, so three ticks follow the new take and still add a
    // single title.
    holdSeconds (5.0);
    deck->tick (0.02);
    deck->tick (0.02);
    ASSERT_EQ (titles.size(), 2);
    EXPECT_EQ (titles[1], "Spoolbox by Fernwhistle - Take 1 *");
    // Saving takes the star off and keeps the name, and one tick is enough to send that. The gain
    // edit below then makes the take unsaved again, which brings the star back once over five
    // ticks.
    saveTake();
    deck->tick (0.02);
    auto edit = session->currentEdit();
    edit.gain = -3.0f;
    session->setEdit (edit);
    for (int i = 0; i < 5; ++i)
        deck->tick (0.02);
    ASSERT_EQ (titles.size(), 4);
    EXPECT_EQ (titles[2], "Spoolbox by Fernwhistle - Take 1");
    EXPECT_EQ (titles[3], "Spoolbox by Fernwhistle - Take 1 *");
}

// Long gaps between ticks are cut to 0.25 s. The test steps a separate meter and separate reels by
// exactly that much and expects the deck's own to land in the same place, first through
// timerCallback with a gap of one second, then through tick with 1.0 passed in directly.
TEST_F (DeckTest, AStallMovesMetersAndReelsByAQuarterSecondAtMost)
{
    holdSeconds (60.0);
    session->play();
    ASSERT_EQ (polled::transport (*session), TransportState::playing);
    // Cleared before each measured tick, so that a needle that stays put does so because no block
    // arrived and not because the meter step was left out.
    deck->skipMeterTick = false;
    deck->leftMeter.needle = 0.8f;
    deck->leftMeter.velocity = 0.0f;
    ui::VuMeter reference ("L");
    reference.needle = 0.8f;
    ui::CassetteView reels;
    // Reel angles build up from step to step, so the comparison has to start from the deck's
    // present angles.
    reels.leftAngle = deck->cassette.leftAngle;
    reels.rightAngle = deck->cassette.rightAngle;

    deck->lastTickMs = juce::Time::getMillisecondCounterHiRes() - 1000.0;
    deck->timerCallback(); // a tick a second after the last one
    reference.setLevel (0.0f, 0.0f, 0.25);
    // The reels turn by the played fraction of the take, so the playhead is read after the tick,
    // with speed 1 and the shortened step of 0.25 s.
    reels.advanceReels ((double) session->playheadPosition() / (double) session->length(), 1.0f, 0.25);
    EXPECT_FLOAT_EQ (deck->leftMeter.needle, 0.8f) << "no block arrived while playing: the needle stays";
    EXPECT_NEAR (deck->cassette.leftAngle, reels.leftAngle, 1.0e-4);
    session->stop();

    // Once stopped, the needle is free to fall. It still stands at 0.8, where the reference began,
    // so one full second passed to tick must give the same fall as the reference's single 0.25 s
    // step.
    deck->skipMeterTick = false;
    deck->tick (1.0);
    EXPECT_FLOAT_EQ (deck->leftMeter.needle, reference.needle);
}

// The take is held first, so the disabled keys are not off merely for want of audio: the other
// keys in the same state are enabled.
TEST_F (DeckTest, KeysForLaterWorkAreDisabledAndClicksLeaveTheFocusOnTheDeck)
{
    holdSeconds (5.0);
    deck->tick (0.02);
    for (auto* key :
         std::initializer_list<juce::Component*> { &deck->normalizeKey, &deck->cleanUpKey, &deck->recSetupKey })
        EXPECT_FALSE (key->isEnabled()) << key->getName();
    for (auto* key : std::initializer_list<juce::Component*> { &deck->ejectKey, &deck->loadKey, &deck->saveKey,
                                                               &deck->albumKey, &deck->colorsKey })
        EXPECT_TRUE (key->isEnabled()) << key->getName();
    EXPECT_TRUE (deck->playKey.isEnabled());
    EXPECT_TRUE (deck->modeSwitch.isEnabled());
    EXPECT_TRUE (deck->pitchFxKey.isEnabled());
    EXPECT_TRUE (deck->timerKey.isEnabled());
    EXPECT_FALSE (deck->reverseKey.isVisible() || deck->autoRecLamp.isVisible() || deck->loopLamp.isVisible());

    // The deck takes the focus before the clicks. A key that grabbed it on a click would leave the
    // deck without its keyboard commands, and the checks after PLAY and STOP would fail.
    deck->grabKeyboardFocus();
    window->click (centreOf (deck->playKey));
    EXPECT_TRUE (deck->hasKeyboardFocus (false));
    EXPECT_EQ (polled::transport (*session), TransportState::playing);
    // The click changes the transport at once, but the latch is read after a tick, because the
    // tick carries the transport state over to the keys.
    deck->tick (0.02);
    EXPECT_TRUE (deck->playKey.isLatched());
    window->click (centreOf (deck->stopKey));
    EXPECT_TRUE (deck->hasKeyboardFocus (false));
}

// The play mode belongs to the session and the deck picks it up on its next tick, so each change
// is followed by one before the caption is read. No take is needed for the caption to change.
TEST_F (DeckTest, ThePlayCaptionFollowsThePlayMode)
{
    session->setPlayMode (1);
    deck->tick (0.02);
    EXPECT_EQ (deck->playKey.getName(), "LOOP SEL");
    EXPECT_TRUE (deck->faceImage.isNull());
    session->setPlayMode (0);
    deck->tick (0.02);
    EXPECT_EQ (deck->playKey.getName(), "PLAY");
}

TEST_F (DeckTest, DraggingOutWithoutAHighlightSaysWhy)
{
    holdSeconds (5.0);
    // The grip's callbacks are called directly, so no real drag takes place. With nothing
    // highlighted, dragging out must end in a warning that has some text, while a plain click
    // replaces it with the instruction checked below.
    deck->sectionGrip.onDragOut();
    EXPECT_TRUE (polled::statusIsWarning (*session));
    EXPECT_TRUE (polled::statusText (*session).isNotEmpty());
    deck->sectionGrip.onClick();
    EXPECT_EQ (polled::statusText (*session),
               "Highlight a section, then drag DRAG SECTION out to a folder, desktop or audio app.");
}

// Spaces become %20 and # becomes %23, since a bare # would start a fragment and cut the file name
// short. Slashes, dashes and dots stay as they are. The file need not exist, and neither a deck
// nor a display is used.
TEST (DeckDragOut, TheFileGoesAsAnEncodedUri)
{
    const juce::File file ("/tmp/Spoolbox Drag/Take 2026-01-02 09.05.07 #1.wav");
    EXPECT_EQ (ui::dragUriFor (file), "file:///tmp/Spoolbox%20Drag/Take%202026-01-02%2009.05.07%20%231.wav");
}

// The wood cheeks push the badge 30 pixels to the right, from 12 to 42, and leave its size alone.
// The current skin is shared by the whole process, so the earlier one is put back before the test
// goes on.
TEST_F (DeckTest, TheBadgeMovesWithWoodCheeksAndMetersSettleAtRest)
{
    const int before = ui::currentSkinIndex();
    ui::setCurrentSkin (0);
    EXPECT_EQ (deck->badgeBounds(), juce::Rectangle<int> (12, 14, 250, 42));
    ui::setCurrentSkin (1); // wood cheeks
    EXPECT_EQ (deck->badgeBounds(), juce::Rectangle<int> (42, 14, 250, 42));
    ui::setCurrentSkin (before);

    deck->lookChanged(); // nothing drawn yet: harmless
    deck->settleMeters (0.0f, 0.0f);
    EXPECT_LE (deck->leftMeter.needle, 0.0f); // at its rest below the scale
    EXPECT_LE (deck->rightMeter.needle, 0.0f);
}

namespace
{
// The panel in the call-out box open on the desktop, if there is one.
template <typename Panel> Panel* openPanel()
{
    // A call-out box holds its content as its first child, so that child's type tells the panels
    // apart. The pointer returned is not owned and dies with the box, which is why callers look
    // the panel up again after each wait.
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
            if (auto* panel = dynamic_cast<Panel*> (box->getChildComponent (0)))
                return panel;
    return nullptr;
}
} // namespace

// Clicks triggered this way and dismissals both take effect through the message loop, so each is
// followed by a wait of up to four seconds. The waits are ASSERTs because the next line uses the
// panel found.
TEST_F (DeckTest, TimerAndPitchFxOpenTheirPanelsOnTheirKeys)
{
    holdSeconds (5.0);
    deck->tick (0.02);
    deck->timerKey.triggerClick();
    ASSERT_TRUE (spoolbox::testing::pumpUntil ([] { return openPanel<TimerPanel>() != nullptr; }, 4000));
    openPanel<TimerPanel>()->findParentComponentOfClass<juce::CallOutBox>()->dismiss();
    // The first box must be gone before the second key is pressed, so that the two call-outs never
    // overlap.
    ASSERT_TRUE (spoolbox::testing::pumpUntil ([] { return openPanel<TimerPanel>() == nullptr; }, 4000));

    deck->pitchFxKey.triggerClick();
    ASSERT_TRUE (spoolbox::testing::pumpUntil ([] { return openPanel<FxPanel>() != nullptr; }, 4000));
    auto* fx = openPanel<FxPanel>();
    // Applying a preset writes straight to the mix of track one. The third built-in preset sets
    // the speed to 0.85, and the session shows it without a deck tick.
    fx->applyPreset (FxPanel::builtInPresets[2]);
    EXPECT_FLOAT_EQ (session->tape()->tracks[0].mix.speed, 0.85f);
    fx->findParentComponentOfClass<juce::CallOutBox>()->dismiss();
    ASSERT_TRUE (spoolbox::testing::pumpUntil ([] { return openPanel<FxPanel>() == nullptr; }, 4000));
}
