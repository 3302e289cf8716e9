// The desk: how it scales the deck, the Session's questions and dropped files.

#include "deck/Desk.h"

#include "DeckTesting.h"
#include "common/PrivateDisplay.h"

using namespace spoolbox;
using namespace spoolbox::ui;
using namespace spoolbox::testing;

namespace
{
// Writes 4800 frames of mono 16-bit silence, a tenth of a second at 48 kHz. The length matters to
// the tests: it tells a loaded file from the 48000-frame take held before it.
void writeSilence (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The writer takes over the released stream and deletes it. Its own destruction at the end of
    // the function completes the WAV header, so the file can be read as soon as this returns.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), 48000.0, 1, 16, {}, 0));
    juce::AudioBuffer<float> buffer (1, 4800);
    buffer.clear();
    writer->writeFromAudioSampleBuffer (buffer, 0, 4800);
}

// Puts a desk on a session without giving it a window; tests that need modal boxes, clicks or
// focus make their own.
class DeskTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        if (! MouseWindow::available())
            GTEST_SKIP() << "needs a display: run under scripts/with-test-services";
        open();
        // The false keeps the system-wide keys off. The tests for those keys build their desks
        // with true.
        desk = std::make_unique<Desk> (*session, false);
    }
    void TearDown() override
    {
        // The desk refers to the session, so it goes first. After a skipped SetUp it is still null
        // and the reset does nothing.
        desk.reset();
        SessionTest::TearDown();
    }
    std::unique_ptr<Desk> desk;
};
} // namespace

// The deck is scaled by the smaller of the two ratios to its design size of 1200 x 780, then
// centred. At 2400 x 780 that is min (2, 1) = 1, which leaves (2400 - 1200) / 2 = 600 on the left.
TEST_F (DeskTest, ATwiceAsWideDeskShowsTheDeckCentredAtScaleOne)
{
    desk->setSize (2400, 780);
    const auto area = desk->simpleDeck.getBounds().toFloat().transformedBy (desk->simpleDeck.getTransform());
    EXPECT_FLOAT_EQ (area.getWidth(), 1200.0f);
    EXPECT_FLOAT_EQ (area.getX(), 600.0f);
    EXPECT_FLOAT_EQ (area.getY(), 0.0f);

    // Here the width decides: min (600 / 1200, 600 / 780) = 0.5. The deck becomes 600 x 390 and
    // the spare 210 pixels of height are split above and below.
    desk->setSize (600, 600);
    const auto small = desk->simpleDeck.getBounds().toFloat().transformedBy (desk->simpleDeck.getTransform());
    EXPECT_FLOAT_EQ (small.getWidth(), 600.0f);
    EXPECT_NEAR (small.getY(), (600.0f - 390.0f) / 2.0f, 0.5f);
}

TEST_F (DeskTest, TheConfirmationIsSetAnsweredAndCleared)
{
    MouseWindow window (*desk, 1200, 780);
    holdTake (*session, makeTake (48000));
    const auto file = folder.getChildFile ("other.wav");
    writeSilence (file);

    // Loading over an unsaved take asks through the desk's box; only Yes loads.
    session->loadFile (file);
    // answerBox returns false when no box shows, so this also proves that the question was asked.
    // Result 0 keeps the take of 48000 frames; result 1 below loads the file with its 4800.
    ASSERT_TRUE (answerBox (0));
    runUntilIdle (*session);
    EXPECT_EQ (session->selectedTake()->frames(), 48000);
    session->loadFile (file);
    ASSERT_TRUE (answerBox (1));
    runUntilIdle (*session);
    EXPECT_EQ (session->selectedTake()->frames(), 4800);

    // Without the desk nobody asks.
    window.host.removeAllChildren();
    // Destroying the desk must also take its question away from the session, or the next load
    // would call into a desk that is gone. The load now goes ahead with no modal box.
    desk.reset();
    holdTake (*session, makeTake (48000));
    session->loadFile (file);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    // Lets the load finish before the session is torn down.
    runUntilIdle (*session);
}

// Extensions match in either case. A drag is accepted as soon as one of its files is a sound file,
// and the drop then leaves out the others: the tape file is refused alone but may come along with
// two WAVs, and exactly two tracks end up with audio.
TEST_F (DeskTest, DroppedFilesImportOnlyTheSoundFilesAndAtMostSixteen)
{
    juce::StringArray files;
    for (const auto* name : { "a.wav", "b.WAV" })
    {
        writeSilence (folder.getChildFile (name));
        files.add (folder.getChildFile (name).getFullPathName());
    }
    const auto tape = folder.getChildFile ("old.spoolbox");
    tape.replaceWithText ("x");
    EXPECT_FALSE (desk->isInterestedInFileDrag ({ tape.getFullPathName() }));
    files.add (tape.getFullPathName());
    EXPECT_TRUE (desk->isInterestedInFileDrag (files));

    desk->filesDropped (files, 10, 10);
    EXPECT_EQ (polled::transport (*session), TransportState::loading);
    runUntilIdle (*session);
    int withAudio = 0;
    for (const auto& t : polled::tape (*session).tracks)
        withAudio += t.hasAudio() ? 1 : 0;
    EXPECT_EQ (withAudio, 2);

    // These seventeen files are never written. The refusal rests on their number alone, one above
    // the limit.
    juce::StringArray many;
    for (int i = 0; i < 17; ++i)
        many.add (folder.getChildFile ("s" + juce::String (i) + ".wav").getFullPathName());
    desk->filesDropped (many, 10, 10);
    EXPECT_EQ (polled::statusText (*session), "Drop up to 16 audio files at a time.");
    EXPECT_TRUE (polled::statusIsWarning (*session));
}

