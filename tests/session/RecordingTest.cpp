/*
 * Checks what Session leaves behind when a recording ends, pauses or is refused: the tape, the
 * undo steps, the transport state and the exact status text. Most tests open a session, put an
 * earlier take on the deck if they need one, call stageRecording(), adjust the recorder's result
 * fields and then call stop() or timerCallback(). The earlier tape has to be in place before
 * staging, because staging copies it as the state to return to. The remaining tests call record(),
 * the setters or placeTake() directly.
 */
#include "EditTestUtil.h"

#include <cmath>

using namespace spoolbox;
using namespace spoolbox::testing;

// The end of a recording, REC's refusals and the REC SETUP choices, on a Session without audio.
// The recording itself is staged as REC leaves it: the tape from before REC kept, REC's undo
// step pushed, the recorder's take placed on the track and the state recording. The recorder's
// thread never runs here. Recording from the sound server is in RecordingDeviceTest.cpp.

namespace
{
class RecordingTest : public SessionTest
{
protected:
    // The deck as REC leaves it, recording onto the track from the timeline position.
    void stageRecording (Session& s, Take::Ptr take, int track = 0, juce::int64 start = 0)
    {
        // Saved before the take is placed, since this is the tape that must come back if nothing
        // is captured. The undo depth is read after the push, so it includes REC's own step.
        SessionTestAccess::tapeBeforeRecording (s) = *s.tape();
        s.pushUndo();
        SessionTestAccess::undoDepthAtRecording (s) = s.undoStack().size();
        SessionTestAccess::recordingTrack (s) = track;
        SessionTestAccess::recordingStart (s) = start;
        // The session's tape is shared and const, so the take is placed on a copy, which commit()
        // then puts on the deck.
        TapeState copy = *s.tape();
        Session::placeTake (copy, track, take, "Take 2026-01-02 09.05.07", start);
        SessionTestAccess::state (s) = TransportState::recording;
        s.commit (copy, true);
        // Moved last because placeTake() above still needs the pointer. The clip and the recorder
        // now hold the same take, as stop() expects to find them.
        SessionTestAccess::recorder (s).take = std::move (take);
    }

    // Leaves exactly one undo step, whatever replaceTape() pushed, so a test can tell that step
    // from the one REC adds.
    Session& simpleWithEarlierTake()
    {
        auto& s = open();
        s.replaceTape (tapeWith (makeTake (1000)), "", Session::simpleDeck);
        SessionTestAccess::undoStack (s).clear();
        s.pushUndo(); // some earlier edit
        return s;
    }
};
} // namespace

TEST_F (RecordingTest, StopAfterSilenceCutsTheSilenceButItsFirstHalfSecond)
{
    struct Case
    {
        juce::int64 frames, silence, trimOut;
    };
    // Half a second is 24000 frames. The first case keeps 1000000 - 240000 + 24000 = 784000
    // frames. In the second, 10000 is below 24000. In the third the sum is negative and is raised
    // to 1.
    const Case cases[] = {
        { 1000000, 240000, 784000 }, // 5 s of silence at 48000 Hz
        { 1000000, 10000, 1000000 }, // shorter than half a second: nothing goes
        { 1000, 500000, 1 },         // never less than one frame
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.silence);
        auto& s = open();
        // The status text quotes this setting, not the measured silence, so all cases expect "5
        // s", even the one with only 10000 silent frames.
        s.setStopAfterSilence (5.0);
        stageRecording (s, makeTake (c.frames));
        SessionTestAccess::recorder (s).stoppedForSilence = true;
        SessionTestAccess::recorder (s).silenceLength = c.silence;

        s.timerCallback(); // the recorder's thread has ended by itself
        const auto& edit = s.tape()->tracks[0].firstClip.edit;
        EXPECT_EQ (edit.trimOut, c.trimOut);
        EXPECT_EQ (edit.trimIn, 0);
        EXPECT_FALSE (s.recorder().stoppedForSilence.load());
        EXPECT_TRUE (s.statusText().endsWith (" (It stopped by itself after 5 s of silence.)")) << s.statusText();
        EXPECT_FALSE (s.statusIsWarning());
    }
}

TEST_F (RecordingTest, TheEndOfARecordingOnTheSimpleDeckGlidesBackToTheStartAndReports)
{
    auto& s = simpleWithEarlierTake();
    const auto before = s.tape();
    // 65 s and 4800 frames, a tenth of a second at 48000 Hz, read as 01:05.1.
    stageRecording (s, makeTake (48000 * 65 + 4800));
    s.stop();

    EXPECT_EQ (s.tape()->tracks[0].firstClip.edit.trimOut, 48000 * 65 + 4800);
    EXPECT_EQ (s.statusText(), "Recorded 01:05.1. SAVE keeps it as WAV or MP3.");
    EXPECT_TRUE (s.takeUnsaved());
    EXPECT_EQ (s.state(), TransportState::moving);
    // Negative because the reels turn backwards while the playhead glides to 0. The state stays
    // moving until a tick finds the glide finished, here after one second.
    EXPECT_EQ (s.reelSpeed(), -14.0f);
    EXPECT_EQ (SessionTestAccess::glideTarget (s), 0);
    advance (1.0);
    s.timerCallback();
    EXPECT_EQ (s.state(), TransportState::stopped);
    EXPECT_EQ (s.playhead(), 0);

    s.undo(); // REC's own step: the take from before
    EXPECT_EQ (s.tape()->tracks[0].firstClip.take, before->tracks[0].firstClip.take);
}

