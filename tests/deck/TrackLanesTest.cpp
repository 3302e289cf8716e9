// The track lanes and their headers on an Advanced-deck Session without audio, in a window that
// takes simulated events.

#include "deck/TrackLanes.h"

#include "DeckTesting.h"
#include "common/MessagePump.h"
#include "look/ControlTesting.h"
#include "session/EditTestUtil.h"

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
// One second in samples at 48 kHz; offsets, trims and playhead positions in these tests are
// counted in it.
constexpr juce::int64 second = 48000;

class TrackLanesTest : public AdvancedSessionTest
{
protected:
    void TearDown() override
    {
        // The window holds the lanes and the lanes refer to the session, so they go in that order,
        // before the base class ends the session.
        window.reset();
        lanes.reset();
        SessionTest::TearDown();
    }

    // A clip of the seconds (mono silence with a little noise) on a track, the tape stopped.
    void place (int track, double seconds, juce::int64 offset, const juce::String& name = "Take A")
    {
        // Edits are made on a copy of the tape and handed back with commit; the session's own tape
        // is not changed in place. The same pattern returns in the tests below.
        TapeState t = *session->tape();
        // Adds tracks until the index exists: place (3, ...) on a tape of three tracks adds one,
        // place (2, ...) adds none.
        while ((int) t.tracks.size() <= track)
            t.addTrack();
        t.tracks[(size_t) track].addClip (makeClip (noiseTake ((juce::int64) (seconds * second)), offset, name));
        session->commit (t, true);
        session->setTransport (TransportState::stopped);
    }

    // Grows the tape to n tracks; a tape that already has more keeps them.
    void tracks (int n)
    {
        TapeState t = *session->tape();
        while ((int) t.tracks.size() < n)
            t.addTrack();
        session->commit (t, true);
    }

    void show (int width = 1432)
    {
        lanes = std::make_unique<ui::TrackLanes> (*session);
        window = std::make_unique<MouseWindow> (*lanes, width, 362);
        // The first refresh brings the rows in line with the tape, so call show after the tape is
        // set up, or refresh again after later changes.
        lanes->refresh (0.0);
    }

    // A point in the lanes at a row and x, in the window's coordinates.
    juce::Point<float> at (int x, int row, int dy = 40) const
    {
        // The rows start at y 28, are 92 high and move up by the scroll. With no scroll, row 1 at
        // the usual dy gives 28 + 92 + 40 = 160, well inside the row.
        return { (float) x, (float) (28 + row * 92 - lanes->rowScroll + dy) };
    }

