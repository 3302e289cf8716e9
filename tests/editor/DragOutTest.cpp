// Dragging the highlight out to another program: a WAV of the highlight's render arrives at a drop
// target in a second process under its exact path, "%" and spaces included. The second process is
// this binary running DropTargetHelper.Window; the pointer is moved with xdotool.

#include "EditorFixture.h"

#include <cstdlib>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
// Names the environment variable that carries the path of the result file to the second process.
// Its presence also marks that process: without it, DropTargetHelper.Window skips itself in an
// ordinary run.
const char* const resultVariable = "SPOOLBOX_DROP_RESULT";

// The drop target: a window at (600, 400) that writes the paths it receives to the result file.
class DropTarget : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int, int) override { dropped = files; }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
    juce::StringArray dropped;
};

// Handles at most one message per round and sleeps 2 ms between rounds; the argument true makes
// the dispatch return at once when nothing is waiting.
void pumpFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
    {
        juce::dispatchNextMessageOnSystemQueue (true);
        juce::Thread::sleep (2);
    }
}

// Pumps for 150 ms after the command, so that the view handles this pointer event before the next
// one is sent.
void xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    runTool (command);
    pumpFor (150);
}
} // namespace

TEST (DropTargetHelper, Window)
{
    const char* result = std::getenv (resultVariable);
    if (result == nullptr)
        GTEST_SKIP() << "run by DragOutTest only";
    const juce::File out (result);
    DropTarget target;
    target.setBounds (600, 400, 300, 200);
    target.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    target.setVisible (true);
    pumpFor (300);
    // Written only after the window is up and has been pumped. The parent waits for this word
    // before it starts the drag, as a drop made earlier would find no target.
    out.replaceWithText ("ready\n");
    // Gives up after 30 s, so the process ends even if no drop comes; the result then says
    // "dropped" with no path after it.
    const auto end = juce::Time::getMillisecondCounter() + 30000;
    while (target.dropped.isEmpty() && juce::Time::getMillisecondCounter() < end)
    {
        juce::dispatchNextMessageOnSystemQueue (true);
        juce::Thread::sleep (2);
    }
    out.replaceWithText ("dropped\n" + target.dropped.joinIntoString ("\n"));
    target.removeFromDesktop();
}

using WaveformDragOut = EditorTest;

TEST_F (WaveformDragOut, TheDropTargetReceivesTheExactPathOfTheHighlightsWav)
{
    if (! MouseWindow::available() || ! haveTool ("xdotool"))
        GTEST_SKIP() << "no display or no xdotool";
    TapeState t = *session->tape();
    // "%41" is the URI escape for "A", so a path that is unescaped once too often, or not escaped
    // for the transfer, arrives with a different name.
    t.tracks[0].firstClip.takeName = "Song %41 b";
    session->commit (t, false);
    highlight (4 * second, 6 * second);

    const auto result = temp.file ("drop.txt");
    // Set before the helper starts, because a child process takes over the environment as it is at
    // its start.
    ScopedEnvironment variable (resultVariable, result.getFullPathName());
    juce::ChildProcess helper;
    ASSERT_TRUE (helper.start (
        juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                            "--gtest_filter=DropTargetHelper.Window" },
        0));
    ASSERT_TRUE (eventually ([&] { return result.loadFileAsString().startsWith ("ready"); }, 30000));

    auto view = makeView();
    MouseWindow window (*view, 800, 240);
    pumpFor (300);
    // x = 400 is the middle of the wave area, which runs from 6 to 794. In a view of the whole
    // 10-second take that is about 5 s, inside the highlight from 4 s to 6 s, so the press takes
    // hold of the highlight.
    const auto start = view->localPointToGlobal (juce::Point<int> (400, 120));
    xdotool ({ "mousemove", juce::String (start.x), juce::String (start.y) });
    xdotool ({ "mousedown", "1" });
    // Short moves with the button held, up to 16 pixels, have to be enough to start the drag; the
    // status text confirms it before the pointer leaves the view.
    for (int dx : { 4, 10, 16 })
        xdotool ({ "mousemove", juce::String (start.x + dx), juce::String (start.y) });
    ASSERT_TRUE (session->statusText().startsWith ("Dragging ")) << session->statusText();
    // Goes in six equal parts to (750, 500), the middle of the target's window: 600 + 300 / 2 and
    // 400 + 200 / 2. Step 3 is halfway and step 6 lands exactly there.
    for (int step = 1; step <= 6; ++step)
        xdotool ({ "mousemove", juce::String (start.x + (750 - start.x) * step / 6),
                   juce::String (start.y + (500 - start.y) * step / 6) });
    xdotool ({ "mouseup", "1" });
    const bool dropped = eventually (
        [&]
        {
            // This process is the source of the drag and must keep handling messages while it
            // waits, since the target asks it for the data after the button is released.
            juce::dispatchNextMessageOnSystemQueue (true);
            return result.loadFileAsString().startsWith ("dropped");
        },
        20000);
    // Comes before the ASSERT, so that a failed drop still gives the helper up to 10 s to end.
    helper.waitForProcessToFinish (10000);
    ASSERT_TRUE (dropped);

    const auto lines = juce::StringArray::fromLines (result.loadFileAsString());
    ASSERT_EQ (lines.size(), 2) << result.loadFileAsString();
    const juce::File file (lines[1]);
    EXPECT_TRUE (file.getFileName().startsWith ("Song %41 b ")) << lines[1];
    ASSERT_TRUE (file.existsAsFile()) << lines[1];

    // The file holds the highlight's render.
    juce::WavAudioFormat wav;
    // The reader takes over the released stream; the argument true has it deleted if the file
    // cannot be opened as a WAV.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, 2 * second);
    juce::AudioBuffer<float> written (2, (int) reader->lengthInSamples);
    reader->read (&written, 0, written.getNumSamples(), 0, true, true);
    const auto& clip = session->tape()->tracks[0].firstClip;
    // The highlight is given in timeline time, but renderEdited counts from the start of the
    // edited take, so the 4 s mark is converted first.
    const auto from = (juce::int64) session->timelineToEdited (0, 4.0 * second);
    juce::AudioBuffer<float> expected (2, written.getNumSamples());
    renderEdited (*clip.take, clip.edit, from, expected.getNumSamples(), expected.getArrayOfWritePointers(), 2);
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < written.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (written.getSample (c, i) - expected.getSample (c, i)));
    // The limit is below half a 16-bit step, about 1.5e-5, so samples rounded to 16 bits would not
    // pass.
    EXPECT_LT (worst, 1.0e-5f);
}