TEST_F (RecordingTest, TheEndOfARecordingOnTheAdvancedDeckGoesBackToWhereItStarted)
{
    auto t = tapeWith (makeTake (48000), 3);
    auto& s = open();
    s.replaceTape (t, "", Session::advancedDeck);
    // Records on track 1 from 24000, beside the take on track 0. The 96000 frames are the 2.0 s in
    // the report, and they end at 120000 on the timeline.
    stageRecording (s, makeTake (96000), 1, 24000);
    SessionTestAccess::recorder (s).skips = 3;
    SessionTestAccess::recorder (s).setError ("The tape is full: a take can be up to 24 hours long.");

    s.stop();
    EXPECT_EQ (SessionTestAccess::glideFrom (s),
               24000.0 + 96000.0); // the glide starts at the take's end on the timeline
    EXPECT_EQ (SessionTestAccess::glideTarget (s), 24000);
    EXPECT_TRUE (s.statusIsWarning());
    // The order matters: the recorder's error comes first, then the report, then the count of
    // skips.
    EXPECT_EQ (s.statusText(), "The tape is full: a take can be up to 24 hours long. Recorded 00:02.0 onto " +
                                   s.tape()->tracks[1].name +
                                   ". (The sound server skipped audio 3 times - the PC was busy.)");
}

TEST_F (RecordingTest, NothingCapturedBringsBackTheTapeAndRemovesOnlyRecsUndoStep)
{
    auto& s = simpleWithEarlierTake();
    const auto before = s.tape();
    const auto depthBefore = s.undoStack().size();
    // A freshly created take has room but no frames, which is what counts as nothing captured.
    stageRecording (s, Take::create (48000.0, 2, 10.0));
    // A planted redo step: it must be gone afterwards, although the tape itself comes back
    // unchanged.
    SessionTestAccess::redoStack (s).push_back ({});

    s.stop();
    EXPECT_EQ (*s.tape(), *before);
    EXPECT_EQ (s.undoStack().size(), depthBefore);
    EXPECT_TRUE (s.redoStack().empty());
    EXPECT_EQ (s.state(), TransportState::stopped);
    EXPECT_EQ (s.statusText(), "Nothing was recorded.");
    EXPECT_FALSE (s.statusIsWarning());

    // On an empty deck, with the recorder's error: empty again, and the error as a warning.
    auto& e = open();
    stageRecording (e, nullptr);
    SessionTestAccess::recorder (e).take = nullptr;
    SessionTestAccess::recorder (e).setError ("Recording stopped: the output was unplugged or changed.");
    e.stop();
    EXPECT_EQ (e.state(), TransportState::empty);
    EXPECT_TRUE (e.undoStack().empty());
    EXPECT_EQ (e.statusText(), "Recording stopped: the output was unplugged or changed.");
    EXPECT_TRUE (e.statusIsWarning());
}

TEST_F (RecordingTest, PauseAndRecResumeTheRecording)
{
    auto& s = open();
    stageRecording (s, makeTake (1000));
    // PAUSE toggles the recorder's standby flag: while it is set, incoming sound is not kept in
    // the take.
    s.pause();
    EXPECT_EQ (s.state(), TransportState::recordingPaused);
    EXPECT_TRUE (s.recorder().standby.load());
    EXPECT_EQ (s.statusText(), "Paused: nothing is kept until you press PAUSE or REC again.");
    EXPECT_EQ (s.reelSpeed(), 0.0f);
    s.pause();
    EXPECT_EQ (s.state(), TransportState::recording);
    EXPECT_FALSE (s.recorder().standby.load());
    EXPECT_EQ (s.statusText(), "Recording again.");

    s.pause();
    // REC during a pause resumes instead of starting over; the playhead at 1000, the end of the
    // staged take, shows that the same take goes on.
    s.record();
    EXPECT_EQ (s.state(), TransportState::recording);
    EXPECT_EQ (s.playheadPosition(), 1000);
}

TEST_F (RecordingTest, RecIsRefusedWhileLoadingOrSaving)
{
    auto& s = simpleWithEarlierTake();
    // An unsaved take would normally bring up a question, so this shows that the refusal comes
    // first.
    SessionTestAccess::takeUnsaved (s) = true;
    for (auto [busyState, word] :
         { std::pair { TransportState::loading, "loading." }, std::pair { TransportState::busy, "saving." } })
    {
        SessionTestAccess::state (s) = busyState;
        s.record();
        EXPECT_EQ (s.statusText(), juce::String ("One moment - Spoolbox is still ") + word);
        s.recordNow(); // the hotkey answers the same, even with an unsaved take
        EXPECT_EQ (s.statusText(), juce::String ("One moment - Spoolbox is still ") + word);
        EXPECT_FALSE (s.statusIsWarning());
    }
    SessionTestAccess::state (s) = TransportState::stopped;
}

