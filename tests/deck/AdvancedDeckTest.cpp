// The multitrack face: its layout with and without the strips, the show flags in the settings,
// SCISSORS and SPLIT, its keys and counter, and pictures of the face.

#include "deck/AdvancedDeck.h"

#include "DeckTesting.h"
#include "look/Skin.h"

using namespace spoolbox;
using namespace spoolbox::ui;
using namespace spoolbox::testing;

namespace
{
// Puts an AdvancedDeck for the base fixture's session into a MouseWindow, so that tests can click
// controls by position as well as call the deck directly.
class AdvancedDeckTest : public AdvancedSessionTest
{
protected:
    void SetUp() override
    {
        AdvancedSessionTest::SetUp();
        // A skip in the base's SetUp() only returns from that function, so without this check the
        // deck would be built on a session that may not be there.
        if (IsSkipped())
            return;
        deck = std::make_unique<AdvancedDeck> (*session);
        window = std::make_unique<MouseWindow> (*deck, 1500, 846);
    }
    // Taken down in the reverse order of making: the window refers to the deck, and the deck to
    // the session. After a skip both pointers are null and reset() does nothing.
    void TearDown() override
    {
        window.reset();
        deck.reset();
        SessionTest::TearDown();
    }

    // getBounds() is relative to the control's parent, so the point is a position on the deck only
    // for the deck's direct children.
    juce::Point<float> centreOf (const juce::Component& c) const { return c.getBounds().getCentre().toFloat(); }

    std::unique_ptr<AdvancedDeck> deck;
    std::unique_ptr<MouseWindow> window;
};

using Box = juce::Rectangle<int>;
} // namespace

TEST_F (AdvancedDeckTest, TheControlsSitAtTheirPlacesWithBothStripsTheMasterOnlyOrNeither)
{
    // These bounds are checked again in every case below: showing or hiding a strip must not move
    // them.
    const std::pair<juce::Component*, Box> fixed[] = {
        { &deck->modeSwitch, { 400, 24, 180, 26 } },     { &deck->colorsKey, { 592, 24, 66, 26 } },
        { &deck->splitKey, { 680, 24, 100, 26 } },       { &deck->scissorsKey, { 788, 24, 128, 26 } },
        { &deck->sectionGrip, { 924, 24, 164, 26 } },    { &deck->effectsKey, { 1100, 24, 180, 26 } },
        { &deck->masterKey, { 1292, 24, 180, 26 } },     { &deck->cassette, { 40, 70, 300, 210 } },
        { &deck->leftMeter, { 352, 70, 236, 111 } },     { &deck->rightMeter, { 598, 70, 236, 111 } },
        { &deck->counter, { 352, 190, 482, 90 } },       { &deck->sourceBox, { 850, 92, 234, 26 } },
        { &deck->fullLevelLamp, { 850, 126, 234, 22 } }, { &deck->autoRecLamp, { 850, 152, 234, 22 } },
        { &deck->loopLamp, { 850, 178, 234, 22 } },      { &deck->reverseKey, { 408, 662, 78, 28 } },
        { &deck->recSetupKey, { 996, 662, 88, 28 } },    { &deck->recKey, { 48, 728, 137, 96 } },
        { &deck->playKey, { 190, 728, 137, 96 } },       { &deck->saveKey, { 758, 728, 66, 96 } },
    };

    struct Case
    {
        bool effects, master;
        int lanesWidth;
        int trackStripX; // -1: hidden
        const char* effectsCaption;
        const char* masterCaption;
    };
    // The lanes start at x 40 and stop 16 before the first visible strip: 1100 - 16 - 40 = 1044
    // and 1292 - 16 - 40 = 1236. With no strip they reach the master strip's right edge: 1292 +
    // 180 - 40 = 1432. With the master hidden, the track strip moves into its place at 1292.
    const Case cases[] = {
        { true, true, 1044, 1100, "HIDE EFFECTS", "HIDE MASTER" },
        { false, true, 1236, -1, "SHOW EFFECTS", "HIDE MASTER" },
        { true, false, 1236, 1292, "HIDE EFFECTS", "SHOW MASTER" },
        { false, false, 1432, -1, "SHOW EFFECTS", "SHOW MASTER" },
    };
    for (const auto& c : cases)
    {
        // The keys toggle, so each is clicked only when its flag differs from the case. Starting
        // with both strips shown, the first case needs no click, the second one, the third both
        // keys and the last one.
        if (deck->showTrackEffects != c.effects)
            window->click (centreOf (deck->effectsKey));
        if (deck->showMasterStrip != c.master)
            window->click (centreOf (deck->masterKey));
        SCOPED_TRACE (juce::String (c.effectsCaption) + " / " + c.masterCaption);

        for (const auto& [control, bounds] : fixed)
            EXPECT_EQ (control->getBounds(), bounds) << control->getName();
        EXPECT_EQ (deck->lanes.getBounds(), Box (40, 290, c.lanesWidth, 362));
        EXPECT_EQ (deck->trackStrip.isVisible(), c.trackStripX >= 0);
        if (c.trackStripX >= 0)
        {
            EXPECT_EQ (deck->trackStrip.getBounds(), Box (c.trackStripX, 70, 180, 766));
        }
        EXPECT_EQ (deck->masterStrip.isVisible(), c.master);
        // Checked in the cases that hide the master strip too: it keeps its bounds while
        // invisible.
        EXPECT_EQ (deck->masterStrip.getBounds(), Box (1292, 70, 180, 766));
        EXPECT_EQ (deck->effectsKey.getButtonText(), c.effectsCaption);
        EXPECT_EQ (deck->masterKey.getButtonText(), c.masterCaption);
    }
    // An argument of 0 gives the same width as the case with both strips hidden.
    EXPECT_EQ (AdvancedDeck::lanesWidth (0), 1432);
    EXPECT_FALSE (deck->pitchFxKey.isVisible());
    EXPECT_TRUE (deck->reverseKey.isVisible() && deck->autoRecLamp.isVisible() && deck->loopLamp.isVisible());
}

