// The DRAG grips' files: rendered as a Session job (busy, progress, STOP), equal to a save of the
// same scope, and handed back at once while the tape stays as it was.

#include "EditTestUtil.h"
#include "platform/Places.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
// Both channels of a WAV file.
std::vector<std::vector<float>> samplesOf (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The format manager hands over ownership of the reader, so the unique_ptr has to delete it.
    // It is null if the file is missing or no registered format can read it, and the caller then
    // gets an empty result.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    // Fills both channels from the start of the file. The samples are then copied out below,
    // because the buffer ends with this function.
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    std::vector<std::vector<float>> out;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        out.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
    return out;
}

class DragOutJobTest : public SessionTest
{
protected:
    // Two tracks of noise with effects on them and on the master, the second starting later.
    Session& mixedTape (double seconds)
    {
        // Track 1 holds a mono clip of one second that starts at 24000, half a second in. The
        // effects on the tracks and the master make the comparison with a saved mix cover the
        // whole chain, and the name "Demo" returns in the file names.
        auto t = tapeWith (noiseTake ((juce::int64) (seconds * 48000.0), 48000.0, 2, 1), 2);
        t.tracks[1].firstClip = makeClip (noiseTake (48000, 48000.0, 1, 2), 24000, "Bass take");
        t.tracks[0].mix.eq.high = 6.0f;
        t.tracks[0].mix.mix = 0.3f; // reverb
        t.tracks[1].mix.comp.threshold = -20.0f;
        t.master.comp.threshold = -12.0f;
        t.master.tape = 0.4f;
        auto& s = open();
        s.replaceTape (t, "Demo", Session::advancedDeck);
        return s;
    }

    juce::File dragFolder() const { return userDataFolder().getChildFile ("Drag"); }
};
} // namespace

TEST_F (DragOutJobTest, TheMixIsRenderedAsAJobAndEqualsASaveOfTheMix)
{
    auto& s = mixedTape (20.0);
    juce::String error;
    // The argument -1 means the mix, and 0 upwards a track. An empty file with an empty error
    // means that a render was started or is still running; an empty file with a text is a refusal;
    // a real file can be dragged right away.
    EXPECT_EQ (s.dragOutMix (-1, error), juce::File());
    EXPECT_EQ (error, "");
    EXPECT_EQ (s.state(), TransportState::busy) << "the render runs beside the message thread";
    EXPECT_EQ (s.jobKind(), "drag");
    EXPECT_TRUE (s.dragOutRunning (-1));
    EXPECT_FALSE (s.dragOutRunning (0));
    EXPECT_EQ (s.readyDragOut (-1), juce::File());
    EXPECT_TRUE (s.statusText().startsWith ("Preparing Demo (mix).wav for the drag")) << s.statusText();

    // A drag while it runs waits for the same job.
    EXPECT_EQ (s.dragOutMix (-1, error), juce::File());
    EXPECT_EQ (error, "");

    runUntilIdle (s);
    const auto file = dragFolder().getChildFile ("Demo (mix).wav");
    EXPECT_EQ (s.readyDragOut (-1), file);
    EXPECT_EQ (s.statusText(), "Ready to drag: Demo (mix).wav. Drag it from the grip into another program.");
    EXPECT_FALSE (s.statusIsWarning());
    EXPECT_EQ (s.readyDragOut (0), juce::File()) << "a track is another file";

    // The next drag takes the file at once.
    EXPECT_EQ (s.dragOutMix (-1, error), file);
    // The state stays stopped, which shows that the finished file was handed back without a second
    // render.
    EXPECT_EQ (s.state(), TransportState::stopped);

    const auto saved = folder.getChildFile ("Demo.wav");
    s.saveTo (saved, SaveOptions(), false);
    runUntilIdle (s);
    const auto dragged = samplesOf (file);
    // Checked before the comparison, because two unreadable files would both give an empty result
    // and count as equal.
    ASSERT_EQ (dragged.size(), 2u);
    EXPECT_EQ (dragged, samplesOf (saved));
}

