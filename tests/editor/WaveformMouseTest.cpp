// Editing with the mouse on a whole-take view of the fixture take (see WaveformHitTest.cpp for
// where the handles stand), through the window's peer as the window system would.

#include "EditorFixture.h"

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
class WaveformMouseTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // A skip in SetUp keeps the test body from running, but TearDown still runs, with both
        // pointers null.
        if (! MouseWindow::available())
            GTEST_SKIP() << "no display";
        view = makeView();
        window = std::make_unique<MouseWindow> (*view, 800, 240);
    }
    void TearDown() override
    {
        // The window was built on the view and the view on the session, so they go in reverse
        // order, before the base class takes down its part.
        window.reset();
        view.reset();
        EditorTest::TearDown();
    }

    void dragFromTo (juce::Point<float> from, juce::Point<float> to,
                     juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        window->press (from, mods);
        // The halfway step gives each drag two moves, so the tests would notice a drag that adds
        // up its steps or makes an undo step for each of them.
        window->drag ((from + to) / 2.0f, mods);
        window->drag (to, mods);
        window->release (to);
    }

    juce::int64 sampleAt (float x) const { return std::llround (view->xToTimeline (x)); }
    const EditState& edit() const { return session->currentEdit(); }

    std::unique_ptr<ui::WaveformView> view;
    std::unique_ptr<MouseWindow> window;
};
} // namespace

TEST_F (WaveformMouseTest, EachHandleDragIsOneUndoStep)
{
    // edit() returns a reference into the session, so the starting state has to be copied to be
    // compared later.
    const EditState before = edit();
    // The fade-in handle is at 2 s: 6 + 2 * 78.8 = 163.6. The fade's length counts from the trim
    // at 1 s, hence the second taken off.
    dragFromTo ({ 163.6f, 35 }, { 250, 35 });
    EXPECT_EQ (edit().fadeIn, sampleAt (250) - second);
    EXPECT_EQ (edit().fadeInOrigin, -1);
    dragFromTo ({ 400, 35 }, { 400, 15 });
    EXPECT_FLOAT_EQ (edit().gain, 4.0f);
    session->undo();
    EXPECT_FLOAT_EQ (edit().gain, 0.0f);
    EXPECT_EQ (edit().fadeIn, sampleAt (250) - second);
    session->undo();
    EXPECT_EQ (edit(), before);
}

TEST_F (WaveformMouseTest, FadesMeetAndTrimsKeepTenMilliseconds)
{
    // x 790 lies beyond the fade-out, so the fade-in stops at 8 s, which is 7 s after the trim at
    // 1 s.
    dragFromTo ({ 163.6f, 35 }, { 790, 35 });
    EXPECT_EQ (edit().fadeIn, 7 * second); // up to where the fade-out begins
    session->undo();
    // The trim end is pulled far past the trim start and stops 480 samples after it, 10 ms at 48
    // kHz. The undo before each drag puts the handles back where the next one presses.
    dragFromTo ({ 715.2f, 180 }, { 10, 180 });
    EXPECT_EQ (edit().trimOut, edit().trimIn + 480);
    session->undo();
    dragFromTo ({ 84.8f, 180 }, { 790, 180 });
    EXPECT_EQ (edit().trimIn, edit().trimOut - 480);
}

TEST_F (WaveformMouseTest, ShiftMakesGainAndPitchDragsFine)
{
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    // 100 px down gives -3 dB, so 0.03 dB for a pixel against 0.2 without Shift. Pitch slows down
    // tenfold: 30 px up is 0.3 with Shift, while 20 px without it adds 2.0.
    dragFromTo ({ 400, 35 }, { 400, 135 }, shift);
    EXPECT_NEAR (edit().gain, -3.0f, 1e-4f);
    dragFromTo ({ 428, 35 }, { 428, 5 }, shift);
    EXPECT_FLOAT_EQ (session->tape()->tracks[0].firstClip.clipPitch, 0.3f);
    dragFromTo ({ 428, 35 }, { 428, 15 });
    EXPECT_FLOAT_EQ (session->tape()->tracks[0].firstClip.clipPitch, 2.3f); // from where the drag began
    // The clip volume stops at -60 dB however far it goes.
    const auto gain = view->handlePosition (ui::WaveformView::Target::gainHandle);
    // 900 px at 0.2 dB each would take 180 dB off, so the drag goes well past the limit.
    dragFromTo (gain, gain + juce::Point<float> (0, 900));
    EXPECT_FLOAT_EQ (edit().gain, -60.0f);
}

