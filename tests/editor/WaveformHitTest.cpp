// Which target a point is over, on a whole-take view of the fixture take (wave area 6, 28, 788 x
// 191; 609.14 samples per pixel). With the highlight at 4 s .. 6 s and dividers at 2 s and 7 s:
// trim start x 84.8, fade-in end 163.6, highlight 321.2 .. 478.8, middle 400 (clip volume), pitch
// 428, divider x 163.6 and 557.6, fade-out start 636.4, trim end 715.2.

#include "EditorFixture.h"

using namespace spoolbox;
using namespace spoolbox::testing;
using T = ui::WaveformView::Target;

namespace
{
class WaveformHitTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        session->addDivider (2 * second);
        session->addDivider (7 * second);
        highlight (4 * second, 6 * second);
        view = makeView();
    }
    std::unique_ptr<ui::WaveformView> view;
};

struct Point
{
    float x, y;
    T target;
};
} // namespace

TEST_F (WaveformHitTest, EveryTargetAndTheOrderWhereBoxesOverlap)
{
    ASSERT_EQ (session->albumDividers().size(), 2u);
    const Point table[] = {
        { 2, 2, T::none },     // the bezel
        { 100, 225, T::none }, // the scroll bar strip below the wave area
        { 100, 15, T::ruler },
        { 250, 100, T::waveform },
        { 156, 35, T::fadeInHandle }, // left of the divider's zone
        { 163, 35, T::albumDivider }, // the divider's flag covers the fade-in handle
        { 163, 51, T::waveform },     // 23 px below the wave top: no divider
        { 636, 35, T::fadeOutHandle },
        { 400, 35, T::gainHandle },
        { 428, 35, T::pitchHandle },
        { 86, 180, T::trimStartHandle },
        { 86, 120, T::waveform }, // above the lower 45 %
        { 715, 180, T::trimEndHandle },
        { 321, 49, T::selectionFadeInHandle },
        { 321, 54, T::selectionFadeInHandle }, // its box wins over the edge band
        { 321, 60, T::selectionStartEdge },
        { 478, 120, T::selectionEndEdge },
        { 478, 49, T::selectionFadeOutHandle },
        { 321, 200, T::waveform }, // the edges leave the bottom 24 px alone
        { 400, 205, T::selectionVolumeHandle },
        { 552.6f, 40, T::waveform },     // 5 px left of the divider line
        { 582.6f, 40, T::albumDivider }, // 25 px right of it
        { 560, 51, T::waveform },        // 23 px below the wave top
    };
    for (const auto& p : table)
        EXPECT_EQ (view->hitTestTarget ({ p.x, p.y }), p.target) << p.x << ", " << p.y;
}

TEST_F (WaveformHitTest, AnEmptyHighlightOffersNoneOfItsTargets)
{
    highlight (0, 0);
    EXPECT_EQ (view->hitTestTarget ({ 321, 49 }), T::waveform);
    EXPECT_EQ (view->hitTestTarget ({ 321, 100 }), T::waveform);
    EXPECT_EQ (view->hitTestTarget ({ 400, 205 }), T::waveform);
}

TEST_F (WaveformHitTest, WhileRecordingOrWithoutATakeEverythingIsTheWaveform)
{
    session->setTransport (TransportState::recording);
    for (const auto& p : { juce::Point<float> { 156, 35 }, { 400, 35 }, { 86, 180 }, { 400, 205 } })
        EXPECT_EQ (view->hitTestTarget (p), T::waveform);
    EXPECT_EQ (view->hitTestTarget ({ 100, 15 }), T::ruler);
    session->setTransport (TransportState::stopped);
    EXPECT_EQ (view->hitTestTarget ({ 400, 35 }), T::gainHandle);

    session->replaceTape (TapeState {}, "", Session::simpleDeck);
    EXPECT_EQ (view->hitTestTarget ({ 100, 15 }), T::ruler);
    EXPECT_EQ (view->hitTestTarget ({ 400, 35 }), T::waveform);
    EXPECT_EQ (view->hitTestTarget ({ 2, 2 }), T::none);
}

TEST_F (WaveformHitTest, HoverTextsAndCursorsFollowThePointer)
{
    if (! MouseWindow::available())
        GTEST_SKIP() << "no display";
    MouseWindow window (*view, 800, 240);
    struct Case
    {
        juce::Point<float> p;
        juce::String text;
        juce::MouseCursor::StandardCursorType cursor;
    };
    const Case cases[] = {
        { { 156, 35 }, "Fade in 1.00 s  (S-Curve)", juce::MouseCursor::LeftRightResizeCursor },
        { { 400, 35 }, "Clip volume 0.0 dB. Double-click for an exact value.", juce::MouseCursor::UpDownResizeCursor },
        { { 86, 180 }, "Starts at 00:01.0", juce::MouseCursor::LeftRightResizeCursor },
        { { 715, 180 }, "Ends at 00:09.0", juce::MouseCursor::LeftRightResizeCursor },
        { { 428, 35 },
          "Clip pitch: 0.00 semitones. Drag up/down; Shift for fine; double-click for pitch, tempo and duration.",
          juce::MouseCursor::UpDownResizeCursor },
        { { 321, 60 }, "Drag the left edge to resize the highlighted range", juce::MouseCursor::LeftRightResizeCursor },
        { { 400, 205 },
          "Temporary selection 0.0 dB. Drag up/down; double-click for an exact value.",
          juce::MouseCursor::UpDownResizeCursor },
        { { 582, 40 },
          "Track 3 starts at 00:07.0  (drag; right-click to remove)",
          juce::MouseCursor::LeftRightResizeCursor },
        { { 400, 120 }, "", juce::MouseCursor::DraggingHandCursor }, // inside the highlight
        { { 250, 120 }, "", juce::MouseCursor::IBeamCursor },
        { { 100, 15 }, "", juce::MouseCursor::PointingHandCursor },
    };
    for (const auto& c : cases)
    {
        window.move (c.p);
        EXPECT_EQ (view->hoverText(), c.text) << c.p.toString();
        EXPECT_TRUE (view->getMouseCursor() == juce::MouseCursor (c.cursor)) << c.p.toString();
    }
    session->setSongName (2, SongInfo { "Blue", "Ann", {}, {}, 0, {}, {} });
    window.move ({ 583, 40 });
    EXPECT_EQ (view->hoverText(), "Track 3, Ann - Blue, starts at 00:07.0  (drag; right-click to remove)");
}

// A lane view whose track holds no clip, for any clip index it was made with: its empty state.
TEST_F (WaveformHitTest, ALaneOfAnEmptyTrackShowsItsEmptyState)
{
    session->setMode (Session::advancedDeck);
    ASSERT_GE (session->tape()->tracks.size(), 2u);
    ASSERT_EQ (session->tape()->tracks[1].clipCount(), 0);
    ui::TimelineZoom shared;
    shared.zoomToFit (*session, 800.0f);
    for (const int clip : { 0, 3 })
    {
        ui::WaveformView lane (*session, 1, shared, clip);
        lane.setSize (800, 100);
        lane.refresh();
        EXPECT_EQ (lane.hitTestTarget ({ 100, 50 }), T::waveform);
        EXPECT_TRUE (lane.clipArea().isEmpty());
        EXPECT_EQ (lane.handleValues (T::fadeInHandle).value, 0.0);
        const auto image = render (lane);
        EXPECT_EQ (image.getWidth(), 800);
    }
}
