// What a refresh repaints: everything at first, nothing when idle, the two playhead strips while
// playing, the grown tail while recording. The scroll bar hides while recording and at fit.

#include "EditorFixture.h"

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
class WaveformRefreshTest : public EditorTest
{
protected:
    // Leaves the first refresh to the test, which can attach a recorder before it.
    std::unique_ptr<ui::WaveformView> freshView()
    {
        auto v = std::make_unique<ui::WaveformView> (*session);
        v->setSize (800, 240);
        return v;
    }

    // Looks through the view's direct children and gives nullptr when none is a scroll bar, so the
    // caller has to check.
    static juce::ScrollBar* scrollBarOf (ui::WaveformView& v)
    {
        for (auto* c : v.getChildren())
            if (auto* bar = dynamic_cast<juce::ScrollBar*> (c))
                return bar;
        return nullptr;
    }

    // Puts the position straight into the player, so the playhead can be set to an exact sample
    // with no audio running.
    void setPlaying (juce::int64 position)
    {
        session->setTransport (TransportState::playing);
        SessionTestAccess::player (*session).position.store (position);
    }
};
} // namespace

TEST_F (WaveformRefreshTest, TheFirstRefreshRepaintsAllAndAnIdleOneNothing)
{
    auto view = freshView();
    auto& recorder = RepaintRecorder::attach (*view);
    view->refresh();
    ASSERT_GE (recorder.count(), 1);
    EXPECT_EQ (recorder.unionOfAreas(), view->getLocalBounds());
    recorder.clear();
    // Several refreshes in a row, so that a repaint put off to a later one would be noticed too.
    for (int i = 0; i < 5; ++i)
        view->refresh();
    EXPECT_EQ (recorder.count(), 0);
}

TEST_F (WaveformRefreshTest, PlayingFittedRepaintsOnlyTheTwoPlayheadStrips)
{
    auto view = freshView();
    auto& recorder = RepaintRecorder::attach (*view);
    setPlaying (2 * second);
    view->refresh();
    recorder.clear();
    for (const juce::int64 next : { 2 * second + 4800, 2 * second + 9600 })
    {
        // Read before the store below, because the playhead follows the player's position while
        // playing.
        const auto oldX = (int) std::floor (view->timelineToX ((double) session->playheadPosition()));
        SessionTestAccess::player (*session).position.store (next);
        const auto newX = (int) std::floor (view->timelineToX ((double) next));
        view->refresh();
        ASSERT_EQ (recorder.count(), 2);
        // Each strip is the playhead's column with 8 px on either side, 17 in all. From 2 s to 2.1
        // s the column goes from 163 to 171, so the strips start at 155 and 163. They overlap but
        // are still two separate repaints, the old place first.
        EXPECT_EQ (recorder.areas[0], juce::Rectangle<int> (oldX - 8, 0, 17, 240));
        EXPECT_EQ (recorder.areas[1], juce::Rectangle<int> (newX - 8, 0, 17, 240));
        recorder.clear();
    }
    session->setTransport (TransportState::stopped);
}

TEST_F (WaveformRefreshTest, RecordingRepaintsTheGrownTail)
{
    // A take that grows as a recording does: the clip's edit follows its frames.
    auto take = Take::create (rate, 2, 60.0);
    // Appends to the take the clip already holds, then commits an edit as long as the take is now.
    // Without the new edit the clip would keep its old length.
    const auto grow = [&] (juce::int64 frames)
    {
        std::vector<float> a ((size_t) frames, 0.25f), b ((size_t) frames, -0.25f);
        const float* src[2] = { a.data(), b.data() };
        take->append (src, (int) frames);
        TapeState t = *session->tape();
        t.tracks[0].firstClip.edit = EditState (take->frames());
        session->commit (t, false);
    };
    TapeState t = *session->tape();
    t.tracks[0].firstClip = makeClip (take);
    session->commit (t, false);
    grow (5 * second);
    session->setTransport (TransportState::recording);

    auto view = freshView();
    auto& recorder = RepaintRecorder::attach (*view);
    view->refresh();
    EXPECT_EQ (recorder.unionOfAreas(), view->getLocalBounds());
    // The view shows 30 seconds while the recording is short.
    EXPECT_NEAR (view->timelineZoom().samplesPerPixel * 788.0, 30.0 * rate, 1.0);
    recorder.clear();

    // Taken before the take grows. At 30 s over 788 px the end moves from about 137.3 to 150.5.
    const auto oldEnd = view->editedToX (5.0 * second);
    grow (second / 2);
    const auto newEnd = view->editedToX (5.5 * second);
    view->refresh();
    ASSERT_GE (recorder.count(), 1);
    const auto all = recorder.unionOfAreas();
    // The repaint has to reach 2 px before the old end and 9 px past the new one, here from 135 to
    // 160. The limit of 60 px rules out repainting the whole view.
    EXPECT_LE (all.getX(), (int) std::floor (oldEnd) - 2);
    EXPECT_GE (all.getRight(), (int) std::ceil (newEnd) + 9);
    EXPECT_LT (all.getWidth(), 60);
    EXPECT_EQ (all.getHeight(), 240);
    recorder.clear();
    // Recording alone is no reason to repaint: without new frames the refresh does nothing.
    view->refresh();
    EXPECT_EQ (recorder.count(), 0);
    session->setTransport (TransportState::stopped);
}

