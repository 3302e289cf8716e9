/*
 * Runs a Session's edit commands on small made-up tapes and compares what they leave behind: the
 * clip's edit list, the playhead, the highlight, the status line and the undo steps. A typical
 * test installs a tape with simple() or replaceTape(), marks a range with highlight(), sets the
 * playhead or transport state directly through SessionTestAccess, and then calls one command. The
 * highlight is in timeline frames while the edit list is in the take's own frames, so expected
 * numbers differ between the two as soon as a speed, rate or clip offset comes in. On the Simple
 * deck the tape is one clip; the Advanced deck adds tracks, offsets and neighbouring clips.
 */
#include "EditTestUtil.h"

#include <cmath>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
class EditingTest : public SessionTest
{
protected:
    // A Simple deck showing the take.
    Session& simple (Take::Ptr take)
    {
        auto& s = open();
        s.replaceTape (tapeWith (std::move (take)), "", Session::simpleDeck);
        // Whatever steps the setup left are dropped, so the stack sizes checked later count the
        // test's own edits alone.
        SessionTestAccess::undoStack (s).clear();
        return s;
    }

    static void highlight (Session& s, juce::int64 a, juce::int64 b)
    {
        // setSelection() takes its range by reference and writes the clamped result back, so it
        // needs a named variable; this copy is thrown away.
        TimeRange r { a, b };
        s.setSelection (r);
    }

    // The reference points into the session's current tape. A test that wants a changed edit
    // copies it first, and looks it up again after a command, since a command can put another tape
    // in place.
    static const EditState& edit (const Session& s) { return s.tape()->tracks[0].firstClip.edit; }
};

using Segments = std::vector<EditState::Segment>;
} // namespace

// ---------------------------------------------------------------------------------------------
// Queries and the highlight

TEST_F (EditingTest, SimpleDeckMapsTheTimelineThroughTheClipAndTrackSpeeds)
{
    auto t = tapeWith (makeTake (96000, 44100.0));
    t.tracks[0].firstClip.clipSpeed = 2.0f; // keeps tempo: the time factor is the speed
    t.tracks[0].firstClip.edit.trimIn = 1000;
    // The odd number is chosen for rounding: 90001 / 2 = 45000.5, which the timeline end below
    // shows as 45001.
    t.tracks[0].firstClip.edit.trimOut = 90001;
    t.tracks[0].mix.mix = 0.5f; // reverb on: decay 3.5 s, pre-delay 30 ms
    auto& s = open();
    s.replaceTape (t, "", Session::simpleDeck);

    EXPECT_EQ (s.sampleRate(), 44100.0); // the take's rate, not the tape's
    EXPECT_DOUBLE_EQ (s.timelineToEdited (0, 100.0), 200.0);
    EXPECT_DOUBLE_EQ (s.editedToTimeline (0, 200.0), 100.0);
    EXPECT_DOUBLE_EQ (s.timelineToEdited (7, 100.0, 3), 200.0); // indices do not matter here
    // The trims do not shorten the deck: 96000 take frames at speed 2 give 48000, although
    // playback would run from 500 to 45001.
    EXPECT_EQ (s.length(), 48000);
    EXPECT_EQ (s.takeStart(), 500);
    // The reverb tail is added after the division by the speed, in timeline frames at the take's
    // rate.
    EXPECT_EQ (s.takeEnd(), 45001 + t.tracks[0].mix.reverbTail (44100.0));

    highlight (s, 600, 1600);
    // Both ends are multiplied by the time factor 2; 1200 and 3200 lie inside the trims, so
    // nothing is clipped.
    EXPECT_EQ (s.highlightInClip(), (TimeRange { 1200, 3200 }));
    SessionTestAccess::playMode (s) = 2;
    // Mode 2 loops the kept audio and leaves out the reverb tail that takeEnd() includes; mode 1
    // below loops the highlight and mode 0 gives an empty range.
    EXPECT_EQ (s.loopRange(), juce::Range<juce::int64> (500, 45001));
    SessionTestAccess::playMode (s) = 1;
    EXPECT_EQ (s.loopRange(), juce::Range<juce::int64> (600, 1600));
    SessionTestAccess::playMode (s) = 0;
    EXPECT_TRUE (s.loopRange().isEmpty());
}