TEST_F (AdvancedDeckTest, TheShowFlagsAreKeptInTheSettings)
{
    EXPECT_TRUE (deck->showTrackEffects && deck->showMasterStrip) << "a fresh settings file shows both strips";
    deck->toggleMasterStrip();
    // The fallback is true, so false can only come from a stored value.
    EXPECT_FALSE (polled::settings (*session).getBoolValue ("showMasterStrip", true));

    // The first deck goes before the session is opened again, so the flags can reach the second
    // deck only through the settings.
    window.reset();
    deck.reset();
    open(); // the settings file is written and read again
    AdvancedDeck again (*session);
    EXPECT_TRUE (again.showTrackEffects);
    EXPECT_FALSE (again.showMasterStrip);
    // Only the track strip is shown, so it stands in the master strip's place and the lanes end
    // before it.
    EXPECT_EQ (again.lanes.getWidth(), 1236);
    EXPECT_EQ (again.trackStrip.getX(), 1292);
}

TEST_F (AdvancedDeckTest, ScissorsFollowTheSessionAndAreRefusedWhileRecordingLoadingOrBusy)
{
    // Set on the session, not through the key, so this shows that tick() brings the key's caption
    // and toggle state into line.
    polled::setScissors (*session, true);
    deck->tick (0.0);
    EXPECT_EQ (deck->scissorsKey.getButtonText(), "SCISSORS ON");
    EXPECT_TRUE (deck->scissorsKey.getToggleState());

    window->click (centreOf (deck->scissorsKey));
    // The click reaches the session at once; the tick after it is only for the key's looks.
    EXPECT_FALSE (polled::scissors (*session));
    deck->tick (0.0);
    EXPECT_EQ (deck->scissorsKey.getButtonText(), "SCISSORS");
    EXPECT_FALSE (deck->scissorsKey.getToggleState());
    window->click (centreOf (deck->scissorsKey));
    EXPECT_TRUE (polled::scissors (*session));

    // The take stays the same throughout the loop, so a change in the key comes from the transport
    // state alone.
    holdTake (*session, makeTake (48000));
    for (const auto& [state, allowed] :
         { std::pair { TransportState::stopped, true }, std::pair { TransportState::recording, false },
           std::pair { TransportState::recordingPaused, false }, std::pair { TransportState::playing, true },
           std::pair { TransportState::loading, false }, std::pair { TransportState::busy, false } })
    {
        // The state is set directly, so nothing has to be recorded or loaded to reach it.
        session->setTransport (state);
        deck->tick (0.0);
        EXPECT_EQ (deck->scissorsKey.isEnabled(), allowed) << (int) state;
    }
    // The loop ends in busy; the session is put back to stopped before the fixture takes it down.
    session->setTransport (TransportState::stopped);
}