    std::unique_ptr<ui::TrackLanes> lanes;
    std::unique_ptr<MouseWindow> window;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Rows

TEST_F (TrackLanesTest, RebuildsExactlyTheRowsThatChanged)
{
    place (0, 20.0, 0);
    show();
    ASSERT_EQ (lanes->headers.size(), 3u);
    ASSERT_EQ (lanes->laneViews.size(), 3u);
    EXPECT_TRUE (lanes->extraClipViews.empty());
    // The addresses are kept to tell a view that was left alone from one that was rebuilt with the
    // same content.
    const auto* firstHeader = lanes->headers[0].get();
    const auto* firstView = lanes->laneViews[0].get();

    session->addTrack();
    lanes->refresh (0.0);
    ASSERT_EQ (lanes->headers.size(), 4u);
    EXPECT_EQ (lanes->headers[0].get(), firstHeader);
    EXPECT_EQ (lanes->laneViews[0].get(), firstView);
    EXPECT_EQ (lanes->headers[3]->trackIndex, 3);
    EXPECT_EQ (lanes->laneViews[3]->track(), 3);

    // The 20 s clip becomes three: 0 to 5 s, 5 to 10 s and 10 to 20 s. The second cut names clip
    // 1, the right-hand piece of the first cut. A track's first clip is shown by its lane view, so
    // the three clips need just two extra views.
    ASSERT_TRUE (session->splitClip (0, 0, 5 * second));
    ASSERT_TRUE (session->splitClip (0, 1, 10 * second));
    lanes->refresh (0.0);
    ASSERT_EQ (lanes->extraClipViews.size(), 2u);
    EXPECT_EQ (lanes->extraClipViews[0]->clip(), 1);
    EXPECT_EQ (lanes->extraClipViews[1]->clip(), 2);
    EXPECT_EQ (lanes->clipCounts, (std::vector<int> { 3, 0, 0, 0 }));
    EXPECT_EQ (lanes->headers[0].get(), firstHeader);

    // An idle tick keeps every view.
    const auto* extra = lanes->extraClipViews[0].get();
    lanes->refresh (1.0 / 60.0);
    EXPECT_EQ (lanes->extraClipViews[0].get(), extra);

    // The track removed is an empty one below the clips, so the first header and both extra views
    // must survive it.
    session->removeTrack (2);
    lanes->refresh (0.0);
    EXPECT_EQ (lanes->headers.size(), 3u);
    EXPECT_EQ (lanes->laneViews.size(), 3u);
    EXPECT_EQ (lanes->headers[0].get(), firstHeader);
    EXPECT_EQ (lanes->extraClipViews.size(), 2u);
}

TEST_F (TrackLanesTest, AnIdleTickRepaintsNothingAndAPlayheadTickTwoStrips)
{
    place (0, 60.0, 0);
    show();
    session->setPlayhead (10 * second);
    // This refresh uses up the repaint for the playhead's move before the recorder is attached, so
    // the idle tick that follows is counted from zero.
    lanes->refresh (0.0);
    auto& recorder = RepaintRecorder::attach (*lanes);
    lanes->refresh (1.0 / 60.0);
    EXPECT_EQ (recorder.count(), 0);

    const auto& z = lanes->zoom;
    // Turns a sample into an x in the lanes: the headers take the first 176 pixels, and the zoom's
    // offset is the sample at the lanes' left edge.
    const auto xOf = [&] (juce::int64 p) { return (int) (((double) p - z.offset) / z.samplesPerPixel + 176.0); };
    const auto before = xOf (session->playheadPosition());
    session->setPlayhead (20 * second);
    lanes->refresh (1.0 / 60.0);
    const auto after = xOf (20 * second);
    ASSERT_GT (recorder.count(), 0);
    bool rulerOld = false, rulerNew = false;
    for (const auto& a : recorder.areas)
    {
        // Each strip is 17 wide: the playhead's own column and 8 pixels on either side. One strip
        // lies at the old place and one at the new; anything wider would mean that more of the
        // lanes was redrawn than the move needs.
        EXPECT_EQ (a.getWidth(), 17) << a.toString();
        EXPECT_TRUE (a.getX() == before - 8 || a.getX() == after - 8) << a.toString();
        // The ruler's part of a strip runs from y 6 to 28, where the rows begin.
        rulerOld = rulerOld || (a.getX() == before - 8 && a.getY() == 6 && a.getHeight() == 22);
        rulerNew = rulerNew || (a.getX() == after - 8 && a.getY() == 6 && a.getHeight() == 22);
    }
    EXPECT_TRUE (rulerOld);
    EXPECT_TRUE (rulerNew);
    // The recorder sits in the lanes as their cached image; setting none takes it off again, and
    // the reference to it must not be used after this.
    lanes->setCachedComponentImage (nullptr);
}

// ---------------------------------------------------------------------------------------------
// Wheel

TEST_F (TrackLanesTest, AWheelNotchZoomsAroundThePointerShiftPansAltScrollsRows)
{
    place (0, 120.0, 0);
    tracks (8);
    show();
    auto& z = lanes->zoom;
    const juce::Point<float> p (700.0f, 28.0f + 40.0f);
    // The sample under the pointer, the reverse of the drawing formula. Zooming must keep it in
    // place to within one sample.
    const auto sampleUnder = [&] { return (700.0 - 176.0) * z.samplesPerPixel + z.offset; };

    const double fit = z.samplesPerPixel, anchor = sampleUnder();
    window->wheel (p, 0.0f, 0.25f);
    EXPECT_NEAR (z.samplesPerPixel, 0.8 * fit, 1e-6 * fit);
    EXPECT_NEAR (sampleUnder(), anchor, 1.0);
    window->wheel (p, 0.0f, 0.25f);
    // One notch in multiplies the scale by 0.8 and one notch out divides by it. After in, in, out
    // the scale is 0.8 x 0.8 / 0.8 = 0.8 of the fit again, so the steps do not drift.
    window->wheel (p, 0.0f, -0.25f);
    EXPECT_NEAR (z.samplesPerPixel, 0.8 * fit, 1e-6 * fit);
    EXPECT_NEAR (sampleUnder(), anchor, 1.0);

    const double spp = z.samplesPerPixel, offset = z.offset;
    window->wheel (p, 0.0f, -0.25f, juce::ModifierKeys::shiftModifier);
    EXPECT_DOUBLE_EQ (z.samplesPerPixel, spp);
    EXPECT_GT (z.offset, offset);

    // Eight rows need 736 pixels and the window leaves 334 under the ruler, so there is something
    // to scroll.
    ASSERT_TRUE (lanes->rowBar.isVisible());
    window->wheel (p, 0.0f, -0.5f, juce::ModifierKeys::altModifier);
    // Half a wheel unit moves the rows by 100 pixels; the quarter turned back further down moves
    // them by 50, from 100 to 50.
    EXPECT_EQ (lanes->rowScroll, 100);
    EXPECT_DOUBLE_EQ (z.samplesPerPixel, spp);

    for (auto state : { TransportState::recording, TransportState::recordingPaused })
    {
        SessionTestAccess::state (*session) = state;
        // A copy, not a reference like z, so it keeps the zoom as it was before the wheel moves.
        const auto was = z;
        window->wheel (p, 0.0f, 0.25f);
        window->wheel (p, 0.0f, 0.25f, juce::ModifierKeys::shiftModifier);
        EXPECT_TRUE (z == was);
        window->wheel (p, 0.0f, 0.25f, juce::ModifierKeys::altModifier);
        EXPECT_EQ (lanes->rowScroll, 50); // the rows still scroll
        // Back to 100, so the second state starts from the same scroll as the first.
        lanes->rowScroll = 100;
    }
    SessionTestAccess::state (*session) = TransportState::stopped;
}

// ---------------------------------------------------------------------------------------------
// Clip drags

TEST_F (TrackLanesTest, ADraggedClipKeepsItsFirstAudibleSampleAcrossTrackSpeeds)
{
    place (0, 10.0, 4 * second);
    {
        TapeState t = *session->tape();
        t.tracks[0].firstClip.edit.trimIn = 2 * second; // audible from 6 s
        t.tracks[1].mix.speed = 2.0f;
        session->commit (t, true);
    }
    show();
    auto& view = *lanes->laneViews[0];
    // dragClip takes the pointer in the clip view's own coordinates, so the point in row 1 is
    // converted from the lanes to the view.
    const auto inRow1 = view.getLocalPoint (lanes.get(), juce::Point<int> (600, 28 + 92 + 40));

    lanes->dragClip (view, 0, 5 * second, inRow1, false);
    EXPECT_EQ (lanes->dragTargetTrack, 1);
    // The first audible sample was meant for 5 s + 2 s; at speed 2 the trim lasts 1 s.
    EXPECT_EQ (lanes->dragNewStart + 1 * second, 7 * second);
    EXPECT_FALSE (lanes->ghost().area.isEmpty());

    lanes->dragClip (view, 0, -20 * second, inRow1, false);
    // The start may lie before zero as long as nothing audible does: the trimmed 2 s last 1 s at
    // speed 2, so the earliest start is -1 s.
    EXPECT_EQ (lanes->dragNewStart, -1 * second); // the first audible sample at 0, not before
    // The last argument marks the release: the ghost's position is committed, the clip changes
    // tracks and the drag's source goes back to -1.
    lanes->dragClip (view, 0, 5 * second, inRow1, true);
    EXPECT_EQ (lanes->dragSourceTrack, -1);
    ASSERT_EQ (session->tape()->tracks[1].clipCount(), 1);
    EXPECT_EQ (session->tape()->tracks[1].firstClip.offset, 6 * second);
    EXPECT_EQ (session->tape()->tracks[0].clipCount(), 0);
}

TEST_F (TrackLanesTest, BelowTheLastOfSixteenTracksNoGhostBelowFifteenANewTrack)
{
    // Sixteen tracks are the most a tape takes. With 15, the space below the last row stands for
    // one more track; with 16 there is no target left.
    for (int n : { 16, 15 })
    {
        openAdvanced();
        place (0, 10.0, 0);
        tracks (n);
        show();
        // The scroll is set far past the end and the layout has to bring it back into range, so
        // that y 318 lies below the last track in both rounds.
        lanes->rowScroll = 100000;
        lanes->layOutRows();
        auto& view = *lanes->laneViews[0];
        const auto below = view.getLocalPoint (lanes.get(), juce::Point<int> (600, 28 + 290));
        lanes->dragClip (view, 0, 0, below, false);
        if (n == 16)
        {
            EXPECT_EQ (lanes->dragTargetTrack, -1);
            EXPECT_TRUE (lanes->ghost().area.isEmpty());
            // With no target the release is dropped: the clip stays on its track and no track is
            // added.
            lanes->dragClip (view, 0, 0, below, true);
            EXPECT_EQ (session->tape()->tracks.size(), 16u);
            EXPECT_EQ (session->tape()->tracks[0].clipCount(), 1);
        }
        else
        {
            // Index 15 does not exist yet while the clip is dragged; the track is added on
            // release, which makes 16.
            EXPECT_EQ (lanes->dragTargetTrack, 15);
            EXPECT_FALSE (lanes->ghost().area.isEmpty());
            lanes->dragClip (view, 0, 0, below, true);
            ASSERT_EQ (session->tape()->tracks.size(), 16u);
            EXPECT_EQ (session->tape()->tracks[15].clipCount(), 1);
        }
        // Both refer to the session that the next round's openAdvanced replaces, so they go before
        // it.
        window.reset();
        lanes.reset();
    }
}

TEST_F (TrackLanesTest, TheGhostIsRedOverAnotherClipButNotOverItself)
{
    place (0, 10.0, 2 * second, "Moving take");
    place (1, 10.0, 6 * second, "Staying take");
    show();
    auto& view = *lanes->laneViews[0];
    const auto row = [&] (int r) { return view.getLocalPoint (lanes.get(), juce::Point<int> (600, 28 + r * 92 + 40)); };

    // Moved from 2 s to 3 s the clip still covers most of its old place, which must not count as
    // an overlap.
    lanes->dragClip (view, 0, 3 * second, row (0), false);
    EXPECT_FALSE (lanes->ghost().overlaps);
    EXPECT_EQ (lanes->ghost().text, "Moving take");

    // In row 1 the clip would lie from 3 to 13 s and the one there from 6 to 16 s, so the two
    // collide.
    lanes->dragClip (view, 0, 3 * second, row (1), false);
    const auto g = lanes->ghost();
    EXPECT_TRUE (g.overlaps);
    EXPECT_EQ (g.text, "Clips overlap - choose a gap");
    // The ghost snaps to the top of the row under the pointer, 28 + 92 = 120, wherever in the row
    // the pointer is.
    EXPECT_EQ ((int) g.area.getY(), 28 + 92);
    expectLikeReference ("deck", "lanes-overlapping-ghost", render (*lanes));

    lanes->dragClip (view, 0, 3 * second, row (1), true);
    EXPECT_TRUE (session->statusIsWarning());
    EXPECT_EQ (session->statusText(), "That position overlaps another clip. Choose a gap or an empty track.");
    EXPECT_EQ (session->tape()->tracks[0].firstClip.offset, 2 * second);
}

// ---------------------------------------------------------------------------------------------
// Drops

TEST_F (TrackLanesTest, ADropHighlightsTheFirstEmptyTrackAtOrBelowThePointer)
{
    place (0, 10.0, 0);
    place (1, 10.0, 0);
    show();
    lanes->setDropHighlight (at (600, 0).toInt(), true);
    // Tracks 0 and 1 are taken, so a pointer over row 0 is sent on to row 2.
    EXPECT_EQ (lanes->dropRow, 2);
    lanes->setDropHighlight (at (600, 2).toInt(), true);
    EXPECT_EQ (lanes->dropRow, 2);
    place (2, 10.0, 0);
    lanes->setDropHighlight (at (600, 1).toInt(), true);
    EXPECT_EQ (lanes->dropRow, 3); // the strip under the last track
    lanes->setDropHighlight ({}, false);
    EXPECT_EQ (lanes->dropRow, -1);

    session->setPlayhead (3 * second);
    const auto overHeaders = lanes->dropTargetAt (at (60, 1).toInt());
    EXPECT_EQ (overHeaders.track, 1);
    // The headers have no time under them, so a drop there takes the playhead's place. The track
    // is the row pointed at, although it already holds a clip.
    EXPECT_DOUBLE_EQ (overHeaders.seconds, 3.0);
    const auto below = lanes->dropTargetAt ({ 600, 28 + 3 * 92 + 10 });
    EXPECT_EQ (below.track, 3);
    // The zoom's offset is left out of the sum, so this holds while the view starts at sample 0,
    // as it does right after show.
    EXPECT_NEAR (below.seconds, (600 - 176) * lanes->zoom.samplesPerPixel / 48000.0, 1e-9);
}

// ---------------------------------------------------------------------------------------------
// Headers

TEST_F (TrackLanesTest, RArmsTheTrackButNotWhileRecording)
{
    show();
    auto& header = *lanes->headers[1];
    // The key's bounds are relative to its header, which sits at x 6 and, for row 1, at y 28 + 92;
    // the sum gives a point in the window.
    window->click (header.armKey.getBounds().getCentre().toFloat() + juce::Point<float> (6.0f, 28.0f + 92.0f));
    EXPECT_EQ (session->armedTrack(), 1);
    lanes->refresh (0.0);
    EXPECT_TRUE (header.armKey.getToggleState());
    window->click (header.armKey.getBounds().getCentre().toFloat() + juce::Point<float> (6.0f, 28.0f + 92.0f));
    EXPECT_EQ (session->armedTrack(), 1); // R cannot switch the armed track off
    SessionTestAccess::state (*session) = TransportState::recording;
    // The handler is called directly, so a disabled key cannot be what stops it: arming has to be
    // refused while recording even before the refresh greys the key.
    lanes->headers[2]->armKey.onClick();
    EXPECT_EQ (session->armedTrack(), 1);
    lanes->refresh (0.0);
    EXPECT_FALSE (lanes->headers[2]->armKey.isEnabled());
    SessionTestAccess::state (*session) = TransportState::empty;
}

TEST_F (TrackLanesTest, MuteAndSoloAreOneUndoStepEach)
{
    show();
    auto& header = *lanes->headers[0];
    const auto offset = juce::Point<float> (6.0f, 28.0f);
    window->click (header.muteKey.getBounds().getCentre().toFloat() + offset);
    EXPECT_TRUE (session->tape()->tracks[0].mix.mute);
    EXPECT_EQ (session->undoStack().size(), 1u);
    window->click (header.soloKey.getBounds().getCentre().toFloat() + offset);
    EXPECT_TRUE (session->tape()->tracks[0].mix.solo);
    EXPECT_EQ (session->undoStack().size(), 2u);
    window->click (header.muteKey.getBounds().getCentre().toFloat() + offset);
    EXPECT_FALSE (session->tape()->tracks[0].mix.mute);
    EXPECT_EQ (session->undoStack().size(), 3u);
    // One undo takes back the last click alone, so mute is on again and the solo set before it
    // stays.
    session->undo();
    EXPECT_TRUE (session->tape()->tracks[0].mix.mute);
    EXPECT_TRUE (session->tape()->tracks[0].mix.solo);
}

TEST_F (TrackLanesTest, RenamingCutsAtFortyAndAnEmptyNameIsTrackN)
{
    show();
    auto& label = lanes->headers[1]->nameLabel;
    // The spaces are trimmed before the cut, so 40 letters remain and no blank is counted. The
    // synchronous notification makes the rename happen inside setText, so the next line can read
    // it.
    label.setText ("  " + juce::String::repeatedString ("x", 50) + " ", juce::sendNotificationSync);
    EXPECT_EQ (session->tape()->tracks[1].name, juce::String::repeatedString ("x", 40));
    label.setText ("   ", juce::sendNotificationSync);
    // The number is the track's id, not its place in the list.
    EXPECT_EQ (session->tape()->tracks[1].name, "Track " + juce::String (session->tape()->tracks[1].id));
    lanes->refresh (0.0);
    EXPECT_EQ (label.getText(), session->tape()->tracks[1].name);
}

TEST_F (TrackLanesTest, TheRowMenuEnablesWhatCanBeDone)
{
    place (1, 5.0, 0);
    show();
    const auto enabled = [] (const juce::PopupMenu& menu)
    {
        std::map<int, bool> items;
        for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
            if (i.getItem().itemID > 0)
                items[i.getItem().itemID] = i.getItem().isEnabled;
        return items;
    };
    auto first = enabled (lanes->headers[0]->buildMenu());
    // An empty track at the top: 2 is off because nothing lies above it to move to, and 4 because
    // there is no clip to clear. In the middle row, with a clip, both are on; the last row loses
    // 3.
    EXPECT_EQ (first, (std::map<int, bool> {
                          { 1, true }, { 2, false }, { 3, true }, { 4, false }, { 5, true }, { 6, false } }));
    auto middle = enabled (lanes->headers[1]->buildMenu());
    EXPECT_EQ (middle,
               (std::map<int, bool> { { 1, true }, { 2, true }, { 3, true }, { 4, true }, { 5, true }, { 6, false } }));
    auto last = enabled (lanes->headers[2]->buildMenu());
    EXPECT_FALSE (last[3]);
    SessionTestAccess::state (*session) = TransportState::recording;
    middle = enabled (lanes->headers[1]->buildMenu());
    EXPECT_FALSE (middle[4]);
    EXPECT_FALSE (middle[5]);
    SessionTestAccess::state (*session) = TransportState::stopped;

    // Moves row 1 up, so its clip is now on track 0; the next choice then clears that track.
    lanes->headers[1]->menuChosen (2, 1);
    EXPECT_EQ (session->tape()->tracks[0].clipCount(), 1);
    lanes->headers[0]->menuChosen (4, 0);
    EXPECT_EQ (session->tape()->tracks[0].clipCount(), 0);
    // Removes the top track twice, leaving one of three. The last track cannot be removed, so 5 is
    // off afterwards.
    lanes->headers[0]->menuChosen (5, 0);
    lanes->headers[0]->menuChosen (5, 0);
    lanes->refresh (0.0);
    ASSERT_EQ (session->tape()->tracks.size(), 1u);
    EXPECT_FALSE (enabled (lanes->headers[0]->buildMenu())[5]);
}

TEST_F (TrackLanesTest, ARefusedTrackDragWarns)
{
    place (0, 2.0, 0);
    ui::TrackHeader empty (*session, 1), full (*session, 0); // on no window: the drag cannot start
    empty.dragTrackOut();
    EXPECT_TRUE (session->statusIsWarning());
    EXPECT_TRUE (session->statusText().endsWith ("has nothing on it."));
    full.dragTrackOut(); // renders the track first; the next drag hands it over at once
    runUntilIdle (*session);
    full.dragTrackOut();
    EXPECT_TRUE (session->statusIsWarning());
    EXPECT_EQ (session->statusText(),
               "The system could not start the file drag. Try again while holding the mouse button.");
}

TEST_F (TrackLanesTest, TheSummaryCountsClipsAndAHeaderRepaintsForANewTake)
{
    place (0, 20.0, 0, "First");
    show();
    auto& header = *lanes->headers[0];
    auto& recorder = RepaintRecorder::attach (header);
    lanes->refresh (0.0);
    EXPECT_EQ (recorder.count(), 0);
    TapeState t = *session->tape();
    // The take's name is the one thing changed, so the header must compare it as well and not just
    // the clip's place or count.
    t.tracks[0].firstClip.takeName = "Second";
    session->commit (t, true);
    lanes->refresh (0.0);
    EXPECT_GE (recorder.count(), 1);
    header.setCachedComponentImage (nullptr);
    EXPECT_EQ (header.shownTakeName, "Second");
}

TEST_F (TrackLanesTest, AClickInAnEmptyLaneSelectsItsTrackAndBelowTheTracksOnlyMovesThePlayhead)
{
    place (0, 10.0, 0);
    place (1, 4.0, 0);
    place (1, 4.0, 20 * second); // two clips: the gap between them belongs to the lanes
    show();
    const auto sampleAt = [&] (int x)
    { return (juce::int64) std::llround ((x - 176) * lanes->zoom.samplesPerPixel + lanes->zoom.offset); };
    // The clips on track 1 cover 0 to 4 s and 20 to 24 s, so 12 s lies in the middle of the gap.
    const int gapX = (int) (176 + 12.0 * 48000.0 / lanes->zoom.samplesPerPixel);
    window->click (at (gapX, 1));
    EXPECT_EQ (session->selectedTrack(), 1);
    EXPECT_EQ (session->playheadPosition(), sampleAt (gapX));

    session->selectTrack (0);
    // This is y 324, still inside the window of 362 but past the last row, so the time under x
    // counts and the selected track stays.
    window->click ({ 900.0f, 28.0f + 3 * 92 + 20.0f }); // below the last track and its key
    EXPECT_EQ (session->selectedTrack(), 0);
    EXPECT_EQ (session->playheadPosition(), sampleAt (900));
}

TEST_F (TrackLanesTest, AClipDraggedNearTheTopOrBottomEdgeScrollsTheRowsByTwelve)
{
    place (0, 10.0, 0);
    tracks (8);
    show();
    lanes->rowScroll = 100;
    lanes->layOutRows();
    auto& view = *lanes->laneViews[0];
    const auto point = [&] (int y) { return view.getLocalPoint (lanes.get(), juce::Point<int> (600, y)); };
    // y 30 is 2 pixels below the ruler and pulls the rows back from 100 to 88; y 200 is in the
    // middle and leaves them; y 338, near the bottom of 362, pushes them on to 100 again.
    lanes->dragClip (view, 0, 0, point (30), false);
    EXPECT_EQ (lanes->rowScroll, 88);
    lanes->dragClip (view, 0, 0, point (200), false);
    EXPECT_EQ (lanes->rowScroll, 88);
    lanes->dragClip (view, 0, 0, point (338), false);
    EXPECT_EQ (lanes->rowScroll, 100);
    lanes->dragClip (view, 0, 0, point (200), true);
    EXPECT_EQ (lanes->rowScroll, 100); // a release never scrolls
}