TEST_F (EditingTest, AdvancedDeckMapsTheTimelineThroughTheClipOffsetAndRatio)
{
    auto t = tapeWith (makeTake (48000), 3);
    t.tracks[1].mix.speed = 2.0f;
    // The first clip added to an empty track becomes clip 0 and the next one clip 1, which is what
    // the indices below rely on.
    t.tracks[1].addClip (makeClip (makeTake (48000), 1000));
    t.tracks[1].addClip (makeClip (makeTake (48000, 96000.0), 100000));
    auto& s = open();
    s.replaceTape (t, "", Session::advancedDeck);
    s.selectClip (1, 1, true);

    // The rate stays at 48000 although the selected clip's take runs at 96000, unlike on the
    // Simple deck, where the take sets it.
    EXPECT_EQ (s.sampleRate(), 48000.0);
    // The selected clip: a 96000 Hz take on a track at speed 2, 4 take frames per timeline frame.
    EXPECT_DOUBLE_EQ (s.timelineToEdited (1, 1500.0), 4.0 * (1500.0 - 100000.0));
    // The offset comes off in timeline frames before the ratio is applied: (1500 - 1000) * 2 =
    // 1000. The selected clip above gives a negative position in the same way, so the mapping does
    // not clamp.
    EXPECT_DOUBLE_EQ (s.timelineToEdited (1, 1500.0, 0), 1000.0); // ratio 2 from the track's speed
    EXPECT_DOUBLE_EQ (s.editedToTimeline (1, 1000.0, 0), 1500.0);
    EXPECT_DOUBLE_EQ (s.timelineToEdited (2, 1500.0), 1500.0); // an empty track's first clip
    EXPECT_DOUBLE_EQ (s.timelineToEdited (9, 1500.0), 1500.0); // not a track
    EXPECT_DOUBLE_EQ (s.timelineToEdited (-1, 1500.0), 1500.0);
    // The last clip ends the tape: 48000 take frames at 4 per timeline frame last 12000, from
    // 100000 on. Track 0 ends at 48000 and clip 0 of this track at 1000 + 24000.
    EXPECT_EQ (s.length(), 100000 + 12000);
}

TEST_F (EditingTest, SetSelectionClampsToTheTapeAndWritesTheResultBack)
{
    auto& s = simple (makeTake (48000));
    // Set beforehand, so that the check below shows a new highlight clearing it.
    SessionTestAccess::clipPicked (s) = true;
    TimeRange r { -100, 1000000000000 };
    ChangeCounter changes (s);
    s.setSelection (r);
    EXPECT_EQ (r, (TimeRange { 0, 48000 }));
    EXPECT_EQ (s.highlightStart(), 0);
    EXPECT_EQ (s.highlightEnd(), 48000);
    EXPECT_FALSE (s.clipPicked());
    // Moving the highlight and clearing the picked clip are announced together, as one change.
    EXPECT_EQ (changes.take(), 1);

    s.setSelection (r); // the same highlight: nothing happens
    EXPECT_EQ (changes.take(), 0);

    r = { 3000, 2000 }; // an end before the start is raised to it
    s.setSelection (r);
    EXPECT_EQ (r, (TimeRange { 3000, 3000 }));
    EXPECT_EQ (s.highlightStart(), s.highlightEnd());
}