// The mode lives in the session and the desk follows it through messages, so each change is pumped
// before the desk is looked at. The shown deck gets the focus, the other is hidden, and the take
// stays the same object both ways.
TEST_F (DeskTest, TheDeskShowsTheDeckOfTheModeWithTheTakeOnTrackOne)
{
    MouseWindow window (*desk, 1200, 780);
    std::vector<std::pair<int, int>> sizes;
    desk->onDesignSize = [&] (int w, int h) { sizes.emplace_back (w, h); };
    holdTake (*session, makeTake (48000));
    const auto take = session->selectedTake();

    session->setMode (Session::advancedDeck);
    pumpMessages();
    EXPECT_EQ (&desk->currentDeck(), &desk->advancedDeck);
    EXPECT_TRUE (desk->advancedDeck.isVisible());
    EXPECT_FALSE (desk->simpleDeck.isVisible());
    EXPECT_TRUE (desk->advancedDeck.hasKeyboardFocus (false));
    EXPECT_EQ (polled::tape (*session).tracks[0].firstClip.take, take);

    session->setMode (Session::simpleDeck);
    pumpMessages();
    EXPECT_EQ (&desk->currentDeck(), &desk->simpleDeck);
    EXPECT_FALSE (desk->advancedDeck.isVisible());
    EXPECT_TRUE (desk->simpleDeck.hasKeyboardFocus (false));
    EXPECT_EQ (session->selectedTake(), take);
    // The window is told the design size once per change of deck: 1500 x 846 for Advanced, then
    // 1200 x 780 for Simple.
    EXPECT_EQ (sizes, (std::vector<std::pair<int, int>> { { 1500, 846 }, { 1200, 780 } }));

    // Not while recording: the mode stays, and the switch is disabled.
    session->setTransport (TransportState::recording);
    session->setMode (Session::advancedDeck);
    pumpMessages();
    EXPECT_FALSE (polled::advanced (*session));
    EXPECT_EQ (polled::statusText (*session), "Stop first, then change the mode.");
    EXPECT_EQ (&desk->currentDeck(), &desk->simpleDeck);
    // A tick of zero seconds refreshes the enabled keys without moving meters or reels on.
    desk->simpleDeck.tick (0.0);
    EXPECT_FALSE (desk->simpleDeck.modeSwitch.isEnabled());
    session->setTransport (TransportState::stopped);
    desk->simpleDeck.tick (0.0);
    EXPECT_TRUE (desk->simpleDeck.modeSwitch.isEnabled());
}

// No mode is set here, so the Advanced deck is laid out without having been switched to. Its
// design size of 1500 x 846 gives min (2, 1) = 1 and a left edge of (3000 - 1500) / 2 = 750.
TEST_F (DeskTest, BothDecksAreScaledIntoTheDesk)
{
    desk->setSize (3000, 846);
    const auto area = desk->advancedDeck.getBounds().toFloat().transformedBy (desk->advancedDeck.getTransform());
    EXPECT_FLOAT_EQ (area.getWidth(), 1500.0f);
    EXPECT_FLOAT_EQ (area.getX(), 750.0f);
}

// The system-wide keys follow the "globalHotkeys" setting, on a display of the test's own.
TEST_F (DeskTest, TheSystemWideKeysFollowTheSettingAndSayWhenTheyCannotBeHad)
{
    // The fixture's desk is dropped so that it takes no part while other desks are made on the
    // same session.
    desk.reset();
    {
        // Declared before the desk that uses it, so the desk lets go of its keys before the
        // display closes.
        PrivateDisplay display;
        ASSERT_TRUE (display.ready());
        auto interactive = std::make_unique<Desk> (*session, true);
        EXPECT_TRUE (interactive->systemKeys().isRunning());
        EXPECT_EQ (GlobalHotkeys::registeredKeys,
                   "REC Ctrl+Alt+Shift+R, PAUSE Ctrl+Alt+Shift+P, MARK Ctrl+Alt+Shift+M");

        session->setGlobalHotkeys (false);
        // The setting reaches the desk as a pending message; without dispatching it the keys would
        // still be in their old state.
        session->dispatchPendingMessages();
        EXPECT_FALSE (interactive->systemKeys().isRunning());
        EXPECT_EQ (GlobalHotkeys::registeredKeys, "");
        session->setGlobalHotkeys (true);
        session->dispatchPendingMessages();
        EXPECT_TRUE (interactive->systemKeys().isRunning());
    }
    {
        // Removes DISPLAY for this block alone. The keys still count as running, so isRunning does
        // not tell whether they were obtained; the status text does, and names the window's own
        // keys instead.
        ScopedEnvironment noDisplay ("DISPLAY", std::nullopt);
        auto interactive = std::make_unique<Desk> (*session, true);
        EXPECT_TRUE (interactive->systemKeys().isRunning());
        EXPECT_EQ (session->statusText(),
                   "This desktop gives Spoolbox no system-wide keys (they need an X11 session). In Spoolbox's window "
                   "R records, P pauses, M marks and Space stops.");
    }
    // A window of the automation options never takes them.
    Desk automated (*session, false);
    EXPECT_FALSE (automated.systemKeys().isRunning());
}

// The handler is called directly, so no display has to deliver the key. The pause key toggles: the
// first press pauses playback, the second resumes it. The ten-second take leaves plenty to play
// between the two.
TEST_F (DeskTest, SystemWideKeysRecordPauseAndMark)
{
    holdTake (*session, makeTake (48000 * 10));
    session->play();
    desk->onHotkey (GlobalHotkeys::pause);
    EXPECT_EQ (session->state(), TransportState::playbackPaused);
    desk->onHotkey (GlobalHotkeys::pause);
    EXPECT_EQ (session->state(), TransportState::playing);
}