TEST_F (RecordingTest, RecAsksBeforeAnUnsavedTakeIsReplaced)
{
    auto& s = simpleWithEarlierTake();
    // Renaming needs a changed copy and a new pointer, as the tape is const. This bypasses
    // commit(), and the unsaved flag is set by hand below.
    SessionTestAccess::tape (s) = std::make_shared<const TapeState> (
        [&]
        {
            auto t = *s.tape();
            t.tracks[0].firstClip.takeName = "Take A";
            return t;
        }());
    juce::String asked;
    std::function<void()> answer;
    // The handler only stores the question and its continuation, so nothing proceeds until the
    // test calls answer().
    s.setConfirm (
        [&] (const juce::String& q, std::function<void()> c)
        {
            asked = q;
            answer = std::move (c);
        });

    SessionTestAccess::takeUnsaved (s) = false;
    s.record();
    EXPECT_TRUE (asked.isEmpty()); // a saved take goes without a question

    SessionTestAccess::takeUnsaved (s) = true;
    s.record();
    EXPECT_EQ (asked, "Record a new take?\n\n\"Take A\" has not been saved - UNDO brings it back afterwards.");
    ASSERT_TRUE (answer);
    answer(); // without audio devices nothing starts, but nothing breaks
    EXPECT_EQ (s.state(), TransportState::stopped);
}

TEST_F (RecordingTest, RecSetupChoices)
{
    auto& s = open();
    // Negative lengths are raised to 0.
    s.setStopAfterSilence (-3.0);
    EXPECT_EQ (s.recSetup().stopAfterSilence, 0.0);
    s.setStopAfterSilence (12.5);
    s.setSplitAtSilence (true);
    s.setAutoRecord (true);
    EXPECT_TRUE (s.recSetup().waitForSound);

    s.setMode (Session::advancedDeck);
    EXPECT_FALSE (s.recSetup().waitForSound); // AUTO REC is remembered per deck
    s.setMode (Session::simpleDeck);
    EXPECT_TRUE (s.recSetup().waitForSound);

    // A second session reads the settings the first one stored. From here the checks go through
    // session, because s refers to the earlier one.
    open(); // AUTO REC is never kept; the others are
    EXPECT_FALSE (session->recSetup().waitForSound);
    EXPECT_EQ (session->recSetup().stopAfterSilence, 12.5);
    EXPECT_TRUE (session->splitAtSilence());
}

TEST_F (RecordingTest, PlaceTakeMakesTheTakeTheOnlyClipAndSetsTheRateWhenAlone)
{
    auto t = tapeWith (makeTake (1000), 2);
    // A second clip further along the track, to show that placeTake() removes every clip and not
    // just the first.
    t.tracks[0].addClip (makeClip (makeTake (500), 5000, "Second"));
    const auto take = makeTake (2000, 44100.0);

    // Track 0 held the only audio, and the new take replaces it, so nothing ties the tape to 48000
    // and it takes on the new 44100.
    auto alone = t;
    Session::placeTake (alone, 0, take, "New", 300);
    EXPECT_EQ (alone.tracks[0].clipCount(), 1);
    EXPECT_EQ (alone.tracks[0].firstClip.take, take);
    EXPECT_EQ (alone.tracks[0].firstClip.takeName, "New");
    EXPECT_EQ (alone.tracks[0].firstClip.offset, 300);
    // An untrimmed edit over all 2000 frames.
    EXPECT_EQ (alone.tracks[0].firstClip.edit, EditState (2000));
    EXPECT_EQ (alone.rate, 44100.0);

    auto beside = t;
    Session::placeTake (beside, 1, take, "New", 0);
    EXPECT_EQ (beside.rate, 48000.0); // track 0 holds audio at the tape's rate
}

TEST_F (RecordingTest, SplitAtSilenceDividesTheNewTakeIntoSongs)
{
    // At 8000 Hz a song is 200000 frames and the gap 16000, so the take has 416000 frames and is
    // silent from 200000 up to 216000. One gap gives one divider and two songs.
    const double rate = 8000.0;
    const auto song = (juce::int64) (25 * rate), gap = (juce::int64) (2 * rate);
    const auto take = takeOf (2 * song + gap, rate, 1,
                              [&] (juce::int64 i, int)
                              { return i >= song && i < song + gap ? 0.0f : 0.3f * std::sin ((float) i * 0.1f); });

    auto& s = open();
    s.setSplitAtSilence (true);
    stageRecording (s, take);
    s.stop();
    EXPECT_EQ (s.albumDividers().size(), 1u);
    EXPECT_TRUE (s.statusText().endsWith (
        ". SAVE keeps it as WAV or MP3. Split at the silences into 2 songs: ALBUM > Save as an album writes each one."))
        << s.statusText();
    EXPECT_FALSE (s.statusIsWarning());

    auto& off = open();
    // Switched off explicitly, because the choice is stored and a newly opened session would still
    // have it on.
    off.setSplitAtSilence (false);
    stageRecording (off, take);
    off.stop();
    EXPECT_TRUE (off.albumDividers().empty());
}
