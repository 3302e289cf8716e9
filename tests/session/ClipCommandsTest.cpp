/*
 * Exercises the commands that arrange clips and tracks on a session's tape: splitting, moving,
 * deleting, renaming, mixing and changing pitch. A test builds a TapeState by hand, loads it
 * through the fixture into a Session, sets inner state through SessionTestAccess, calls a command,
 * then reads back the tape, the selection, the status text and the undo stack. The fixture wipes
 * the undo stack and the unsaved flags after loading, so later counts belong to the commands under
 * test. Refusals are checked by comparing tape() before and after, and silent ones by planting
 * "before" as the status text and finding it unchanged.
 */
#include "EditTestUtil.h"

#include <cmath>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
class ClipCommandsTest : public SessionTest
{
protected:
    // Loads the tape on the Advanced deck and returns a session with no history and nothing
    // unsaved. The order matters: replaceTape runs first, so whatever it leaves on the undo stack
    // or in the two flags is gone before the test acts.
    Session& advanced (const TapeState& t)
    {
        auto& s = open();
        s.replaceTape (t, "", Session::advancedDeck);
        SessionTestAccess::undoStack (s).clear();
        SessionTestAccess::takeUnsaved (s) = SessionTestAccess::tapeUnsaved (s) = false;
        return s;
    }

    // A tape of three tracks without clips.
    static TapeState blank (int tracks = 3)
    {
        // A new TapeState has no tracks, so the argument is the exact number of tracks on the
        // tape.
        TapeState t;
        for (int i = 0; i < tracks; ++i)
            t.addTrack();
        return t;
    }

    // The reference points into the tape the session holds at the time of the call. Fetch it again
    // after a command that publishes a new tape instead of keeping the old one.
    static const Clip& clipOf (const Session& s, int track, int clip)
    {
        return s.tape()->tracks[(size_t) track].clip (clip);
    }
};