TEST_F (WaveformMouseTest, AClickMovesThePlayheadAndADragHighlights)
{
    highlight (4 * second, 6 * second);
    window->press ({ 250, 120 });
    window->drag ({ 252, 120 }); // under 3 px: still a click
    window->release ({ 252, 120 });
    EXPECT_EQ (session->highlightInClip(), (TimeRange { 0, 0 }));
    // The playhead goes to where the button was pressed, not to the release 2 px further on.
    EXPECT_EQ (session->playheadPosition(), sampleAt (250));

    // Dragged from right to left: the smaller sample still becomes the start.
    dragFromTo ({ 300, 120 }, { 200, 120 });
    EXPECT_EQ (session->highlightStart(), sampleAt (200));
    EXPECT_EQ (session->highlightEnd(), sampleAt (300));
    EXPECT_EQ (session->playheadPosition(), sampleAt (200)); // stopped: to the highlight's start

    // The highlight's edges move alone.
    const auto start = view->handlePosition (ui::WaveformView::Target::selectionStartEdge);
    // Grabbed 40 px below the handle position, which shows that the edge can be taken along its
    // line and not just at one point.
    dragFromTo (start + juce::Point<float> (0, 40), { 150, start.y + 40 });
    EXPECT_EQ (session->highlightStart(), sampleAt (150));
    EXPECT_EQ (session->highlightEnd(), sampleAt (300));
}

TEST_F (WaveformMouseTest, TheWheelZoomsAroundThePointerAndPans)
{
    const double fit = view->timelineZoom().samplesPerPixel;
    const double under = view->xToTimeline (300);
    // Half a unit up multiplies the samples per pixel by 0.8, while the sample under the pointer
    // stays in place.
    window->wheel ({ 300, 120 }, 0.0f, 0.5f);
    EXPECT_DOUBLE_EQ (view->timelineZoom().samplesPerPixel, fit * 0.8);
    EXPECT_NEAR (view->xToTimeline (300), under, 1e-6);
    EXPECT_FALSE (view->timelineZoom().fitWhole);
    const double offset = view->timelineZoom().offset;
    window->wheel ({ 300, 120 }, -0.1f, 0.0f);
    // A sideways step of 0.1 pans by 0.1 * 0.4 of the width, 31.52 of the 788 px, turned into
    // samples at the new zoom.
    EXPECT_NEAR (view->timelineZoom().offset, offset + 0.1 * 788.0 * fit * 0.8 * 0.4, 0.01);
    // Turning back by the same amount undoes the 0.8 and counts as fitted again, although the view
    // was panned in between.
    window->wheel ({ 300, 120 }, 0.0f, -0.5f);
    EXPECT_DOUBLE_EQ (view->timelineZoom().samplesPerPixel, fit);
    EXPECT_TRUE (view->timelineZoom().fitWhole);
}

TEST_F (WaveformMouseTest, DividersAndTemporaryVolumeDragWithoutUndoSteps)
{
    session->addDivider (7 * second);
    highlight (4 * second, 6 * second);
    // The divider stands at 6 + 7 * 78.8 = 557.6 and is pressed 2.4 px beside it. It lands right
    // under the pointer, without keeping that distance.
    dragFromTo ({ 560, 40 }, { 600, 40 });
    ASSERT_EQ (session->albumDividers().size(), 1u);
    EXPECT_EQ (session->albumDividers()[0], sampleAt (600));
    // 20 px up gives 3 dB here, 0.15 dB for a pixel, a finer scale than the clip volume's 0.2.
    dragFromTo ({ 400, 205 }, { 400, 185 });
    EXPECT_NEAR (session->selectionVolume().db, 3.0f, 1e-4f);
    // With no fade yet, its handle is at the highlight's start: 6 + 4 * 78.8 = 321.2.
    dragFromTo ({ 321.2f, 49 }, { 350, 49 });
    EXPECT_EQ (session->selectionVolume().fadeIn, sampleAt (350) - 4 * second);
}

// On the Advanced deck: a press on a clip that is not selected selects it first; the scissors
// split a clip where it is clicked.
using WaveformLaneMouse = EditorTest;

TEST_F (WaveformLaneMouse, PressingSelectsTheClipAndScissorsSplit)
{
    if (! MouseWindow::available())
        GTEST_SKIP() << "no display";
    auto& s = *session;
    s.setMode (Session::advancedDeck);
    TapeState t = *s.tape();
    while (t.tracks.size() < 2)
        t.addTrack();
    t.tracks[1].firstClip = makeClip (toneTake (10 * second));
    s.commit (t, false);
    // Track 0 is selected first, so that the click on track 1 has a change to show.
    s.selectTrack (0);
    ui::TimelineZoom shared;
    shared.zoomToFit (s, 800.0f);
    ui::WaveformView lane (s, 1, shared, 0);
    lane.refresh();
    {
        MouseWindow window (lane, 800, 100);
        window.click ({ 100, 60 });
        EXPECT_EQ (s.selectedTrack(), 1);
        window.pause (1000);
        s.setScissors (true);
        window.click ({ 400, 60 }); // the clip ends at x 266
        EXPECT_EQ (s.tape()->tracks[1].clipCount(), 1);
        window.pause (1000);
        const auto at = std::llround (lane.xToTimeline (200));
        window.click ({ 200, 60 });
        ASSERT_EQ (s.tape()->tracks[1].clipCount(), 2) << s.statusText();
        EXPECT_NEAR ((double) s.tape()->tracks[1].clipRange (1, s.tape()->rate).first, (double) at, 2.0);
        s.setScissors (false);
    }
}