TEST_F (EditingTest, PendingVolumeIsClampedAndFittedToTheHighlight)
{
    auto& s = simple (makeTake (48000));
    SelectionVolume v;
    v.db = 6.0f;
    s.setSelectionVolume (v); // nothing highlighted: ignored
    EXPECT_EQ (SessionTestAccess::pendingVolumeOf (s), SelectionVolume());

    highlight (s, 1000, 2000);
    // The range is 1000 frames long. The fade-in is cut from 5000 to 1000 first, which leaves no
    // room for the fade-out, so its 300 becomes 0.
    v.fadeIn = 5000;
    v.fadeOut = 300;
    v.db = 40.0f;
    s.setSelectionVolume (v);
    // The limits are written back into the caller's object, so a control that passed 40 dB can
    // show the 24 dB really in force.
    EXPECT_EQ (v.db, 24.0f);
    EXPECT_EQ (v.fadeIn, 1000);
    EXPECT_EQ (v.fadeOut, 0);
    EXPECT_EQ (SessionTestAccess::pendingVolumeOf (s), v);
    EXPECT_EQ (s.undoStack().size(), 0u); // not an edit

    const auto fitted = s.selectionVolume();
    EXPECT_EQ (fitted.trackId, s.tape()->tracks[0].id);
    EXPECT_EQ (fitted.start, 1000);
    EXPECT_EQ (fitted.end, 2000);
    EXPECT_EQ (fitted.fadeIn, 1000);
    EXPECT_EQ (fitted.db, 24.0f);

    SelectionVolume bad = v;
    bad.db = std::nanf ("");
    // A NaN compares false with both limits and would slip through a plain clamp, so the pending
    // level has to stay at its last good value.
    s.setSelectionVolume (bad);
    EXPECT_EQ (SessionTestAccess::pendingVolumeOf (s).db, 24.0f);

    highlight (s, 1500, 1800); // a new highlight refits the pending fades
    EXPECT_EQ (SessionTestAccess::pendingVolumeOf (s).start, 1500);
    // The new range is 1800 - 1500 = 300 frames long, so the pending fade-in shrinks from 1000 to
    // 300.
    EXPECT_EQ (SessionTestAccess::pendingVolumeOf (s).fadeIn, 300);
    // With an empty highlight there is nothing for the pending volume to apply to, and it falls
    // back to its defaults.
    highlight (s, 0, 0);
    EXPECT_EQ (SessionTestAccess::pendingVolumeOf (s), SelectionVolume());
}

TEST_F (EditingTest, SelectAllHighlightsTheKeptTakeOrTheSelectedClip)
{
    auto& s = simple (makeTake (48000));
    // A copy, because the edit in the tape is const; applyEdit() takes the changed copy as a
    // whole.
    auto e = edit (s);
    e.trimIn = 100;
    e.trimOut = 4000;
    s.applyEdit (e);
    s.selectAll();
    EXPECT_EQ (s.highlightStart(), 100);
    EXPECT_EQ (s.highlightEnd(), 4000);

    auto t = tapeWith (makeTake (48000), 3);
    t.tracks[0].mix.mix = 0.5f;
    t.tracks[1].firstClip = makeClip (makeTake (1000), 200000);
    t.tracks[1].addClip (makeClip (makeTake (1000), 300000));
    s.replaceTape (t, "", Session::advancedDeck);
    s.selectAll(); // one clip on the track: its extent with the reverb tail
    EXPECT_EQ (s.highlightEnd(), 48000 + t.tracks[0].mix.reverbTail (48000.0));
    s.selectClip (1, 1, true);
    s.selectAll(); // several clips: the selected one
    EXPECT_EQ (s.highlightStart(), 300000);
    EXPECT_EQ (s.highlightEnd(), 301000);
    // The end at 301000 comes from the last clip on the other track, 300000 + 1000 frames.
    s.selectTrack (2);
    s.selectAll(); // a track without audio: the whole tape
    EXPECT_EQ (s.highlightStart(), 0);
    EXPECT_EQ (s.highlightEnd(), 301000);
}

// ---------------------------------------------------------------------------------------------
// CUT, KEEP, REVERSE