// Every frame of the whole edited length, channel by channel.
void expectSameAudio (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    // ASSERT_EQ leaves this helper only, not the test that called it. It has to stop here on a
    // mismatch, because the loops below index b with the sizes of a.
    ASSERT_EQ (a.size(), b.size());
    for (size_t c = 0; c < a.size(); ++c)
    {
        ASSERT_EQ (a[c].size(), b[c].size());
        // Mismatches are counted and reported once for the channel, so a wrong render gives one
        // failure with a total instead of one for each sample. The comparison is exact, with no
        // tolerance.
        size_t differing = 0;
        for (size_t i = 0; i < a[c].size(); ++i)
            differing += a[c][i] != b[c][i] ? 1u : 0u;
        EXPECT_EQ (differing, 0u) << "channel " << c;
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Split

TEST_F (ClipCommandsTest, SplitClipsPlayExactlyWhatTheWholeClipPlayed)
{
    struct Case
    {
        double takeRate;
        float trackSpeed;
        bool fadesAnchored;
    };
    // In the first case one timeline frame plays one take frame. The second puts a 44100 Hz take
    // on a track at double speed, which gives 44100 / 48000 * 2 = 1.8375 take frames per timeline
    // frame, so the split point has to be rounded.
    for (const auto& c : { Case { 48000.0, 1.0f, true }, Case { 44100.0, 2.0f, false } })
    {
        SCOPED_TRACE (c.takeRate);
        const auto take = noiseTake (480000, c.takeRate, 2, 7);
        auto t = blank();
        Clip clip = makeClip (take, 1000);
        auto& e = clip.edit;
        e.cut (100000, 120000);
        e.reverse (200000, 260000);
        e.addVolumeChange (50000, 150000, -4.0f);
        e.addVolumeChange (180000, 181000, 5.0f);
        e.gain = 3.0f;
        e.trimIn = 20000;
        // The cut removes 20000 of the 480000 frames, which leaves 460000, so both trims lie
        // inside the edited length and the clip is already trimmed at both ends before the split.
        e.trimOut = 440000;
        e.fadeIn = 30000;
        e.fadeOut = 40000;
        if (! c.fadesAnchored)
        {
            // These origins differ from the trim points: 25000 is 5000 frames after trimIn, and
            // 430000 is 10000 frames before trimOut. The split has to keep such fades sounding the
            // same too.
            e.fadeInOrigin = 25000;
            e.fadeOutOrigin = 430000;
        }
        // Runs before the clip is copied onto the tape, so the local clip, which is the expected
        // value for the render and for the undo, holds the same edit as the tape's copy.
        e.normalise();
        t.tracks[0].mix.speed = c.trackSpeed;
        t.tracks[0].firstClip = clip;
        auto& s = advanced (t);

        const double r = clip.resampleRatio (48000.0, c.trackSpeed);
        // Goes from a take position near 192000 to a timeline frame and back, rounding both times.
        // At a ratio of 1.8375, 192000 / 1.8375 rounds to 104490, so x is 105490; back again,
        // 1.8375 * 104490 = 192000.375 gives h = 192000.
        const juce::int64 x = 1000 + (juce::int64) std::llround (192000.0 / r);
        const juce::int64 h = std::llround (r * (double) (x - 1000));
        ASSERT_TRUE (s.splitClip (0, 0, x));

        const auto& track = s.tape()->tracks[0];
        ASSERT_EQ (track.clipCount(), 2);
        const auto& left = track.clip (0);
        const auto& right = track.clip (1);
        // The left half ends on the frame where the right half begins, so no frame is lost or
        // played twice.
        EXPECT_EQ (left.edit.trimOut, h);
        EXPECT_EQ (right.edit.trimIn, h);
        // The offset places edited frame 0, not the first audible frame. Both halves therefore
        // keep 1000, and the right one sounds later only because its trimIn is larger.
        EXPECT_EQ (left.offset, 1000);
        EXPECT_EQ (right.offset, 1000);
        EXPECT_EQ (left.take, right.take);

        // The two halves, laid over each other, are the whole clip, frame for frame.
        const auto whole = renderAll (*take, clip.edit);
        const auto a = renderAll (*take, left.edit);
        const auto b = renderAll (*take, right.edit);
        auto joined = a;
        for (size_t ch = 0; ch < joined.size(); ++ch)
            for (size_t i = (size_t) h; i < joined[ch].size(); ++i)
            {
                // A render spans the full edited length with silence outside the trims. The left
                // half must be silent from h on, or the two halves would sound together; its
                // samples there are then replaced by the right half's.
                ASSERT_EQ (a[ch][i], 0.0f);
                joined[ch][i] = b[ch][i];
            }
        expectSameAudio (joined, whole);
        EXPECT_EQ (track.extent (48000.0), t.tracks[0].extent (48000.0));

        // The right half is selected and picked after a split, ready to be dragged.
        EXPECT_EQ (s.selectedTrack(), 0);
        EXPECT_EQ (s.selectedClip(), 1);
        EXPECT_TRUE (s.clipPicked());
        EXPECT_TRUE (s.takeUnsaved() && s.tapeUnsaved());
        EXPECT_EQ (s.statusText(), "Split clip. Drag either title to move it; Ctrl+Z rejoins the split.");
        ASSERT_EQ (s.undoStack().size(), 1u);
        s.undo();
        EXPECT_EQ (s.tape()->tracks[0].clipCount(), 1);
        EXPECT_EQ (clipOf (s, 0, 0), clip);
    }
}

TEST_F (ClipCommandsTest, SplitOutsideTheAudibleClipIsRefused)
{
    // The clip is audible from 5000 + 1000 = 6000 to 5000 + 48000 = 53000. The loop below tries
    // both borders and a point before the clip: a split exactly on a border would leave one half
    // empty, so it is refused as well.
    auto t = blank();
    t.tracks[0].firstClip = makeClip (makeTake (48000), 5000);
    t.tracks[0].firstClip.edit.trimIn = 1000;
    auto& s = advanced (t);
    SessionTestAccess::albumDividers (s) = { 7000 };

    for (const juce::int64 x : { 6000, 53000, 100 })
    {
        EXPECT_FALSE (s.splitClip (0, 0, x));
        EXPECT_EQ (s.statusText(), "Place the playhead inside the clip to split it.");
    }
    // From here on the refusals must be silent, so this text has to survive a wrong clip, a wrong
    // track, an open gesture and four transport states. The position 7000 is inside the clip,
    // which leaves those as the only grounds for refusing.
    SessionTestAccess::statusText (s) = "before";
    EXPECT_FALSE (s.splitClip (0, 1, 7000)); // not a clip
    EXPECT_FALSE (s.splitClip (3, 0, 7000)); // not a track
    s.beginGesture();
    EXPECT_FALSE (s.splitClip (0, 0, 7000)); // a drag is open
    s.endGesture();
    for (const auto st :
         { TransportState::recording, TransportState::recordingPaused, TransportState::loading, TransportState::busy })
    {
        SessionTestAccess::state (s) = st;
        EXPECT_FALSE (s.splitClip (0, 0, 7000));
    }
    SessionTestAccess::state (s) = TransportState::stopped;
    EXPECT_EQ (s.statusText(), "before");
    EXPECT_TRUE (s.undoStack().empty());
    EXPECT_EQ (s.albumDividers(), std::vector<juce::int64> { 7000 });

    // 2000 is before the audible start at 6000. splitAtPlayhead looks for a clip on the selected
    // track itself, so its message differs from the one splitClip gives.
    SessionTestAccess::playhead (s) = 2000;
    s.splitAtPlayhead();
    EXPECT_EQ (s.statusText(), "Place the playhead inside a clip on the selected track to split it.");

    s.setMode (Session::simpleDeck);
    // Planted after setMode, so a changed text can only come from splitClip. On the Simple deck
    // splitClip refuses without a word, while splitAtPlayhead explains itself.
    SessionTestAccess::statusText (s) = "before";
    EXPECT_FALSE (s.splitClip (0, 0, 7000));
    EXPECT_EQ (s.statusText(), "before");
    s.splitAtPlayhead();
    EXPECT_EQ (s.statusText(), "Switch to Advanced to split clips.");
}

TEST_F (ClipCommandsTest, SplitAtPlayheadSplitsTheClipUnderIt)
{
    // Track 1 has clips at 0 to 1000 and 5000 to 9000. The playhead at 6000 falls in the second,
    // 6000 - 5000 = 1000 frames in, which is where the two new trims meet.
    auto t = blank();
    t.tracks[1].addClip (makeClip (makeTake (1000), 0));
    t.tracks[1].addClip (makeClip (makeTake (4000), 5000));
    auto& s = advanced (t);
    s.selectTrack (1);
    SessionTestAccess::playhead (s) = 6000;
    s.splitAtPlayhead();
    ASSERT_EQ (s.tape()->tracks[1].clipCount(), 3);
    EXPECT_EQ (clipOf (s, 1, 1).edit.trimOut, 1000);
    EXPECT_EQ (clipOf (s, 1, 2).edit.trimIn, 1000);
    EXPECT_EQ (s.selectedClip(), 2);
}

TEST_F (ClipCommandsTest, SplitStopsAtTheClipLimit)
{
    // The clips lie end to end, one short of the limit, so the first split is the last one that
    // fits. The limit is checked against the clip count of the whole tape.
    const auto take = makeTake (1000);
    auto t = blank();
    for (int i = 0; i < maxClips - 1; ++i)
        t.tracks[0].addClip (makeClip (take, i * 1000));
    auto& s = advanced (t);
    EXPECT_TRUE (s.splitClip (0, 0, 500)); // the 256th clip
    EXPECT_EQ (s.tape()->clipCount(), maxClips);
    // Keeps what tape() returns, not a copy of the contents. The later comparison therefore also
    // fails if a refused command publishes a new tape with equal contents.
    const auto before = s.tape();
    EXPECT_FALSE (s.splitClip (0, 5, 5500));
    EXPECT_EQ (s.statusText(), "This tape has reached its 256-clip limit.");
    EXPECT_TRUE (s.statusIsWarning());
    EXPECT_EQ (s.tape(), before);
    EXPECT_EQ (s.undoStack().size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Move and reposition

TEST_F (ClipCommandsTest, MoveClipKeepsTheAudibleStartOnTheTape)
{
    // A 44100 Hz take on a 48000 Hz tape: 0.91875 take frames per timeline frame.
    auto t = blank();
    t.tracks[0].firstClip = makeClip (makeTake (44100, 44100.0), 20000);
    t.tracks[0].firstClip.edit.trimIn = 1000;
    auto& s = advanced (t);
    EXPECT_TRUE (s.moveClip (0, 0, -500000, 0));
    // The move asks for a place far before 0 and is held where the audible part begins on the
    // tape. 1000 trimmed frames take 1000 / 0.91875 = 1088.4 timeline frames, so the offset is
    // rounded up to -1088; rounding down would put the start before 0.
    const auto& moved = clipOf (s, 0, 0);
    EXPECT_EQ (moved.offset, (juce::int64) std::ceil (-1000.0 / 0.91875));
    EXPECT_EQ (s.tape()->tracks[0].clipRange (0, 48000.0).first, 1); // at most one frame after 0
    EXPECT_EQ (s.statusText(), "Moved clip to Track 1. Ctrl+Z undoes the move.");
    EXPECT_EQ (s.undoStack().size(), 1u);
}

TEST_F (ClipCommandsTest, MoveClipRefusesOverlapsAndTheSamePlace)
{
    // The arguments of moveClip are the source track, the destination track, the new offset and
    // the clip's index on the source track. Here the clip of track 0 is moved towards one that
    // covers 10000 to 20000 on track 1.
    auto t = blank();
    t.tracks[0].firstClip = makeClip (makeTake (10000), 50000);
    t.tracks[1].firstClip = makeClip (makeTake (10000), 10000);
    auto& s = advanced (t);

    SessionTestAccess::statusText (s) = "before";
    EXPECT_FALSE (s.moveClip (0, 0, 50000, 0)); // where it is: nothing said, no step
    EXPECT_EQ (s.statusText(), "before");
    EXPECT_TRUE (s.undoStack().empty());

    EXPECT_FALSE (s.moveClip (0, 1, 1, 0)); // one frame into the neighbour
    EXPECT_EQ (s.statusText(), "That position overlaps another clip. Choose a gap or an empty track.");
    EXPECT_TRUE (s.statusIsWarning());
    EXPECT_TRUE (s.undoStack().empty());

    // At offset 0 the clip ends at 10000, exactly where its neighbour starts. Ranges exclude their
    // end, so touching is allowed, while offset 1 above overlaps by one frame.
    EXPECT_TRUE (s.moveClip (0, 1, 0, 0)); // end to end
    EXPECT_EQ (s.tape()->tracks[1].clipCount(), 2);
    EXPECT_EQ (s.tape()->tracks[0].clipCount(), 0);
    EXPECT_EQ (s.selectedTrack(), 1);
    // The moved clip gets index 1 although it starts before the clip at 10000. An index is thus no
    // guide to the order on the timeline.
    EXPECT_EQ (s.selectedClip(), 1);
    EXPECT_EQ (s.statusText(), "Moved clip to Track 2. Ctrl+Z undoes the move.");

    // A destination equal to the number of tracks, here 3, asks for a new track. With four tracks
    // that slot is 4, so the 5 further down is refused.
    EXPECT_TRUE (s.moveClip (1, 3, 0, 1)); // onto a new track
    EXPECT_EQ (s.tape()->tracks.size(), 4u);
    EXPECT_EQ (s.selectedTrack(), 3);
    EXPECT_EQ (s.selectedClip(), 0);
    EXPECT_EQ (s.statusText(), "Moved clip to Track 4. Ctrl+Z undoes the move.");
    EXPECT_FALSE (s.moveClip (1, 5, 0, 0)); // past the new-track slot

    // On a full tape the new-track slot is refused too, without a message and without a step.
    auto full = blank (maxTracks);
    full.tracks[0].firstClip = makeClip (makeTake (1000));
    auto& f = advanced (full);
    SessionTestAccess::statusText (f) = "before";
    EXPECT_FALSE (f.moveClip (0, maxTracks, 0, 0));
    EXPECT_EQ (f.statusText(), "before");
    EXPECT_TRUE (f.undoStack().empty());
}

TEST_F (ClipCommandsTest, MovedSelectedClipCarriesTheHighlightAndTheDividers)
{
    struct Case
    {
        const char* name;
        float destinationSpeed;
        int destination;
        juce::int64 trimIn, oldOffset, newOffset;
        TimeRange highlight, movedHighlight;
        juce::int64 divider, movedDivider;
    };
    // A position keeps its distance from the clip's offset, scaled by the old speed over the new
    // one. In the first case 1000 becomes 48000 + 1000 = 49000; in the second the divider becomes
    // 100000 + 480000 / 2 = 340000. In the third all shifts by -5000, so the highlight's start of
    // -4000 is raised to 0.
    const Case cases[] = {
        { "own track", 1.0f, 0, 0, 0, 48000, { 1000, 5000 }, { 49000, 53000 }, 2000, 50000 },
        // 10 s after the old offset becomes 5 s after the new one on a track at double speed.
        { "faster track", 2.0f, 1, 0, 0, 100000, { 0, 0 }, { 0, 0 }, 480000, 340000 },
        // The highlight stops at 0; dividers are not limited.
        { "to the left", 1.0f, 0, 5000, 0, -5000, { 1000, 8000 }, { 0, 3000 }, 1000, -4000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto t = blank();
        t.tracks[0].firstClip = makeClip (makeTake (600000), c.oldOffset);
        t.tracks[0].firstClip.edit.trimIn = c.trimIn;
        t.tracks[1].mix.speed = c.destinationSpeed;
        auto& s = advanced (t);
        SessionTestAccess::highlightStart (s) = c.highlight.first;
        SessionTestAccess::highlightEnd (s) = c.highlight.second;
        SessionTestAccess::albumDividers (s) = { c.divider };
        // Song names and the pending volume change belong to the selected clip as well. They are
        // set here so that the checks below can tell a move that carries them along from one that
        // resets them.
        SessionTestAccess::songNameEntries (s).resize (2);
        SessionTestAccess::pendingVolumeOf (s).db = -3.0f;

        ASSERT_TRUE (s.moveClip (0, c.destination, c.newOffset, 0));
        EXPECT_EQ (clipOf (s, c.destination, 0).offset, c.newOffset);
        // The extra parentheses are needed: without them the macro would take the comma inside the
        // braces as a separator between its own arguments.
        EXPECT_EQ ((TimeRange { s.highlightStart(), s.highlightEnd() }), c.movedHighlight);
        EXPECT_EQ (s.albumDividers(), std::vector<juce::int64> { c.movedDivider });
        EXPECT_EQ (SessionTestAccess::songNameEntries (s).size(), 2u);
        EXPECT_EQ (SessionTestAccess::pendingVolumeOf (s).db, -3.0f);
        EXPECT_EQ (s.selectedTrack(), c.destination);
        EXPECT_TRUE (s.clipPicked());
    }
}

TEST_F (ClipCommandsTest, MovingAnotherClipClearsTheSelection)
{
    auto t = blank();
    t.tracks[0].firstClip = makeClip (makeTake (1000));
    t.tracks[1].firstClip = makeClip (makeTake (1000));
    auto& s = advanced (t);
    SessionTestAccess::highlightStart (s) = 100;
    SessionTestAccess::highlightEnd (s) = 500;
    SessionTestAccess::albumDividers (s) = { 300 };
    SessionTestAccess::songNameEntries (s).resize (2);
    // The selection is on track 0 here, so the highlight, dividers and song names refer to that
    // clip. Moving the clip on track 1 selects it, and they are cleared because they would mean
    // nothing there.
    ASSERT_TRUE (s.moveClip (1, 1, 2000, 0));
    EXPECT_EQ (s.highlightStart(), s.highlightEnd());
    EXPECT_TRUE (s.albumDividers().empty());
    EXPECT_TRUE (SessionTestAccess::songNameEntries (s).empty());
    EXPECT_EQ (s.selectedTrack(), 1);
    EXPECT_TRUE (s.clipPicked());
}

TEST_F (ClipCommandsTest, SetClipPositionMovesOnlyTheClip)
{
    auto t = blank();
    t.tracks[0].firstClip = makeClip (makeTake (1000), 0);
    t.tracks[0].firstClip.edit.trimIn = 200;
    t.tracks[0].addClip (makeClip (makeTake (1000), 5000));
    auto& s = advanced (t);
    SessionTestAccess::highlightStart (s) = 300;
    SessionTestAccess::highlightEnd (s) = 600;
    SessionTestAccess::albumDividers (s) = { 400 };

    // The calls between beginGesture and endGesture act like a drag: each takes effect at once,
    // but together they leave a single undo step.
    s.beginGesture();
    s.setClipPosition (0, 2000, 0);
    EXPECT_EQ (clipOf (s, 0, 0).offset, 2000);
    // With 200 frames trimmed, the clip would be audible from 4700 to 5500 and run into the
    // neighbour at 5000. The call changes nothing, so the clip keeps its offset from the call
    // before.
    s.setClipPosition (0, 4500, 0); // into the neighbour: stays at the last allowed place
    EXPECT_EQ (clipOf (s, 0, 0).offset, 2000);
    s.setClipPosition (0, -9000, 0); // the audible part starts at 0
    EXPECT_EQ (clipOf (s, 0, 0).offset, -200);
    s.endGesture();

    // Unlike moveClip, setClipPosition leaves the highlight and the dividers where they were on
    // the timeline.
    EXPECT_EQ (s.highlightStart(), 300);
    EXPECT_EQ (s.highlightEnd(), 600);
    EXPECT_EQ (s.albumDividers(), std::vector<juce::int64> { 400 });
    EXPECT_EQ (s.undoStack().size(), 1u); // the gesture's
    EXPECT_TRUE (s.takeUnsaved() && s.tapeUnsaved());
}

// ---------------------------------------------------------------------------------------------
// Delete

TEST_F (ClipCommandsTest, DeleteClipSelectsTheClipBefore)
{
    auto t = blank();
    for (int i = 0; i < 4; ++i)
        t.tracks[1].addClip (makeClip (makeTake (1000), i * 2000));
    auto& s = advanced (t);
    SessionTestAccess::highlightStart (s) = 100;
    SessionTestAccess::highlightEnd (s) = 500;
    SessionTestAccess::albumDividers (s) = { 300 };

    // Each pair is the clip to delete and the clip selected afterwards, the one before it or 0 if
    // there is none. Indices close up after each step: of the clips at 0, 2000, 4000 and 6000, the
    // steps remove 6000, then 2000, then 0.
    const std::pair<int, int> steps[] = { { 3, 2 }, { 1, 0 }, { 0, 0 } };
    for (const auto& [clip, selected] : steps)
    {
        s.deleteClip (1, clip);
        EXPECT_EQ (s.selectedTrack(), 1);
        EXPECT_EQ (s.selectedClip(), selected);
        EXPECT_TRUE (s.clipPicked());
        EXPECT_EQ (s.highlightStart(), s.highlightEnd());
        EXPECT_TRUE (s.albumDividers().empty());
        EXPECT_EQ (s.statusText(), "Deleted clip. Source audio is kept. Ctrl+Z brings it back.");
    }
    EXPECT_EQ (s.tape()->tracks[1].clipCount(), 1);
    EXPECT_EQ (clipOf (s, 1, 0).offset, 4000); // the clip that stood at 4000 is what is left
    EXPECT_EQ (s.undoStack().size(), 3u);
}

TEST_F (ClipCommandsTest, DeletingTheLastClipEmptiesTheTransport)
{
    auto t = blank();
    t.tracks[2].firstClip = makeClip (makeTake (1000));
    auto& s = advanced (t);
    // Both the session's state and the player's own flag say playing, since deleting the last
    // audio has to reset both. Undo brings the clip back but does not resume playback: the state
    // becomes stopped.
    SessionTestAccess::state (s) = TransportState::playing;
    SessionTestAccess::player (s).playing = true;
    s.deleteClip (2, 0);
    EXPECT_EQ (s.state(), TransportState::empty);
    EXPECT_FALSE (s.player().playing.load());
    s.undo();
    EXPECT_EQ (s.tape()->tracks[2].clipCount(), 1);
    EXPECT_EQ (s.state(), TransportState::stopped);
}

TEST_F (ClipCommandsTest, DeleteKeyCutsTheHighlightOrDeletesThePickedClip)
{
    auto t = blank();
    t.tracks[0].firstClip = makeClip (makeTake (48000));
    t.tracks[0].addClip (makeClip (makeTake (48000), 60000));
    auto& s = advanced (t);
    // The last argument says whether the clip counts as picked. It decides what the delete key
    // does: with false the highlight is cut out, with true the whole clip goes, even though a
    // highlight is set.
    s.selectClip (0, 1, false);
    SessionTestAccess::highlightStart (s) = 70000;
    SessionTestAccess::highlightEnd (s) = 80000;
    s.deleteSelection(); // a highlight and no picked clip: CUT
    // The highlight covers edited frames 10000 to 20000 of the clip at 60000, so the cut leaves
    // one segment on each side. Its 10000 frames at 48000 Hz are 0.208 s, shown as 00:00.2.
    EXPECT_EQ (clipOf (s, 0, 1).edit.segments.size(), 2u);
    EXPECT_EQ (s.statusText(), "Cut 00:00.2. Ctrl+Z puts it back.");

    s.selectClip (0, 5, true); // clamped to the last clip
    SessionTestAccess::highlightStart (s) = 70000;
    SessionTestAccess::highlightEnd (s) = 80000;
    s.deleteSelection();
    EXPECT_EQ (s.tape()->tracks[0].clipCount(), 1);

    auto& simple = open();
    simple.replaceTape (tapeWith (makeTake (48000)), "", Session::simpleDeck);
    // The picked flag is forced on to show that it carries no weight on the Simple deck.
    SessionTestAccess::clipPicked (simple) = true;
    SessionTestAccess::highlightStart (simple) = 1000;
    SessionTestAccess::highlightEnd (simple) = 25000;
    simple.deleteSelection(); // always CUT on the Simple deck
    EXPECT_EQ (simple.tape()->tracks[0].clipCount(), 1);
    EXPECT_EQ (simple.tape()->tracks[0].firstClip.edit.segments.size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Tracks

TEST_F (ClipCommandsTest, AddTrackUpToSixteen)
{
    auto& s = advanced (blank());
    SessionTestAccess::highlightEnd (s) = 10;
    s.addTrack();
    EXPECT_EQ (s.tape()->tracks.size(), 4u);
    EXPECT_EQ (s.selectedTrack(), 3);
    EXPECT_EQ (s.statusText(), "Added Track 4.");
    EXPECT_EQ (s.highlightEnd(), 10); // the selection stays as it was
    // An empty track changes the tape but no audio, so only the tape counts as unsaved.
    EXPECT_FALSE (s.takeUnsaved());
    EXPECT_TRUE (s.tapeUnsaved());
    while (s.tape()->tracks.size() < (size_t) maxTracks)
        s.addTrack();
    const auto before = s.tape();
    s.addTrack();
    EXPECT_EQ (s.statusText(), "A tape can have up to 16 tracks.");
    EXPECT_EQ (s.tape(), before);
    // Going from 3 tracks to 16 takes 13 steps; the refused call adds none.
    EXPECT_EQ (s.undoStack().size(), 13u);
}

TEST_F (ClipCommandsTest, RemoveTrackKeepsTheSelectedAndArmedTracksInPlace)
{
    auto t = blank (5);
    t.tracks[3].firstClip = makeClip (makeTake (1000));
    auto& s = advanced (t);
    s.selectTrack (3);
    SessionTestAccess::armedTrack (s) = 4;
    SessionTestAccess::highlightEnd (s) = 500;
    // Removing track 1 moves the tracks after it down by one. The selected index goes from 3 to 2
    // and the armed one from 4 to 3, so both still mean the same tracks.
    s.removeTrack (1);
    EXPECT_EQ (s.selectedTrack(), 2);
    EXPECT_EQ (s.armedTrack(), 3);
    EXPECT_EQ (s.highlightEnd(), 500); // another track went
    EXPECT_EQ (s.statusText(), "Removed Track 2. Ctrl+Z brings it back.");
    EXPECT_TRUE (s.takeUnsaved());

    s.removeTrack (2); // the selected track, the only one with audio
    // The selection falls back to the track before the removed one. No audio is left on the tape,
    // so the transport becomes empty.
    EXPECT_EQ (s.selectedTrack(), 1);
    EXPECT_EQ (s.highlightStart(), s.highlightEnd());
    EXPECT_FALSE (s.clipPicked());
    EXPECT_EQ (s.state(), TransportState::empty);

    s.undo();
    s.undo();
    EXPECT_EQ (s.tape()->tracks.size(), 5u);
    EXPECT_EQ (s.tape()->tracks[1].name, "Track 2");
}

TEST_F (ClipCommandsTest, TracksCannotBeRemovedOrReorderedWhileBusy)
{
    struct Case
    {
        TransportState state;
        const char* text;
    };
    // Loading and busy explain the refusal. While recording, the planted text stays, which means
    // the refusal is silent.
    const Case cases[] = {
        { TransportState::loading, "One moment - Spoolbox is still loading." },
        { TransportState::busy, "One moment - Spoolbox is still busy with the tape." },
        { TransportState::recording, "before" },
        { TransportState::recordingPaused, "before" },
    };
    for (const auto& c : cases)
    {
        // Each lambda has a type of its own, so both are wrapped in std::function to fit into one
        // braced list.
        for (const auto& command : { std::function<void (Session&)> ([] (Session& s) { s.removeTrack (1); }),
                                     std::function<void (Session&)> ([] (Session& s) { s.moveTrack (1, 0); }) })
        {
            auto& s = advanced (blank());
            SessionTestAccess::state (s) = c.state;
            SessionTestAccess::statusText (s) = "before";
            const auto before = s.tape();
            command (s);
            EXPECT_EQ (s.statusText(), c.text);
            EXPECT_EQ (s.tape(), before);
            EXPECT_TRUE (s.undoStack().empty());
        }
    }

    auto& one = open();
    one.removeTrack (0);
    EXPECT_EQ (one.statusText(), "A tape needs at least one track.");
    EXPECT_EQ (one.tape()->tracks.size(), 1u);
}

TEST_F (ClipCommandsTest, RenameTrackTrimsAndLimitsTheName)
{
    auto& s = advanced (blank());
    // Spaces at the ends are dropped, a name with nothing left falls back to the track's number,
    // index 1 giving "Track 2", and the longest name is cut after 40 characters: 26 letters, 10
    // digits and 4 capitals.
    const std::pair<const char*, const char*> cases[] = {
        { "  Drums  ", "Drums" },
        { "   ", "Track 2" },
        { "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWX", "abcdefghijklmnopqrstuvwxyz0123456789ABCD" },
    };
    for (const auto& [text, name] : cases)
    {
        s.renameTrack (1, text);
        EXPECT_EQ (s.tape()->tracks[1].name, name);
    }
    EXPECT_EQ (s.undoStack().size(), 3u);
    // The limited name equals the current one, so no step is added. A track that does not exist is
    // ignored in the same way.
    s.renameTrack (1, "abcdefghijklmnopqrstuvwxyz0123456789ABCD"); // unchanged
    s.renameTrack (7, "Nowhere");
    EXPECT_EQ (s.undoStack().size(), 3u);
    EXPECT_FALSE (s.takeUnsaved());
    EXPECT_TRUE (s.tapeUnsaved());

    SessionTestAccess::state (s) = TransportState::recording; // renaming works in every state
    s.renameTrack (0, "Voice");
    EXPECT_EQ (s.tape()->tracks[0].name, "Voice");
}

TEST_F (ClipCommandsTest, RenameTrackDropsControlCharacters)
{
    auto& s = advanced (blank());
    juce::String text ("Bell");
    // The cast picks the overload that appends a character; a plain int would be appended as the
    // digit 7. In the result this character and 0x1b vanish, but the tab turns into a space, or
    // the name would begin with "Belland".
    text += (juce::juce_wchar) 7;
    text += "\tand";
    text += (juce::juce_wchar) 0x1b;
    text += " escape";
    s.renameTrack (1, text);
    EXPECT_EQ (s.tape()->tracks[1].name, "Bell and escape");
}

TEST_F (ClipCommandsTest, MoveTrackKeepsTheArmedTrackArmed)
{
    auto t = blank (5);
    auto& s = advanced (t);
    SessionTestAccess::armedTrack (s) = 3;
    s.selectTrack (4);
    SessionTestAccess::highlightEnd (s) = 100;
    // The track with id 4 goes from index 3 to the front. It was armed and stays so at index 0,
    // and it also takes over the selection from track 4, which clears the highlight.
    s.moveTrack (3, 0);
    EXPECT_EQ (s.tape()->tracks[0].id, 4);
    EXPECT_EQ (s.tape()->tracks[1].id, 1);
    EXPECT_EQ (s.armedTrack(), 0);
    EXPECT_EQ (s.selectedTrack(), 0);
    EXPECT_EQ (s.highlightStart(), s.highlightEnd());
    EXPECT_FALSE (s.takeUnsaved());
    EXPECT_TRUE (s.tapeUnsaved());

    // Arms the track with id 1, now at index 1. The move below has its target 99 limited to the
    // last index, 4, and the armed track slides to 0. Moving a track onto its own place adds no
    // step.
    SessionTestAccess::armedTrack (s) = 1;
    s.moveTrack (0, 99); // to the last place
    EXPECT_EQ (s.tape()->tracks[4].id, 4);
    EXPECT_EQ (s.armedTrack(), 0); // track 1 moved up by one
    EXPECT_EQ (s.selectedTrack(), 4);
    s.moveTrack (4, 4);
    EXPECT_EQ (s.undoStack().size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Mixer and pitch

TEST_F (ClipCommandsTest, UnchangedMixSettingsPublishNothing)
{
    auto& s = advanced (blank());
    const auto before = s.tape();
    s.setTrackMix (1, s.tape()->tracks[1].mix);
    s.setMasterMix (s.tape()->master);
    // The mix differs from the default, so only the track index 9 can be the reason that nothing
    // is published.
    TrackMix louder;
    louder.volume = 5.0f;
    s.setTrackMix (9, louder); // not a track
    EXPECT_EQ (s.tape(), before);
    EXPECT_FALSE (s.tapeUnsaved());

    TrackMix m;
    m.volume = -3.0f;
    m.pan = 7.0f; // taken as given
    s.setTrackMix (1, m);
    EXPECT_EQ (s.tape()->tracks[1].mix, m);
    MasterMix master;
    master.tape = 0.5f;
    s.setMasterMix (master);
    EXPECT_EQ (s.tape()->master, master);
    EXPECT_TRUE (s.takeUnsaved() && s.tapeUnsaved());
    EXPECT_TRUE (s.undoStack().empty()); // the callers' gestures make the steps
}

TEST_F (ClipCommandsTest, ClipPitchIsLimitedAndKeepsTheAudibleStart)
{
    auto t = blank();
    t.tracks[0].firstClip = makeClip (makeTake (48000), 10000);
    t.tracks[0].firstClip.edit.trimIn = 4800;
    auto& s = advanced (t);
    SessionTestAccess::highlightStart (s) = 16800; // edited 6800 to 12800
    SessionTestAccess::highlightEnd (s) = 22800;

    // Speed 5 is limited to 2. The audible start is 10000 + 4800 = 14800 and must stay, so the
    // offset becomes 14800 - 4800 / 2 = 12400. The highlight follows its audio: edited frame 6800
    // now lies at 12400 + 3400 = 15800, and 12800 at 18800.
    s.setClipPitch (0.0f, true, 5.0f);
    const auto& c = clipOf (s, 0, 0);
    EXPECT_EQ (c.clipSpeed, 2.0f);
    EXPECT_EQ (c.offset, 12400); // the audible part still starts at 14800
    EXPECT_EQ (s.tape()->tracks[0].clipRange (0, 48000.0).first, 14800);
    EXPECT_EQ (s.highlightStart(), 15800);
    EXPECT_EQ (s.highlightEnd(), 18800);

    // Beyond the other ends: a pitch of 20 is held at 12 and a speed of 0.1 at 0.5.
    s.setClipPitch (20.0f, false, 0.1f);
    EXPECT_EQ (clipOf (s, 0, 0).clipPitch, 12.0f);
    EXPECT_EQ (clipOf (s, 0, 0).clipSpeed, 0.5f);
    EXPECT_FALSE (clipOf (s, 0, 0).clipKeepTempo);

    const auto before = s.tape();
    // Values that are not finite are ignored as a whole rather than limited, and settings equal to
    // the current ones publish no new tape.
    s.setClipPitch (std::nanf (""), true, 1.0f);
    s.setClipPitch (0.0f, true, INFINITY);
    s.setClipPitch (12.0f, false, 0.5f); // what it already is
    EXPECT_EQ (s.tape(), before);
}

TEST_F (ClipCommandsTest, ClipPitchThatWouldReachANeighbourIsRefused)
{
    auto t = blank();
    t.tracks[0].firstClip = makeClip (makeTake (24000), 0);
    t.tracks[0].addClip (makeClip (makeTake (1000), 30000));
    auto& s = advanced (t);
    const auto before = s.tape();
    // The clip would reach 48000 and cover the neighbour at 30000. The change is refused outright,
    // not shortened to fit.
    s.setClipPitch (0.0f, true, 0.5f); // twice as long: 48000 frames
    EXPECT_EQ (s.statusText(), "That duration would overlap another clip. Move it or shorten it first.");
    EXPECT_TRUE (s.statusIsWarning());
    EXPECT_EQ (s.tape(), before);

    auto& simple = open();
    simple.replaceTape (tapeWith (makeTake (48000)), "", Session::simpleDeck);
    SessionTestAccess::highlightStart (simple) = 1000;
    SessionTestAccess::highlightEnd (simple) = 3000;
    simple.setClipPitch (0.0f, true, 2.0f); // no offset on the Simple deck; the highlight follows
    EXPECT_EQ (simple.tape()->tracks[0].firstClip.offset, 0);
    EXPECT_EQ (simple.highlightStart(), 500);
    EXPECT_EQ (simple.highlightEnd(), 1500);
}

TEST_F (ClipCommandsTest, ArrangementWaitsForRecordingLoadingAndJobs)
{
    // On a stopped deck these commands would have something to do with the tape built below, so
    // the transport state is what holds them back. Each pairing of command and state starts from a
    // newly loaded tape.
    const std::function<void (Session&)> commands[] = {
        [] (Session& s) { s.splitClip (0, 0, 500); },
        [] (Session& s) { s.deleteClip (0, 0); },
        [] (Session& s) { s.moveClip (0, 1, 0, 0); },
        [] (Session& s) { s.setClipPosition (0, 3000, 0); },
        [] (Session& s) { s.addTrack(); },
        [] (Session& s) { s.setClipPitch (1.0f, false, 1.0f); },
    };
    for (const auto& command : commands)
    {
        for (const auto st : { TransportState::recording, TransportState::recordingPaused, TransportState::loading,
                               TransportState::busy })
        {
            auto t = blank();
            t.tracks[0].firstClip = makeClip (makeTake (1000));
            auto& s = advanced (t);
            SessionTestAccess::state (s) = st;
            SessionTestAccess::statusText (s) = "before";
            const auto before = s.tape();
            command (s);
            EXPECT_EQ (s.tape(), before);
            EXPECT_EQ (s.statusText(), "before");
            EXPECT_TRUE (s.undoStack().empty());
        }
    }
}
