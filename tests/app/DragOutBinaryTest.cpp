// The real program's DRAG SECTION grip, dragged with the mouse onto another program's window on
// the same display: that program is handed the highlighted section as a WAV file.

#include "RunningDesk.h"
#include "common/Fixtures.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

using namespace spoolbox::testing;

namespace
{
// Two seconds of a tone at 48 kHz, mono.
void writeTone (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), 48000.0, 1, 16, {}, 0));
    juce::AudioBuffer<float> buffer (1, 2 * 48000);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, 0.25f * std::sin ((float) i * 0.05f));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}
} // namespace

TEST (DragOutProgram, TheSectionGripDropsTheHighlightIntoAnotherProgram)
{
    if (! prepareTestDisplay())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";

    TempFolder temp;
    // Wide enough for the whole deck and, to its right, the other program's window.
    DeskDisplay display ("2000x900x24");
    ASSERT_TRUE (display.name.isNotEmpty()) << "no display of our own";
    const auto take = temp.file ("Tone.wav");
    writeTone (take);

    const auto dropped = temp.file ("dropped.txt");
    juce::ChildProcess target;
    ASSERT_TRUE (target.start (juce::StringArray { "/usr/bin/env", "DISPLAY=" + display.name, "/usr/bin/python3",
                                                   juce::String (SPOOLBOX_SOURCE_DIR) + "/tests/app/drop_target.py",
                                                   "1650", "50", "320", "800", dropped.getFullPathName() },
                               0));
    ASSERT_TRUE (eventually ([&] { return dropped.loadFileAsString().contains ("ready"); }, 20000))
        << "the other program's window did not show";

    RunningDesk desk (temp.path(), display, { take.getFullPathName() });
    ASSERT_TRUE (desk.findWindow().isNotEmpty()) << "no window appeared";
    ASSERT_TRUE (eventually ([&] { return desk.title().startsWith ("Spoolbox by Fernwhistle - Tone"); }, 60000))
        << desk.title();
    ASSERT_LT (desk.geometry().getRight(), 1650) << "the windows overlap";

    desk.key ("ctrl+a");
    // Press on the grip and move there in steps, as a hand would, then let go.
    const auto grip = desk.screenPoint (664 + 50, 24 + 13);
    desk.onScreen ({ "xdotool", "mousemove", "--sync", juce::String (grip.x), juce::String (grip.y) });
    desk.onScreen ({ "xdotool", "mousedown", "1" });
    for (int step = 1; step <= 12; ++step)
    {
        const int x = grip.x + (1810 - grip.x) * step / 12, y = grip.y + (450 - grip.y) * step / 12;
        desk.onScreen ({ "xdotool", "mousemove", juce::String (x), juce::String (y) });
        juce::Thread::sleep (100);
    }
    juce::Thread::sleep (500);
    desk.onScreen ({ "xdotool", "mouseup", "1" });

    ASSERT_TRUE (eventually ([&] { return dropped.loadFileAsString().contains ("file://"); }, 20000))
        << "nothing was dropped: " << dropped.loadFileAsString();
    const auto uris = juce::StringArray::fromLines (dropped.loadFileAsString().trim());
    ASSERT_EQ (uris.size(), 2) << "one file after the ready line: " << dropped.loadFileAsString();
    const auto file = juce::URL (uris[1]).getLocalFile();
    ASSERT_TRUE (file.existsAsFile()) << uris[1];
    EXPECT_TRUE (file.hasFileExtension (".wav")) << file.getFullPathName();
    const auto reader = readWav (file);
    ASSERT_NE (reader, nullptr) << file.getFullPathName();
    EXPECT_EQ (reader->lengthInSamples, 2 * 48000) << "the whole take was highlighted";
    EXPECT_EQ (reader->sampleRate, 48000.0);
    target.kill();
}