TEST_F (WaveformLaneMouse, TheTitleDragReportsToTheLanesOrMovesTheClip)
{
    if (! MouseWindow::available())
        GTEST_SKIP() << "no display";
    auto& s = *session;
    s.setMode (Session::advancedDeck);
    TapeState t = *s.tape();
    t.tracks[1].firstClip = makeClip (toneTake (4 * second), 20 * second);
    s.commit (t, false);
    ui::TimelineZoom shared;
    shared.zoomToFit (s, 800.0f);
    ui::WaveformView lane (s, 1, shared, 0);
    lane.refresh();
    MouseWindow window (lane, 800, 100);
    const auto title = lane.titleArea().getCentre();
    ASSERT_EQ (lane.hitTestTarget (title), ui::WaveformView::Target::clipTitle);

    // No onClipDrag is set yet, so the view moves the clip itself. The offset grows by 50 px and
    // not by 10 + 50, because each move counts from the press.
    window.press (title);
    window.drag (title + juce::Point<float> (10, 0));
    window.drag (title + juce::Point<float> (50, 0));
    window.release (title + juce::Point<float> (50, 0));
    EXPECT_EQ (s.selectedTrack(), 1);
    EXPECT_EQ (s.tape()->tracks[1].firstClip.offset, 20 * second + std::llround (50 * shared.samplesPerPixel));
    s.undo();
    EXPECT_EQ (s.tape()->tracks[1].firstClip.offset, 20 * second);

    std::vector<std::pair<juce::int64, bool>> reports;
    // Once this is set, the view reports the start the clip would get and leaves the tape alone.
    // One move and one release make two reports, the second with released true.
    lane.onClipDrag = [&] (int track, juce::int64 start, juce::Point<int>, bool released)
    {
        EXPECT_EQ (track, 1);
        reports.emplace_back (start, released);
    };
    // The press lands on the same point as the last one; without the pause the two could count as
    // a double-click.
    window.pause (1000);
    window.press (title);
    window.drag (title + juce::Point<float> (-30, 0));
    window.release (title + juce::Point<float> (-30, 0));
    ASSERT_EQ (reports.size(), 2u);
    EXPECT_EQ (reports[1], std::make_pair (20 * second - std::llround (30 * shared.samplesPerPixel), true));
    EXPECT_EQ (s.tape()->tracks[1].firstClip.offset, 20 * second); // the lanes move it
}

TEST_F (WaveformMouseTest, ARightClickOnTheClipVolumeOpensThePanelNotAMenu)
{
    const auto box = []() -> juce::CallOutBox*
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* b = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
                return b;
        return nullptr;
    };
    window->click ({ 400, 35 }, juce::ModifierKeys::rightButtonModifier);
    pump();
    auto* open = box();
    ASSERT_NE (open, nullptr);
    // The call returns true when a menu was open, so false shows that none came up beside the
    // panel.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_NE (dynamic_cast<ui::WaveformSettings*> (open->getChildComponent (0)), nullptr);
    open->dismiss();
    // The dismissal finishes in the message loop, after which the pointer open may no longer be
    // valid. That is why the box is looked up again.
    pump();
    EXPECT_EQ (box(), nullptr);
    window->pause (1000);
    window->click ({ 250, 120 }, juce::ModifierKeys::rightButtonModifier);
    pump();
    EXPECT_EQ (box(), nullptr);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()); // a menu was open
    pump();
}

TEST_F (WaveformLaneMouse, TheWheelGoesToTheLanes)
{
    if (! MouseWindow::available())
        GTEST_SKIP() << "no display";
    // Plays the part of the component that holds the lanes and records the wheel moves its child
    // passes up.
    struct Lanes : juce::Component
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& w) override
        {
            deltas.push_back (w.deltaY);
        }
        std::vector<float> deltas;
    } lanes;
    session->setMode (Session::advancedDeck);
    ui::TimelineZoom shared;
    shared.zoomToFit (*session, 800.0f);
    const auto before = shared;
    ui::WaveformView lane (*session, 0, shared, 0);
    lanes.addAndMakeVisible (lane);
    lane.setBounds (0, 0, 800, 100);
    lane.refresh();
    MouseWindow window (lanes, 800, 100);
    window.wheel ({ 100, 50 }, 0.0f, 0.5f);
    ASSERT_EQ (lanes.deltas.size(), 1u);
    EXPECT_FLOAT_EQ (lanes.deltas[0], 0.5f);
    EXPECT_EQ (shared, before);
}