TEST_F (DragOutJobTest, ATrackFileIsKeptWhileTheTapeStaysAsItWas)
{
    auto& s = mixedTape (2.0);
    juce::String error;
    EXPECT_EQ (s.dragOutMix (1, error), juce::File());
    runUntilIdle (s);
    const auto file = dragFolder().getChildFile ("Track 2 - Bass take.wav");
    ASSERT_EQ (s.readyDragOut (1), file);
    // The file holds just the clip's 48000 frames, without the 24000 frames of silence before it
    // on the tape.
    EXPECT_EQ (samplesOf (file)[0].size(), 48000u);
    s.selectTrack (1); // a selection is no change of the tape
    EXPECT_EQ (s.readyDragOut (1), file);

    // Any change of the tape, or a file that went away, renders anew.
    TrackMix m = s.tape()->tracks[1].mix;
    m.volume = -6.0f;
    // The new volume makes the earlier file outdated at once, before any new render. The next
    // request starts a job that ends with the same file name.
    s.setTrackMix (1, m);
    EXPECT_EQ (s.readyDragOut (1), juce::File());
    EXPECT_EQ (s.dragOutMix (1, error), juce::File());
    EXPECT_TRUE (s.dragOutRunning (1));
    runUntilIdle (s);
    ASSERT_EQ (s.readyDragOut (1), file);
    // The tape is unchanged this time, so the missing file alone has to make readyDragOut answer
    // with nothing.
    ASSERT_TRUE (file.deleteFile());
    EXPECT_EQ (s.readyDragOut (1), juce::File());
}

TEST_F (DragOutJobTest, StopCancelsTheRenderAndLeavesNoFile)
{
    // Two minutes of audio give the render enough work that stop() arrives while it is still
    // running.
    auto& s = mixedTape (120.0);
    juce::String error;
    EXPECT_EQ (s.dragOutMix (-1, error), juce::File());
    ASSERT_EQ (s.state(), TransportState::busy);
    s.stop();
    runUntilIdle (s);
    EXPECT_EQ (s.state(), TransportState::stopped);
    EXPECT_EQ (s.statusText(), "The drag was cancelled: nothing was written.");
    EXPECT_FALSE (s.statusIsWarning());
    EXPECT_EQ (s.readyDragOut (-1), juce::File());
    // The search is recursive and includes folders, so a partial or temporary file left by the
    // cancelled render would fail the test as well.
    EXPECT_TRUE (dragFolder().findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
}

TEST_F (DragOutJobTest, RefusalsSayWhy)
{
    auto& s = mixedTape (1.0);
    juce::String error;

    SessionTestAccess::state (s) = TransportState::recording;
    EXPECT_EQ (s.dragOutMix (-1, error), juce::File());
    EXPECT_EQ (error, "Spoolbox is recording: STOP first, then drag.");

    SessionTestAccess::state (s) = TransportState::loading;
    EXPECT_EQ (s.dragOutMix (0, error), juce::File());
    EXPECT_EQ (error, "One moment - Spoolbox is still loading.");
    // The forced state is taken back, so that the save below can start as a real job and cause the
    // busy refusal itself.
    SessionTestAccess::state (s) = TransportState::stopped;

    s.saveTo (folder.getChildFile ("Busy.wav"), SaveOptions(), false);
    EXPECT_EQ (s.dragOutMix (0, error), juce::File());
    EXPECT_EQ (error, "One moment - Spoolbox is still busy with the tape.");
    // The save has to finish before the tape is replaced, or the next refusals would be about the
    // busy deck and not about the empty tape.
    runUntilIdle (s);

    // A take of zero frames counts as nothing to render. The mix and a single track are refused
    // with different texts, and index 1 is named "Track 2".
    s.replaceTape (tapeWith (makeTake (0), 2), "", Session::advancedDeck);
    EXPECT_EQ (s.dragOutMix (-1, error), juce::File());
    EXPECT_EQ (error, "The tape is empty.");
    EXPECT_EQ (s.dragOutMix (1, error), juce::File());
    EXPECT_EQ (error, "Track 2 has nothing on it.");
}