TEST_F (AdvancedDeckTest, SplitNeedsAnEditableTakeAndSplitsAtThePlayhead)
{
    deck->tick (0.0);
    // No take is held yet, so there is nothing to split.
    EXPECT_FALSE (deck->splitKey.isEnabled());
    holdTake (*session, makeTake (48000 * 4));
    deck->tick (0.0);
    ASSERT_TRUE (deck->splitKey.isEnabled());
    // One second into a take of four, so the cut falls inside the clip and leaves a piece on
    // either side.
    session->skip (1.0);
    window->click (centreOf (deck->splitKey));
    EXPECT_EQ (polled::tape (*session).tracks[0].clipCount(), 2);
}

TEST_F (AdvancedDeckTest, LFlipsLoopAndThePlayCaptionAndTheCounterShowsTheTape)
{
    // A copy of the tape is edited and handed back through commit().
    TapeState t = *session->tape();
    t.tracks[0].firstClip = makeClip (makeTake (48000 * 2), 0, "Take 1");
    // Makes sure that tracks[1] exists before it is used below.
    while (t.tracks.size() < 2)
        t.addTrack();
    // Starts at 5 seconds and lasts 3, so it ends at 8, while the clip on the first track ends at
    // 2. The counter's duration below must follow the later end.
    t.tracks[1].firstClip = makeClip (makeTake (48000 * 3), 48000 * 5, "Take 2");
    session->commit (t, true);
    session->setTransport (TransportState::stopped);

    EXPECT_TRUE (deck->keyPressed (juce::KeyPress ('l')));
    // The key press changes the session; the caption and counter are read after a tick has
    // refreshed them.
    deck->tick (0.0);
    EXPECT_TRUE (polled::loop (*session));
    EXPECT_EQ (deck->playKey.getName(), "LOOP SEL");
    EXPECT_DOUBLE_EQ (deck->counter.state().duration, 8.0) << "the end of the tape, not of track 1";
}

// Set SPOOLBOX_WRITE_REFERENCES=1 to write new references, then look at them.
TEST_F (AdvancedDeckTest, TheFaceMatchesTheReviewedReferences)
{
    // The skin is set outside the deck, so it is put back at the end for tests that run later in
    // this process.
    const int before = currentSkinIndex();
    holdTake (*session, makeTake (48000 * 2));
    session->setStatus ("Advanced: 1 tracks and a mixer. Arm a track (R) and press REC to record onto it.", false);
    for (const auto& [skin, name] : { std::pair { 0, "AdvancedDeck-Silver" }, std::pair { 1, "AdvancedDeck-Walnut" } })
    {
        setCurrentSkin (skin);
        if (skin == 1)
        {
            deck->toggleTrackEffects(); // the lanes across the whole face
            deck->toggleMasterStrip();
        }
        deck->lookChanged();
        // The meter levels and tick steps are fixed numbers, not measured ones, so the picture
        // does not depend on how fast the test runs.
        deck->settleMeters (0.3f, 0.5f);
        deck->tick (0.02);
        deck->tick (0.02);
        expectLikeReference ("deck", name, render (*deck));
    }
    setCurrentSkin (before);
}