TEST_F (EditingTest, CutNextToOneEdgeBecomesATrim)
{
    // A trim moves trimIn or trimOut and leaves the segments whole. A real cut splits them, and
    // trimOut then counts the edited frames that remain: 48000 - (20000 - 961) = 28961. Times in
    // the status drop what is below a tenth instead of rounding: 19039 / 48000 = 0.397 s reads
    // 00:00.3.
    struct Case
    {
        juce::int64 a, b, playhead;
        juce::int64 trimIn, trimOut, playheadAfter;
        Segments segments;
        const char* status;
    };
    const Segments whole { { 0, 48000, false } };
    const Case cases[] = {
        // Within 20 ms (960 frames) of the start: the start is trimmed, the audio stays.
        { 960, 20000, 0, 20000, 48000, 20000, whole,
          "Took 00:00.4 off the start. It is greyed out - drag the bracket back out to bring it back." },
        // Within 20 ms of the end.
        { 30000, 47040, 40000, 0, 30000, 30000, whole,
          "Took 00:00.3 off the end. It is greyed out - drag the bracket back out to bring it back." },
        // One frame further in: a real cut.
        { 961,
          20000,
          0,
          0,
          28961,
          0,
          { { 0, 961, false }, { 20000, 48000, false } },
          "Cut 00:00.3. Ctrl+Z puts it back." },
        // Touching both edges: the range is removed.
        { 500,
          47500,
          100,
          0,
          1000,
          100,
          { { 0, 500, false }, { 47500, 48000, false } },
          "Cut 00:00.9. Ctrl+Z puts it back." },
        { 0, 48000, 100, 0, 0, 0, {}, "Cut 00:01.0. Ctrl+Z puts it back." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        auto& s = simple (makeTake (48000));
        highlight (s, c.a, c.b);
        // In the two trim cases the playhead starts in the part that is trimmed away and must be
        // moved to the nearer kept edge: 0 to 20000, and 40000 to 30000.
        SessionTestAccess::playhead (s) = c.playhead;
        s.cutSelection();
        EXPECT_EQ (edit (s).trimIn, c.trimIn);
        EXPECT_EQ (edit (s).trimOut, c.trimOut);
        EXPECT_EQ (edit (s).segments, c.segments);
        EXPECT_EQ (s.playhead(), c.playheadAfter);
        EXPECT_EQ (s.statusText(), c.status);
        EXPECT_FALSE (s.statusIsWarning());
        EXPECT_EQ (s.highlightStart(), s.highlightEnd());
        EXPECT_EQ (s.undoStack().size(), 1u);
        s.undo();
        // One undo restores trims and segments together, so the edit equals that of an untouched
        // take of 48000 frames.
        EXPECT_EQ (edit (s), EditState (48000));
    }
}

TEST_F (EditingTest, CutToleranceFollowsTheTakeRate)
{
    auto& s = simple (makeTake (44100, 44100.0));
    highlight (s, 882, 10000); // 20 ms at 44100 Hz
    s.cutSelection();
    EXPECT_EQ (edit (s).trimIn, 10000);
    s.undo();
    // 883 is one frame past the tolerance, so the same gesture now splits the audio into 0 to 883
    // and 10000 to 44100.
    highlight (s, 883, 10000);
    s.cutSelection();
    EXPECT_EQ (edit (s).segments.size(), 2u);
}

TEST_F (EditingTest, CutInTheMiddleCarriesTheSimplePlayheadWithTheAudio)
{
    struct Case
    {
        float clipSpeed;
        juce::int64 a, b, playhead, expected;
    };
    // Cut [10000, 34000) of the edited audio; at speed 2 the timeline runs at half the frames.
    const Case cases[] = {
        { 1.0f, 10000, 34000, 5000, 5000 },   // before the cut: stays
        { 1.0f, 10000, 34000, 20000, 10000 }, // inside: lands where the cut was
        { 1.0f, 10000, 34000, 40000, 16000 }, // after: moves back by the cut's length
        { 2.0f, 5000, 17000, 20000, 8000 },   // edited 40000 becomes 16000, timeline 8000
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.playhead);
        auto t = tapeWith (makeTake (48000));
        t.tracks[0].firstClip.clipSpeed = c.clipSpeed;
        auto& s = open();
        s.replaceTape (t, "", Session::simpleDeck);
        highlight (s, c.a, c.b);
        SessionTestAccess::playhead (s) = c.playhead;
        s.cutSelection();
        // The same segments result in every case, because at speed 2 the highlight of 5000 to
        // 17000 stands for 10000 to 34000 of the take.
        EXPECT_EQ (edit (s).segments, (Segments { { 0, 10000, false }, { 34000, 48000, false } }));
        EXPECT_EQ (s.playhead(), c.expected);
        // The time is that of the removed audio, 24000 / 48000 = 0.5 s, even at speed 2, where the
        // highlight spans just 12000 timeline frames.
        EXPECT_EQ (s.statusText(), "Cut 00:00.5. Ctrl+Z puts it back.");
    }
}

TEST_F (EditingTest, CutWhilePlayingOnTheSimpleDeckPlaysOn)
{
    auto& s = simple (makeTake (48000));
    highlight (s, 10000, 34000);
    SessionTestAccess::playhead (s) = 777;
    // State, flag and position are set by hand to look like playback in the middle of the range to
    // be cut; no real playback is started.
    SessionTestAccess::state (s) = TransportState::playing;
    SessionTestAccess::player (s).playing = true;
    SessionTestAccess::player (s).position = 20000;
    s.cutSelection();
    EXPECT_EQ (s.state(), TransportState::playing);
    EXPECT_TRUE (s.player().playing.load());
    // 777 differs from the player's 20000, so a command that stored the player's position here
    // would be noticed.
    EXPECT_EQ (s.playhead(), 777); // the stored playhead waits for playback to stop
}

