// Whole-take and lane views of the demo take drawn into pictures and compared with reviewed
// references (tests/editor/reference) within a tolerance. Set SPOOLBOX_WRITE_REFERENCES=1 to write
// new references, then look at them before keeping them.

#include "EditorFixture.h"
#include "app/DemoTake.h"
#include "look/Skin.h"

#include <cstdlib>

using namespace spoolbox;
using namespace spoolbox::testing;
using T = ui::WaveformView::Target;

namespace
{
// The current skin is global state, so a test that changes it must put it back. The destructor
// does so even when an ASSERT returns early. Declared first in a test, the guard is destroyed
// last, after the views.
struct SkinGuard
{
    ~SkinGuard() { ui::setCurrentSkin (0); }
};

juce::Image drawAt (juce::Component& c, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) c.getWidth() * scale),
                       juce::roundToInt ((float) c.getHeight() * scale), true);
    juce::Graphics g (image);
    // The component keeps drawing in its own coordinates and the transform enlarges the result:
    // 900 x 260 at scale 2 fills an image of 1800 x 520. Drawing into an image needs no window, so
    // this also works without a display.
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, true);
    return image;
}

void compareWithReference (const juce::Image& image, const juce::String& name)
{
    expectLikeReference ("editor", name, image);
}

class WaveformPicturesTest : public SessionTest
{
protected:
    static constexpr juce::int64 second = 48000;

    // The demo take with edits of every kind: trims, fades, clip volume, a boosted and a cut
    // stretch, a reversed stretch, two named songs and a highlight with a temporary volume.
    void editedDemo()
    {
        auto& s = open();
        holdTake (s, makeDemoTake());
        EditState e = s.currentEdit();
        e.trimIn = 3 * second;
        e.trimOut = 70 * second;
        e.fadeIn = 4 * second;
        e.fadeOut = 6 * second;
        e.gain = -2.0f;
        // The three changed stretches, 14 to 22 s, 30 to 36 s and 42 to 48 s, lie apart from each
        // other and from the fades, which cover 3 to 7 s and 64 to 70 s. The highlight at 56 to 62
        // s fits in between, so each kind of edit can be told apart in the picture.
        e.addVolumeChange (14 * second, 22 * second, 4.0f);
        e.addVolumeChange (30 * second, 36 * second, -9.0f);
        e.reverse (42 * second, 48 * second);
        // ASSERT_TRUE needs a function that returns void, and it ends this helper alone, not the
        // test that called it.
        ASSERT_TRUE (s.applyEdit (e));
        s.addDivider (25 * second);
        s.addDivider (52 * second);
        s.setSongName (1, SongInfo { "Second Light", "The Reels", {}, {}, 0, {}, {} });
        s.setSongName (2, SongInfo { "Coda", {}, {}, {}, 0, {}, {} });
        TimeRange h { 56 * second, 62 * second };
        s.setSelection (h);
        // Reads the volume of the selection just set, changes three fields and hands it back, so
        // its other fields keep their values.
        auto v = s.selectionVolume();
        v.db = -6.0f;
        v.fadeIn = second;
        v.fadeOut = second / 2;
        s.setSelectionVolume (v);
        s.setPlayhead (10 * second);
    }
};
} // namespace

TEST_F (WaveformPicturesTest, TheEditedDemoTakeAtBothScalesAndInTwoSkins)
{
    SkinGuard guard;
    editedDemo();
    ui::WaveformView view (*session);
    view.setSize (900, 260);
    view.refresh();
    ui::setCurrentSkin (0);
    const auto plain = drawAt (view, 1.0f);
    compareWithReference (plain, "WaveformEdited");
    compareWithReference (drawAt (view, 2.0f), "WaveformEdited2x");
    ui::setCurrentSkin (3);
    const auto other = drawAt (view, 1.0f);
    compareWithReference (other, "WaveformEditedSkin3");
    // More than 4680 of the 234000 pixels, 2 percent, have to differ. This catches a skin change
    // that has no visible effect.
    EXPECT_GT (differingPixels (plain, other, 8), 900 * 260 / 50);
    ui::setCurrentSkin (0);
    // Going back to skin 0 must give the first picture again, so nothing drawn or kept for skin 3
    // may linger in the view.
    EXPECT_TRUE (sameImage (plain, drawAt (view, 1.0f)));
}

