// The desk: how it scales the deck, the Session's questions and dropped files.

#include "deck/Desk.h"

#include "DeckTesting.h"

using namespace spoolbox;
using namespace spoolbox::ui;
using namespace spoolbox::testing;

namespace
{
void writeSilence (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), 48000.0, 1, 16, {}, 0));
    juce::AudioBuffer<float> buffer (1, 4800);
    buffer.clear();
    writer->writeFromAudioSampleBuffer (buffer, 0, 4800);
}

class DeskTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        if (! MouseWindow::available())
            GTEST_SKIP() << "needs a display: run under scripts/with-test-services";
        open();
        desk = std::make_unique<Desk> (*session, false);
    }
    void TearDown() override
    {
        desk.reset();
        SessionTest::TearDown();
    }
    std::unique_ptr<Desk> desk;
};
} // namespace

TEST_F (DeskTest, ATwiceAsWideDeskShowsTheDeckCentredAtScaleOne)
{
    desk->setSize (2400, 780);
    const auto area = desk->simpleDeck.getBounds().toFloat().transformedBy (desk->simpleDeck.getTransform());
    EXPECT_FLOAT_EQ (area.getWidth(), 1200.0f);
    EXPECT_FLOAT_EQ (area.getX(), 600.0f);
    EXPECT_FLOAT_EQ (area.getY(), 0.0f);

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
    ASSERT_TRUE (answerBox (0));
    runUntilIdle (*session);
    EXPECT_EQ (session->selectedTake()->frames(), 48000);
    session->loadFile (file);
    ASSERT_TRUE (answerBox (1));
    runUntilIdle (*session);
    EXPECT_EQ (session->selectedTake()->frames(), 4800);

    // Without the desk nobody asks.
    window.host.removeAllChildren();
    desk.reset();
    holdTake (*session, makeTake (48000));
    session->loadFile (file);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    runUntilIdle (*session);
}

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

    juce::StringArray many;
    for (int i = 0; i < 17; ++i)
        many.add (folder.getChildFile ("s" + juce::String (i) + ".wav").getFullPathName());
    desk->filesDropped (many, 10, 10);
    EXPECT_EQ (polled::statusText (*session), "Drop up to 16 audio files at a time.");
    EXPECT_TRUE (polled::statusIsWarning (*session));
}

TEST_F (DeskTest, TheSessionIsKeptOnTheSimpleDeck)
{
    session->setMode (Session::advancedDeck);
    pumpMessages();
    EXPECT_FALSE (polled::advanced (*session));
    EXPECT_EQ (&desk->currentDeck(), &desk->simpleDeck);
    EXPECT_TRUE (desk->simpleDeck.isVisible());
}