TEST_F (EditingTest, KeepTrimsToTheHighlightAndKeepsThePlayheadInside)
{
    // The playhead is clamped to the kept range: 5000 is raised to 10000, 15000 stays, and 30000
    // is lowered to 20000, the range's end itself being allowed.
    for (const auto& [playhead, expected] :
         { std::pair<juce::int64, juce::int64> { 5000, 10000 }, { 15000, 15000 }, { 30000, 20000 } })
    {
        auto& s = simple (makeTake (48000));
        highlight (s, 10000, 20000);
        SessionTestAccess::playhead (s) = playhead;
        s.keepSelection();
        EXPECT_EQ (edit (s).trimIn, 10000);
        EXPECT_EQ (edit (s).trimOut, 20000);
        EXPECT_EQ (edit (s).segments.size(), 1u); // the rest can be brought back
        EXPECT_EQ (s.playhead(), expected);
        EXPECT_EQ (s.highlightStart(), s.highlightEnd());
        EXPECT_EQ (s.statusText(), "Kept 00:00.2. The rest is greyed out - drag the edges to bring it back.");
    }
}

TEST_F (EditingTest, ReverseKeepsTheHighlightAndTurnsBackTheSecondTime)
{
    auto& s = simple (makeTake (48000));
    highlight (s, 0, 48000);
    s.reverseSelection();
    EXPECT_EQ (edit (s).segments, (Segments { { 0, 48000, true } }));
    EXPECT_EQ (s.highlightEnd(), 48000);
    EXPECT_EQ (s.statusText(), "Reversed 00:01.0. REVERSE again turns it back.");
    s.reverseSelection();
    EXPECT_EQ (edit (s), EditState (48000));
    // Turning back is an edit of its own, so there are two steps although the result equals the
    // start.
    EXPECT_EQ (s.undoStack().size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// LOUDER, QUIETER, NORMALIZE

TEST_F (EditingTest, RangeVolumeChangesAddUpAndReport)
{
    auto& s = simple (makeTake (48000));
    highlight (s, 1000, 9000);
    // The report gives the running total for the range, not the latest change: 3, then 6, then 0
    // with its own wording, then -3.
    const std::pair<float, const char*> steps[] = {
        { 3.0f, "The selection is +3.0 dB." },
        { 3.0f, "The selection is +6.0 dB." },
        { -6.0f, "The selection is back as it was." },
        { -3.0f, "The selection is -3.0 dB." },
    };
    for (const auto& [change, text] : steps)
    {
        s.changeSelectionGain (change);
        EXPECT_EQ (s.statusText(), text);
        EXPECT_EQ (s.highlightEnd(), 9000); // the highlight stays
    }
    // Repeated changes over the same range are merged into one region holding the sum; a total of
    // 0 on the way leaves nothing behind that would split it.
    EXPECT_EQ (edit (s).volumeRegions, (std::vector<EditState::VolumeRegion> { { 1000, 9000, -3.0f } }));
    EXPECT_EQ (s.selectionGain(), -3.0f);
    EXPECT_EQ (s.undoStack().size(), 4u);

    s.changeSelectionGain (std::nanf ("")); // ignored: it would wipe the change out
    EXPECT_EQ (s.selectionGain(), -3.0f);
    EXPECT_EQ (s.undoStack().size(), 4u);
}

TEST_F (EditingTest, NormalizeBringsTheLoudestMomentToMinusOneDecibel)
{
    struct Case
    {
        float peak;
        float gainBefore;
        float gain;
        const char* status;
    };
    // A peak of 10^(-7/20) is -7 dBFS, so reaching -1 takes +6 dB; full scale, 1.0, takes -1 dB.
    // The last peak would need +79 dB and meets the limit of 24.
    const Case cases[] = {
        { std::pow (10.0f, -7.0f / 20.0f), 0.0f, 6.0f, "Volume 6.0 dB: the loudest moment is now at -1 dBFS." },
        // The clip gain already set takes no part in the measurement.
        { std::pow (10.0f, -7.0f / 20.0f), 12.0f, 6.0f, "Volume 6.0 dB: the loudest moment is now at -1 dBFS." },
        { 1.0f, 6.0f, -1.0f, "Volume -1.0 dB: the loudest moment is now at -1 dBFS." },
        { 0.0001f, 0.0f, 24.0f, "Volume 24.0 dB: the loudest moment is now at -1 dBFS." }, // -80 dBFS
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        // The peak is a single negative sample, late in the take and in the second channel.
        // Finding it takes absolute values, both channels and the whole length; the other samples
        // stay at or below 0.000006.
        auto& s = simple (takeOf (48000, 48000.0, 2,
                                  [&] (juce::int64 i, int ch)
                                  { return i == 30000 && ch == 1 ? -c.peak : (float) (i % 7) * 1e-6f; }));
        auto e = edit (s);
        e.gain = c.gainBefore;
        s.applyEdit (e);
        s.normalize();
        // The gain replaces the earlier one instead of adding to it, so the third case ends at -1
        // and not at 5. The tolerance covers float rounding in the decibel conversion.
        EXPECT_NEAR (edit (s).gain, c.gain, 1e-4);
        EXPECT_EQ (s.statusText(), c.status);
    }
}

TEST_F (EditingTest, NormalizeOfSilenceChangesNothing)
{
    // A peak of 0 has no finite level in decibels, so no gain can be worked out and the command
    // must stop before it edits.
    auto& s = simple (makeTake (48000));
    const auto before = s.tape();
    s.normalize();
    EXPECT_EQ (s.statusText(), "There is nothing to turn up: the take is silent.");
    EXPECT_EQ (s.tape(), before);
    EXPECT_TRUE (s.undoStack().empty());
}

TEST_F (EditingTest, AnEditThatChangesNothingMakesNoStepButStillReports)
{
    auto& s = simple (takeOf (48000, 48000.0, 1, [] (juce::int64 i, int) { return i == 100 ? 0.5f : 0.0f; }));
    s.normalize();
    ASSERT_EQ (s.undoStack().size(), 1u);
    // The first normalize() was a real edit, so the flags are cleared here; otherwise the check
    // below could not tell whether the second call set them.
    SessionTestAccess::takeUnsaved (s) = SessionTestAccess::tapeUnsaved (s) = false;
    const auto published = s.tape();
    SessionTestAccess::statusText (s).clear();
    s.normalize(); // the gain is already there
    EXPECT_EQ (s.undoStack().size(), 1u);
    // This compares the tape handles, not their contents: the second call must not even publish an
    // equal copy.
    EXPECT_EQ (s.tape(), published);
    EXPECT_FALSE (s.takeUnsaved() || s.tapeUnsaved());
    EXPECT_EQ (s.statusText(), "Volume 5.0 dB: the loudest moment is now at -1 dBFS.");

    // Keeping 0 to 48000 asks for the trims the clip already has, so it is a change of nothing as
    // well.
    highlight (s, 0, 48000);
    s.keepSelection(); // keeping everything
    EXPECT_EQ (s.undoStack().size(), 1u);
    EXPECT_EQ (s.statusText(), "Kept 00:01.0. The rest is greyed out - drag the edges to bring it back.");
}

// ---------------------------------------------------------------------------------------------
// Refusals

TEST_F (EditingTest, EditCommandsAskForAHighlight)
{
    // normalize() is missing from this list because it measures and sets the whole clip and needs
    // no highlight.
    const std::pair<std::function<void (Session&)>, const char*> commands[] = {
        { [] (Session& s) { s.cutSelection(); }, "Drag across the waveform to choose what to cut." },
        { [] (Session& s) { s.keepSelection(); }, "Drag across the waveform to choose what to keep." },
        { [] (Session& s) { s.reverseSelection(); }, "Drag across the waveform to choose what to reverse." },
        { [] (Session& s) { s.changeSelectionGain (3.0f); },
          "Drag across the waveform to choose what to turn up or down." },
    };
    for (const auto& [command, text] : commands)
    {
        auto& s = simple (makeTake (48000));
        const auto before = s.tape();
        command (s);
        EXPECT_EQ (s.statusText(), text);
        EXPECT_FALSE (s.statusIsWarning());
        EXPECT_EQ (s.tape(), before);
        EXPECT_TRUE (s.undoStack().empty());
    }
}

TEST_F (EditingTest, EditCommandsDoNothingWithoutAnEditableTake)
{
    const std::function<void (Session&)> commands[] = {
        [] (Session& s) { s.cutSelection(); },
        [] (Session& s) { s.keepSelection(); },
        [] (Session& s) { s.reverseSelection(); },
        [] (Session& s) { s.changeSelectionGain (3.0f); },
        [] (Session& s) { s.normalize(); },
        [] (Session& s)
        {
            EditState e = s.currentEdit();
            e.trimIn = 10;
            s.applyEdit (e);
        },
        [] (Session& s) { s.setClipPitch (3.0f, false, 1.0f); },
        [] (Session& s)
        {
            SelectionVolume v;
            v.db = -6.0f;
            s.setSelectionVolume (v);
        },
    };
    const TransportState states[] = { TransportState::recording, TransportState::recordingPaused,
                                      TransportState::loading, TransportState::busy };
    for (const auto& command : commands)
    {
        for (const auto st : states)
        {
            auto& s = simple (makeTake (48000));
            // The highlight is made before the state is forced, so that a command cannot pass the
            // test merely by finding nothing highlighted.
            highlight (s, 1000, 2000);
            SessionTestAccess::state (s) = st;
            // A marker text: a command that is refused in these states must stay silent, so even a
            // hint would show up as a difference.
            SessionTestAccess::statusText (s) = "before";
            const auto before = s.tape();
            const auto volume = SessionTestAccess::pendingVolumeOf (s);
            command (s);
            EXPECT_EQ (s.tape(), before);
            EXPECT_EQ (s.statusText(), "before");
            EXPECT_EQ (SessionTestAccess::pendingVolumeOf (s), volume);
            EXPECT_TRUE (s.undoStack().empty());
        }
        // No take at all.
        auto& s = open();
        // Written directly, because setSelection() would clamp the end to the length of a tape
        // that holds no take.
        SessionTestAccess::highlightEnd (s) = 1000;
        SessionTestAccess::statusText (s) = "before";
        const auto before = s.tape();
        command (s);
        EXPECT_EQ (s.tape(), before);
        EXPECT_EQ (s.statusText(), "before");
    }
}

TEST_F (EditingTest, TrimIntoANeighbourIsRefusedOnTheAdvancedDeck)
{
    auto t = tapeWith (makeTake (96000), 3);
    t.tracks[0].firstClip.edit.trimOut = 48000;
    t.tracks[0].addClip (makeClip (makeTake (1000), 60000));
    auto& s = open();
    s.replaceTape (t, "", Session::advancedDeck);
    SessionTestAccess::undoStack (s).clear();

    auto e = s.currentEdit();
    // The clip starts at 0 and its neighbour at 60000, both at 48000 Hz and normal speed, so 60001
    // overlaps by a single frame.
    e.trimOut = 60001;
    s.beginGesture();
    EXPECT_FALSE (s.setEdit (e));
    // The refused change was the gesture's sole content, so closing it must not leave an empty
    // undo step.
    s.endGesture();
    EXPECT_EQ (s.statusText(), "The trim would overlap another clip. Move that clip first.");
    EXPECT_EQ (s.currentEdit().trimOut, 48000);
    EXPECT_TRUE (s.undoStack().empty());

    e.trimOut = 60000; // end to end is allowed
    EXPECT_TRUE (s.applyEdit (e));
    EXPECT_EQ (s.currentEdit().trimOut, 60000);
    EXPECT_EQ (s.undoStack().size(), 1u);
}

TEST_F (EditingTest, AdvancedHighlightCountsOnlyWithinTheSelectedClip)
{
    auto t = tapeWith (makeTake (48000), 3);
    t.tracks[0].firstClip.offset = 10000;
    t.tracks[0].firstClip.edit.trimIn = 1000;
    auto& s = open();
    s.replaceTape (t, "", Session::advancedDeck);

    highlight (s, 0, 30000);
    // Taking off the offset gives -10000 to 20000, and the start is then raised to trimIn. The
    // offset thus places the clip's frame 0, not its first audible frame, which sounds at 10000 +
    // 1000 = 11000.
    EXPECT_EQ (s.highlightInClip(), (TimeRange { 1000, 20000 }));
    EXPECT_EQ (s.selectionVolume().start, 11000); // fitted to the clip's audible range
    EXPECT_EQ (s.selectionVolume().end, 30000);

    highlight (s, 0, 5000); // before the clip
    const auto before = s.tape();
    // There is a highlight, but its part inside the clip is empty, so the message differs from the
    // one that asks the user to drag.
    s.cutSelection();
    EXPECT_EQ (s.statusText(), "The highlight does not cover this clip.");
    EXPECT_EQ (s.tape(), before);
}