TEST_F (WaveformPicturesTest, AHotHandleWithItsHoverBox)
{
    if (! MouseWindow::available())
        GTEST_SKIP() << "no display";
    SkinGuard guard;
    ui::setCurrentSkin (0);
    editedDemo();
    ui::WaveformView view (*session);
    view.setSize (900, 260);
    view.refresh();
    MouseWindow window (view, 900, 260);
    const auto gain = view.handlePosition (T::gainHandle);
    window.move (gain);
    // The picture below includes this box, so a wrong text stops the test before the comparison.
    // The -2.0 dB comes from editedDemo.
    ASSERT_EQ (view.hoverText(), "Clip volume -2.0 dB. Double-click for an exact value.");
    compareWithReference (drawAt (view, 1.0f), "WaveformHotGain");
    window.move ({ 890, 120 }); // the box stays inside the wave area at the edge
    window.move (view.handlePosition (T::trimEndHandle));
    compareWithReference (drawAt (view, 1.0f), "WaveformHotTrimEnd");
}

TEST_F (WaveformPicturesTest, ZoomedInOverRangeWithMillisecondLabels)
{
    SkinGuard guard;
    ui::setCurrentSkin (0);
    auto& s = open();
    holdTake (s, makeDemoTake());
    EditState e = s.currentEdit();
    e.gain = 12.0f; // the loud parts go over full scale
    ASSERT_TRUE (s.applyEdit (e));
    ui::WaveformView view (s);
    view.setSize (900, 260);
    view.refresh();
    view.zoomBy (0.0006, 450.0); // about 0.3 s across
    compareWithReference (drawAt (view, 1.0f), "WaveformZoomedOverRange");
    // Zooms on from the picture above, not from the fit, so this view depends on the zoom before
    // it.
    view.zoomBy (0.01, 450.0); // under one sample per column
    compareWithReference (drawAt (view, 1.0f), "WaveformSamples");
}

TEST_F (WaveformPicturesTest, EmptyAndRecordingStates)
{
    SkinGuard guard;
    ui::setCurrentSkin (0);
    open();
    ui::WaveformView view (*session);
    view.setSize (900, 260);
    view.refresh();
    compareWithReference (drawAt (view, 1.0f), "WaveformEmpty");
    session->setTransport (TransportState::recording);
    view.refresh();
    compareWithReference (drawAt (view, 1.0f), "WaveformListening");
    // There is no refresh between this and the drawing, so the painting itself has to pick the
    // flag up.
    SessionTestAccess::recordingWaitedForSound (*session) = true; // AUTO REC: it starts with the sound
    compareWithReference (drawAt (view, 1.0f), "WaveformWaitingForSound");
    session->setTransport (TransportState::stopped);
}

TEST_F (WaveformPicturesTest, LaneViewsOfTwoTracks)
{
    SkinGuard guard;
    ui::setCurrentSkin (0);
    editedDemo();
    session->setMode (Session::advancedDeck);
    TapeState t = *session->tape();
    while (t.tracks.size() < 3)
        t.addTrack();
    // The offset and the trim give the second lane a clip unlike the first. The third track is
    // given none, for the empty lane.
    t.tracks[1].firstClip = makeClip (makeDemoTake(), 20 * second, "Second take");
    t.tracks[1].firstClip.edit.trimOut = 30 * second;
    session->commit (t, false);
    session->selectClip (0, 0, false);
    ui::TimelineZoom shared;
    // Fitted after the commit, so that the zoom is worked out from the tape with the second take
    // on it.
    shared.zoomToFit (*session, 900.0f);
    juce::Component lanes;
    lanes.setSize (900, 300);
    ui::WaveformView first (*session, 0, shared, 0), secondLane (*session, 1, shared, 0),
        empty (*session, 2, shared, 0);
    for (auto* v : { &first, &secondLane, &empty })
    {
        lanes.addAndMakeVisible (*v);
        v->refresh();
    }
    first.setBounds (0, 0, 900, 110);
    secondLane.setBounds (0, 110, 900, 110);
    empty.setBounds (0, 220, 900, 80);
    compareWithReference (drawAt (lanes, 1.0f), "WaveformLanes");
}

// The step decides the decimals: three in the cases below 0.1 s, one from 0.1 to 0.5 s, none from
// 1 s. Times a hair off a tick, as sums of floating-point steps give, must round to it and carry
// over: 59.9999999999 becomes 01:00, not 00:59 or 00:60.
TEST (WaveformRuler, LabelsByStep)
{
    struct Case
    {
        double t, step;
        const char* label;
    };
    for (const auto c : { Case { 2.0, 0.005, "00:02.000" }, Case { 1999 * 0.001, 0.001, "00:01.999" },
                          Case { 3 * 0.1, 0.05, "00:00.300" }, Case { 2.9999999999, 0.02, "00:03.000" },
                          Case { 2.0000000001, 0.2, "00:02.0" }, Case { 1.9999999999, 0.5, "00:02.0" },
                          Case { 0.7000000001, 0.1, "00:00.7" }, Case { 59.9999999999, 1.0, "01:00" },
                          Case { 3600.0, 600.0, "1:00:00" } })
        EXPECT_EQ (ui::WaveformView::rulerLabel (c.t, c.step), c.label) << c.t << " " << c.step;
}