TEST_F (WaveformRefreshTest, TheScrollBarHidesWhileRecordingAndAtFit)
{
    auto view = freshView();
    view->refresh();
    auto* bar = scrollBarOf (*view);
    ASSERT_NE (bar, nullptr);
    EXPECT_FALSE (bar->isVisible());
    view->zoomBy (0.5, 100.0);
    EXPECT_TRUE (bar->isVisible());
    EXPECT_NEAR (bar->getCurrentRangeSize(), 788.0 * view->timelineZoom().samplesPerPixel, 1e-6);
    session->setTransport (TransportState::recording);
    // The transport changed in the session and not through the view, so the bar follows at the
    // next refresh. A zoom made on the view itself shows at once.
    view->refresh();
    EXPECT_FALSE (bar->isVisible());
    session->setTransport (TransportState::stopped);
    view->refresh();
    // Zooms in again rather than counting on the recording to have kept the earlier zoom.
    view->zoomBy (0.5, 100.0);
    EXPECT_TRUE (bar->isVisible());
    view->zoomToFit();
    EXPECT_FALSE (bar->isVisible());
}

TEST_F (WaveformRefreshTest, ZoomingWithThePlayheadOutOfViewKeepsTheCentre)
{
    auto view = freshView();
    view->refresh();
    view->zoomBy (0.25, 700.0); // the right end of the take in view, the playhead (0) outside
    const double centreSample = view->xToTimeline (view->waveArea().getCentreX());
    // -1.0 is no point inside the view. With the playhead out of view as well, the middle of the
    // wave area is what stays in place.
    view->zoomBy (0.5, -1.0);
    EXPECT_NEAR (view->xToTimeline (view->waveArea().getCentreX()), centreSample, 1.0);
}

TEST_F (WaveformRefreshTest, LaneViewsOnOneZoomFollowIt)
{
    session->setMode (Session::advancedDeck);
    TapeState t = *session->tape();
    while (t.tracks.size() < 2)
        t.addTrack();
    t.tracks[1].firstClip = makeClip (toneTake (4 * second), 2 * second);
    session->commit (t, false);
    ui::TimelineZoom shared;
    shared.zoomToFit (*session, 800.0f);
    juce::Component lanes;
    lanes.setSize (800, 200);
    ui::WaveformView first (*session, 0, shared, 0), secondLane (*session, 1, shared, 0);
    lanes.addAndMakeVisible (first);
    lanes.addAndMakeVisible (secondLane);
    first.setBounds (0, 0, 800, 100);
    secondLane.setBounds (0, 100, 800, 100);
    first.refresh();
    secondLane.refresh();
    // Attached after the first refreshes, which repaint everything and would hide what the idle
    // ones do.
    auto& r1 = RepaintRecorder::attach (first);
    auto& r2 = RepaintRecorder::attach (secondLane);
    first.refresh();
    secondLane.refresh();
    EXPECT_EQ (r1.count() + r2.count(), 0);
    // Changes the shared zoom without telling the lanes. Each one notices at its own refresh and
    // repaints in full.
    shared.zoomAround (*session, 800.0f, 0.5, 0.0);
    first.refresh();
    secondLane.refresh();
    EXPECT_EQ (r1.unionOfAreas(), first.getLocalBounds());
    EXPECT_EQ (r2.unionOfAreas(), secondLane.getLocalBounds());
    // The same x is the same sample in both lanes, although the second clip is placed 2 s in.
    EXPECT_DOUBLE_EQ (first.xToTimeline (100.0), secondLane.xToTimeline (100.0));
}
