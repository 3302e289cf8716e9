// The real program's DRAG SECTION grip, dragged with the mouse onto another program's window on
// the same display: that program is handed the highlighted section as a WAV file.

#include "RunningDesk.h"
#include "common/Fixtures.h"
#include "formats/MediaTestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

using namespace spoolbox::testing;

namespace
{
std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

// A display wide enough for either deck and, to its right, another program's window that takes
// dropped files.
class DragOutProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! prepareTestDisplay())
            GTEST_SKIP() << "needs a display: run under scripts/with-test-services";
        ASSERT_TRUE (display.name.isNotEmpty()) << "no display of our own";
        ASSERT_TRUE (writeWav (take, 48000.0, 1, 2 * 48000, toneMix)); // two seconds
        ASSERT_TRUE (target.start (juce::StringArray { "/usr/bin/env", "DISPLAY=" + display.name, "/usr/bin/python3",
                                                       juce::String (SPOOLBOX_SOURCE_DIR) + "/tests/app/drop_target.py",
                                                       juce::String (targetLeft), "50", "320", "900",
                                                       dropped.getFullPathName() },
                                   0));
        ASSERT_TRUE (eventually ([&] { return dropped.loadFileAsString().contains ("ready"); }, 20000))
            << "the other program's window did not show";
    }

    void TearDown() override { target.kill(); }

    // The program with the tone loaded, once its title shows it on the deck.
    std::unique_ptr<RunningDesk> startWithTheTone (double designWidth, double designHeight, const juce::String& title)
    {
        auto desk = std::make_unique<RunningDesk> (temp.path(), display, juce::StringArray { take.getFullPathName() });
        desk->designWidth = designWidth;
        desk->designHeight = designHeight;
        EXPECT_TRUE (desk->findWindow().isNotEmpty()) << "no window appeared";
        EXPECT_TRUE (eventually ([&] { return desk->title() == title; }, 60000)) << desk->title();
        EXPECT_LT (desk->geometry().getRight(), targetLeft) << "the windows overlap";
        return desk;
    }

    // Presses there and moves onto the other program's window in steps, as a hand would, then
    // lets go.
    void dragOntoTheTarget (const RunningDesk& desk, juce::Point<int> from)
    {
        desk.onScreen ({ "xdotool", "mousemove", "--sync", juce::String (from.x), juce::String (from.y) });
        desk.onScreen ({ "xdotool", "mousedown", "1" });
        const juce::Point<int> to { targetLeft + 160, 500 };
        for (int step = 1; step <= 12; ++step)
        {
            const auto p = from + (to - from) * step / 12;
            desk.onScreen ({ "xdotool", "mousemove", juce::String (p.x), juce::String (p.y) });
            juce::Thread::sleep (100);
        }
        juce::Thread::sleep (500);
        desk.onScreen ({ "xdotool", "mouseup", "1" });
    }

    // The one file dropped on the other program, once it arrives.
    juce::File droppedFile()
    {
        const bool arrived = eventually ([&] { return dropped.loadFileAsString().contains ("file://"); }, 30000);
        EXPECT_TRUE (arrived) << "nothing was dropped: " << dropped.loadFileAsString();
        const auto uris = juce::StringArray::fromLines (dropped.loadFileAsString().trim());
        EXPECT_EQ (uris.size(), 2) << "one file after the ready line: " << dropped.loadFileAsString();
        return arrived ? juce::URL (uris[uris.size() - 1]).getLocalFile() : juce::File();
    }

    static constexpr int targetLeft = 2050;
    TempFolder temp;
    DeskDisplay display { "2400x1000x24" };
    const juce::File take = temp.file ("Tone.wav");
    const juce::File dropped = temp.file ("dropped.txt");
    juce::ChildProcess target;
};

void expectTheWholeTone (const juce::File& file)
{
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_TRUE (file.hasFileExtension (".wav")) << file.getFullPathName();
    const auto reader = readWav (file);
    ASSERT_NE (reader, nullptr) << file.getFullPathName();
    EXPECT_EQ (reader->lengthInSamples, 2 * 48000);
    EXPECT_EQ (reader->sampleRate, 48000.0);
}
} // namespace

TEST_F (DragOutProgram, TheSectionGripDropsTheHighlightIntoAnotherProgram)
{
    const auto desk = startWithTheTone (1200.0, 780.0, "Spoolbox by Fernwhistle - Tone");
    desk->key ("ctrl+a");
    dragOntoTheTarget (*desk, desk->screenPoint (664 + 50, 24 + 13)); // DRAG SECTION
    expectTheWholeTone (droppedFile());
}

TEST_F (DragOutProgram, ATracksGripRendersTheTrackAndDropsItWhileTheButtonIsHeld)
{
    {
        juce::PropertiesFile::Options o;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile settings (temp.path().getChildFile ("fresh.settings"), o);
        settings.setValue ("view", "advanced");
        ASSERT_TRUE (settings.save());
    }
    const auto desk = startWithTheTone (1500.0, 846.0, "Spoolbox by Fernwhistle - New tape *");
    // The first track's DRAG grip: the lanes' rows begin below their ruler.
    dragOntoTheTarget (*desk, desk->screenPoint (40 + 6 + 125, 290 + 6 + 22 + 57));
    expectTheWholeTone (droppedFile());
}
