// The channel strips: curves and read-outs, layout, the gesture rule, the refresh and the DRAG
// THE MIX grip, in a window driven through its peer.

#include "deck/ChannelStrip.h"

#include "common/MessagePump.h"
#include "deck/KnobCurves.h"
#include "deck/StripTexts.h"
#include "look/ControlTesting.h"
#include "session/SessionFixture.h"

using namespace spoolbox;
using namespace spoolbox::testing;
using ui::ChannelStrip;

namespace
{
// The fixture keeps one strip at a time in a window that sends it mouse events, on top of the
// session that SessionTest provides. A test fills the tape, calls show() and then works the
// controls through the window; it reads results from the session, and calls refresh() itself when
// the strip should follow the model. The calls that would leave the strip, a file drag or the
// effects panel, are replaced by recorders, and gesture time is a plain number, so nothing depends
// on how fast the test runs.
class ChannelStripTest : public SessionTest
{
protected:
    // The base class comes first because the strip is later built on its session. GTEST_SKIP
    // returns from SetUp, so without a display open() is not reached and the test body does not
    // run. TearDown still runs then, with both pointers null.
    void SetUp() override
    {
        SessionTest::SetUp();
        if (! MouseWindow::available())
            GTEST_SKIP() << "needs a display: run under scripts/with-test-services";
        open();
    }

    // Takes things down in the reverse order of their making: the window was given a reference to
    // the strip, and the strip one to the session. Resetting a null pointer does nothing, so this
    // also holds for a skipped test.
    void TearDown() override
    {
        window.reset();
        strip.reset();
        SessionTest::TearDown();
    }

    // An Advanced tape of three tracks: the first holds two clips end to end, the second one clip.
    void tapeWithClips()
    {
        // The first clip of track 0 covers frames 0 to 48000 and the second starts right at 48000,
        // so there is no room for the first to grow. The refused speed change relies on that.
        // Track 1 has one clip with nothing after it, and track 2 stays empty.
        TapeState t;
        for (int i = 0; i < 3; ++i)
            t.addTrack();
        t.tracks[0].firstClip = makeClip (makeTake (48000), 0, "First");
        t.tracks[0].addClip (makeClip (makeTake (48000), 48000, "Second"));
        t.tracks[1].firstClip = makeClip (makeTake (4800), 0, "Other");
        session->replaceTape (t, "Demo", Session::advancedDeck);
        // Emptied so that undoDepth() counts only the steps the test itself makes.
        SessionTestAccess::undoStack (*session).clear();
    }

    // Builds a new strip of the given kind and its window, and returns it already showing the
    // session. A second call in the same test destroys the earlier strip, so references and
    // pointers to its controls must not be used after that.
    ChannelStrip& show (ChannelStrip::Kind kind)
    {
        // The old window has to go before the assignment below destroys the strip it shows.
        window.reset();
        strip = std::make_unique<ChannelStrip> (*session, kind);
        // The gesture rule reads its time here, so two gestures are exactly as far apart as the
        // test makes them by adding to gestureMs.
        strip->gestures.clock = [this] { return gestureMs; };
        // Notes the file and returns true in place of a system drag, which would need a real drop
        // target.
        strip->mixDrag.startDrag = [this] (const juce::File& file)
        {
            drags.push_back (file);
            return true;
        };
        strip->openFxPanel = [this] (int track, juce::Component&) { fxPanelsFor.push_back (track); };
        window = std::make_unique<MouseWindow> (*strip, ChannelStrip::designWidth, ChannelStrip::designHeight);
        // Brings the knobs, the name and the read-outs to the session's values, so a test can
        // check them straight after show().
        strip->refresh (0.0);
        return *strip;
    }

    // getBounds() is relative to the parent. The result is a point in the window only for a direct
    // child of the strip, which itself fills the window from 0, 0.
    juce::Point<float> centreOf (const juce::Component& c) const { return c.getBounds().getCentre().toFloat(); }

    // Positive pixels drag upwards and raise the value, negative ones drag downwards and lower it.
    void turn (ui::TapeKnob& knob, float pixels) { window->dragUp (centreOf (knob), pixels); }

    // Looks the tape up anew at each call, so a check after an edit sees what that edit left. The
    // index is not checked and must name an existing track. Tests that need the old values copy
    // them first.
    const TrackMix& mixOf (int track) const { return session->tape()->tracks[(size_t) track].mix; }
    size_t undoDepth() const { return session->undoStack().size(); }

    std::unique_ptr<ChannelStrip> strip;
    std::unique_ptr<MouseWindow> window;
    // Milliseconds on the strip's gesture clock. It stands still until a test adds to it, and it
    // is separate from the time that window->pause() lets pass.
    double gestureMs = 5000.0;
    std::vector<juce::File> drags; // the drags to other programs the strip started
    std::vector<int> fxPanelsFor;  // the tracks PITCH + REVERB opened its panel for
};
} // namespace

TEST (ChannelStripTexts, ReadOuts)
{
    using namespace spoolbox::ui;
    // The rows sit on the edges of the rounding. -0.04 rounds to zero and must lose its sign,
    // 999.6 is still below 1000 and so stays in Hz although it prints as 1000, and a pan of -0.004
    // is less than half a percent, so it reads as the centre. Gain reduction comes in as a
    // positive amount and is shown with a minus.
    const std::pair<juce::String, const char*> texts[] = {
        { formatDb (0.0), "0 dB" },
        { formatDb (-0.04), "0 dB" },
        { formatDb (3.5), "+3.5 dB" },
        { formatDb (-12.0), "-12.0 dB" },
        { formatHz (1000.0), "1.00 kHz" },
        { formatHz (999.6), "1000 Hz" },
        { formatHz (200.0), "200 Hz" },
        { formatHz (12500.0), "12.5 kHz" },
        { formatMs (0.5), "0.5 ms" },
        { formatMs (9.94), "9.9 ms" },
        { formatMs (150.4), "150 ms" },
        { thresholdText (0.0), "OFF" },
        { thresholdText (-0.04), "OFF" },
        { thresholdText (-12.5), "-12.5 dB" },
        { ratioText (3.0), "3.0 : 1" },
        { panText (-0.004), "CENTRE" },
        { panText (-0.35), "L 35" },
        { panText (1.0), "R 100" },
        { speedText (1.0), "1.00x" },
        { tapeText (0.004), "OFF" },
        { tapeText (0.35), "35%" },
        { gainReductionText (0.0f), "GR 0" },
        { gainReductionText (0.05f), "GR 0" },
        { gainReductionText (3.21f), "-3.2 dB" },
    };
    for (const auto& [text, expected] : texts)
        EXPECT_EQ (text, expected);
}

TEST_F (ChannelStripTest, KnobCurvesAndDefaults)
{
    // This reference, and the two tables below that point into it, are good only until the master
    // strip is shown further down.
    auto& track = show (ChannelStrip::Kind::track);
    struct Case
    {
        const ui::TapeKnob& knob;
        double position, value;
    };
    // Linear knobs interpolate: MID at 0.75 gives -12 + 0.75 * 24 = 6. The frequency knob is
    // logarithmic, so its middle is the geometric mean of its ends, 200 * sqrt (8000 / 200) =
    // 1264.911, where a linear one would give 4100. The threshold runs downwards, from 0 at the
    // left end to -40 at the right.
    const Case cases[] = {
        { track.highKnob, 0.0, -12.0 },      { track.midKnob, 0.75, 6.0 },         { track.lowKnob, 1.0, 12.0 },
        { track.midFreqKnob, 0.0, 200.0 },   { track.midFreqKnob, 0.5, 1264.911 }, { track.midFreqKnob, 1.0, 8000.0 },
        { track.thresholdKnob, 1.0, -40.0 }, { track.ratioKnob, 1.0, 10.0 },       { track.attackKnob, 0.0, 0.5 },
        { track.releaseKnob, 1.0, 1500.0 },  { track.panKnob, 0.25, -0.5 },        { track.speedKnob, 0.5, 1.0 },
        { track.speedKnob, 2.0, 2.0 }, // positions are held to 0..1
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (c.knob.fromProportion (c.position), c.value, 0.001) << c.position;
        // The case at position 2.0 cannot make the round trip: its value is that of position 1.0,
        // and the way back leads there.
        if (c.position <= 1.0)
        {
            // 1264.911 is itself rounded, but that moves the position by far less than the
            // tolerance.
            EXPECT_NEAR (c.knob.toProportion (c.value), c.position, 1e-6) << c.value;
        }
    }
    // Below its minimum a log knob sits at 0; above its maximum it is not held.
    EXPECT_EQ (track.midFreqKnob.toProportion (100.0), 0.0);
    // 16000 Hz is twice the top of the range: ln (80) / ln (40) is about 1.19.
    EXPECT_GT (track.midFreqKnob.toProportion (16000.0), 1.0);
    // From 0.5 to 2 is a factor of 4, and 4 is 8 times the lower end: ln (8) / ln (4) = 1.5. The
    // bare inverse therefore does not stop at 1 either.
    EXPECT_DOUBLE_EQ (ui::logInverse (0.5, 2.0) (4.0), 1.5);

    // The defaults and their read-outs.
    const std::pair<const ui::TapeKnob*, const char*> readOuts[] = {
        { &track.thresholdKnob, "OFF" },    { &track.ratioKnob, "3.0 : 1" }, { &track.speedKnob, "1.00x" },
        { &track.midFreqKnob, "1.00 kHz" }, { &track.panKnob, "CENTRE" },    { &track.attackKnob, "10 ms" },
        { &track.releaseKnob, "150 ms" },
    };
    for (const auto& [knob, text] : readOuts)
        EXPECT_EQ (knob->textFor (knob->value), text);
    // Speed and pan rest in the middle of their travel, so their arcs grow from there to either
    // side; the ratio's arc starts at the left end.
    EXPECT_EQ (track.speedKnob.arcOrigin, 0.5);
    EXPECT_EQ (track.panKnob.arcOrigin, 0.5);
    EXPECT_EQ (track.ratioKnob.arcOrigin, 0.0);

    // Replaces the track strip, so nothing above may be touched from here on.
    auto& master = show (ChannelStrip::Kind::master);
    EXPECT_EQ (master.tapeKnob.textFor (master.tapeKnob.value), "OFF");
    EXPECT_NEAR (master.tapeKnob.fromProportion (0.35), 0.35, 1e-12);
}

TEST_F (ChannelStripTest, ControlsSitWhereTheLayoutSays)
{
    auto& track = show (ChannelStrip::Kind::track);
    EXPECT_EQ (track.getBounds(), juce::Rectangle<int> (0, 0, 180, 766));
    // Places are in the strip's own coordinates. The two knob columns mirror each other in the 180
    // pixels: the left one begins at 19, and the right one ends at 109 + 52 = 161, also 19 from
    // its edge.
    const std::pair<juce::Component*, juce::Rectangle<int>> trackPlaces[] = {
        { &track.highKnob, { 19, 58, 52, 52 } },       { &track.midKnob, { 109, 58, 52, 52 } },
        { &track.midFreqKnob, { 19, 138, 52, 52 } },   { &track.lowKnob, { 109, 138, 52, 52 } },
        { &track.lowCutSwitch, { 30, 206, 120, 20 } }, { &track.thresholdKnob, { 19, 258, 52, 52 } },
        { &track.ratioKnob, { 109, 258, 52, 52 } },    { &track.attackKnob, { 19, 338, 52, 52 } },
        { &track.releaseKnob, { 109, 338, 52, 52 } },  { &track.panKnob, { 19, 450, 52, 52 } },
        { &track.speedKnob, { 109, 450, 52, 52 } },    { &track.levelFader, { 34, 516, 80, 186 } },
        { &track.meter, { 124, 530, 10, 158 } },       { &track.fxKey, { 18, 706, 144, 22 } },
        { &track.muteKey, { 34, 736, 52, 24 } },       { &track.soloKey, { 94, 736, 52, 24 } },
    };
    // The parent is checked along with the bounds, because a component keeps its bounds even when
    // it was not added to the strip.
    for (const auto& [control, bounds] : trackPlaces)
    {
        EXPECT_EQ (control->getBounds(), bounds) << control->getName();
        EXPECT_EQ (control->getParentComponent(), &track);
    }
    // Both kinds of strip have the same members; a control that the kind does not use is simply
    // left without a parent.
    EXPECT_EQ (track.tapeKnob.getParentComponent(), nullptr);
    EXPECT_EQ (track.meterRight.getParentComponent(), nullptr);
    // One caption for each of the ten knobs placed above. This must be an ASSERT, since the next
    // line reads the tenth entry.
    ASSERT_EQ (track.knobCaptions.size(), 10u);
    EXPECT_EQ (track.knobCaptions[9].second, "SPEED");

    auto& master = show (ChannelStrip::Kind::master);
    // The single TAPE knob is centred, 64 + 26 = 90, where the track strip has two knobs. The two
    // meters stand side by side with 3 pixels between them: 122 + 9 = 131, and the right one
    // starts at 134.
    const std::pair<juce::Component*, juce::Rectangle<int>> masterPlaces[] = {
        { &master.tapeKnob, { 64, 450, 52, 52 } },
        { &master.levelFader, { 34, 520, 80, 210 } },
        { &master.meter, { 122, 534, 9, 182 } },
        { &master.meterRight, { 134, 534, 9, 182 } },
    };
    for (const auto& [control, bounds] : masterPlaces)
        EXPECT_EQ (control->getBounds(), bounds);
    // The casts give the braced list one element type, without which the loop would not compile.
    for (juce::Component* unused :
         { (juce::Component*) &master.panKnob, (juce::Component*) &master.speedKnob, (juce::Component*) &master.muteKey,
           (juce::Component*) &master.soloKey, (juce::Component*) &master.fxKey })
        EXPECT_EQ (unused->getParentComponent(), nullptr);
    // The eight knobs both kinds share, and TAPE in place of PAN and SPEED.
    ASSERT_EQ (master.knobCaptions.size(), 9u);
    EXPECT_EQ (master.knobCaptions[8].second, "TAPE");
    // From x 18 to 162 and y 736 to 760, so its centre is 90, 748, where the drag test presses.
    EXPECT_EQ (master.gripArea(), juce::Rectangle<int> (18, 736, 144, 24));
}

TEST_F (ChannelStripTest, QuickGesturesOnOneControlAreOneUndoStep)
{
    tapeWithClips();
    auto& s = show (ChannelStrip::Kind::track);

    turn (s.midKnob, 30.0f);
    // Copied as a number, since the next turn changes the mix it came from.
    const float first = mixOf (0).eq.mid;
    EXPECT_GT (first, 0.0f);
    // 650 ms is just inside the 700 ms in which a second gesture on the same control joins the
    // first.
    gestureMs += 650.0;
    turn (s.midKnob, 30.0f);
    EXPECT_GT (mixOf (0).eq.mid, first);
    EXPECT_EQ (undoDepth(), 1u) << "MID twice within 700 ms";
    // One undo must take back both turns, to the 0 from before the first and not to the value in
    // between.
    session->undo();
    EXPECT_EQ (mixOf (0).eq.mid, 0.0f);

    SessionTestAccess::undoStack (*session).clear();
    // A pause far beyond the limit, so the turn that follows cannot join the MID gestures from
    // above.
    gestureMs += 5000.0;
    turn (s.midKnob, 20.0f);
    gestureMs += 100.0;
    // HIGH follows after only 100 ms, yet makes its own step, and so does the return to MID. Only
    // the same control as last time continues a step, however quick the change.
    turn (s.highKnob, 20.0f);
    gestureMs += 100.0;
    turn (s.midKnob, 20.0f);
    EXPECT_EQ (undoDepth(), 3u) << "MID, HIGH, MID";

    // A wheel spin in quick notches.
    SessionTestAccess::undoStack (*session).clear();
    gestureMs += 5000.0;
    // Six notches 150 ms apart put the last one 750 ms after the first, longer than the 700 ms
    // limit. They still make one step, so the time has to count from the latest notch and not from
    // the start of the spin.
    for (int notch = 0; notch < 6; ++notch)
    {
        window->wheel (centreOf (s.ratioKnob), 0.0f, 1.0f);
        gestureMs += 150.0;
    }
    // The ratio starts at its default of 3.0.
    EXPECT_GT (mixOf (0).comp.ratio, 3.0f);
    EXPECT_EQ (undoDepth(), 1u) << "one spin";

    // Two clicks on M: one undo goes back to before the first.
    SessionTestAccess::undoStack (*session).clear();
    gestureMs += 5000.0;
    window->click (centreOf (s.muteKey));
    EXPECT_TRUE (mixOf (0).mute);
    // This pause is for the window, which would otherwise take the second click as part of a
    // double click. The gesture clock is moved on its own in the next line, by 300 ms, which is
    // short enough to join.
    window->pause (1000); // no double click
    gestureMs += 300.0;
    window->click (centreOf (s.muteKey));
    EXPECT_FALSE (mixOf (0).mute);
    window->pause (1000);
    gestureMs += 300.0;
    window->click (centreOf (s.muteKey));
    EXPECT_TRUE (mixOf (0).mute);
    // The second click put the mute back to where it began, but the step stays open: the third
    // click joins it too, and one undo ends at the unmuted state from before all three.
    EXPECT_EQ (undoDepth(), 1u);
    session->undo();
    EXPECT_FALSE (mixOf (0).mute);
}

TEST_F (ChannelStripTest, TheKnobBeingTurnedIsLeftAloneByTheRefresh)
{
    tapeWithClips();
    auto& s = show (ChannelStrip::Kind::track);
    const auto c = centreOf (s.highKnob);
    window->press (c);
    window->drag (c.translated (0.0f, -40.0f));
    const double held = s.highKnob.value;
    // A knob still at 0 would show nothing below, so the test stops here if the drag had no
    // effect.
    ASSERT_GT (held, 0.0);

    // The model changes under the held knob (an undo of another strip, say).
    TrackMix m = mixOf (0);
    // HIGH gets a value far from the held one, and LOW changes with it. That LOW moves proves the
    // refresh did run and passed over HIGH alone.
    m.eq.high = -9.0f;
    m.eq.low = 4.0f;
    session->setTrackMix (0, m);
    s.refresh (0.016);
    EXPECT_EQ (s.highKnob.value, held);
    EXPECT_EQ (s.lowKnob.value, 4.0) << "the other knobs follow";

    window->release (c.translated (0.0f, -40.0f));
    // Sets -9 once more, so whatever the release itself did to the mix, the model now differs from
    // where the knob was left and the refresh has to move it.
    session->setTrackMix (0, m);
    s.refresh (0.016);
    EXPECT_EQ (s.highKnob.value, (double) mixOf (0).eq.high);
}

TEST_F (ChannelStripTest, ARefusedSpeedTakesTheModelsValueAgain)
{
    tapeWithClips();
    auto& s = show (ChannelStrip::Kind::track);
    // Compares which tape the session holds, not its contents: a refused edit must not put another
    // one in its place.
    const auto before = session->tape();
    // Slowing track 0 stretches its first clip past frame 48000, where the second begins, so even
    // a small turn is refused.
    turn (s.speedKnob, -60.0f); // down: slower, so longer
    EXPECT_EQ (session->tape(), before);
    EXPECT_EQ (session->statusText(), "That duration would overlap another clip. Move it or shorten it first.");
    EXPECT_TRUE (session->undoStack().empty());
    // The refusal does not reach back into the knob, which stays where the mouse put it until the
    // next refresh reads 1.0 from the model.
    EXPECT_LT (s.speedKnob.value, 1.0);
    s.refresh (0.016);
    EXPECT_EQ (s.speedKnob.value, 1.0);

    // The second track holds one clip: it slows down.
    session->selectTrack (1);
    s.refresh (0.016);
    turn (s.speedKnob, -60.0f);
    EXPECT_LT (mixOf (1).speed, 1.0f);
    // Just the accepted change: the refused one left no empty undo step behind.
    EXPECT_EQ (undoDepth(), 1u);
}

TEST_F (ChannelStripTest, TheStripEditsTheSelectedTrackAndShowsDefaultsWithoutOne)
{
    tapeWithClips();
    auto& s = show (ChannelStrip::Kind::track);
    EXPECT_EQ (s.shownName, "Track 1");
    session->selectTrack (1);
    s.refresh (0.016);
    EXPECT_EQ (s.shownName, "Track 2");
    // Works the knob without the mouse. The value must still reach the model, and only on the
    // selected track.
    s.highKnob.setProportion (1.0);
    EXPECT_EQ (mixOf (1).eq.high, 12.0f);
    EXPECT_EQ (mixOf (0).eq.high, 0.0f);
    window->click (centreOf (s.fxKey));
    // The panel gets the index, counted from 0, while the name on the strip counts from 1.
    EXPECT_EQ (fxPanelsFor, std::vector<int> { 1 });

    // Written past selectTrack(), with only three tracks on the tape, to reach the state in which
    // the strip has nothing to edit.
    SessionTestAccess::selectedTrack (*session) = 7; // no such track
    s.refresh (0.016);
    EXPECT_EQ (s.shownName, "");
    EXPECT_EQ (s.highKnob.value, 0.0);
    EXPECT_EQ (s.midFreqKnob.value, 1000.0);
    EXPECT_EQ (s.releaseKnob.value, 150.0);
    // Without a track the knobs show defaults and may still be moved, but neither a knob nor a key
    // may change the tape.
    const auto before = session->tape();
    s.lowKnob.setProportion (1.0);
    window->click (centreOf (s.soloKey));
    EXPECT_EQ (session->tape(), before);

    // The master strip edits the master.
    auto& master = show (ChannelStrip::Kind::master);
    EXPECT_EQ (master.shownName, "MASTER");
    // Halfway along 0 to -40 is -20.
    master.thresholdKnob.setProportion (0.5);
    master.tapeKnob.setProportion (0.35);
    master.levelFader.setPosition (1.0);
    window->click (centreOf (master.lowCutSwitch));
    // Taken after the four edits, so it belongs to the tape that holds them all.
    const auto& m = session->tape()->master;
    EXPECT_EQ (m.comp.threshold, -20.0f);
    EXPECT_NEAR (m.tape, 0.35f, 1e-6f);
    EXPECT_EQ (m.volume, 12.0f);
    EXPECT_TRUE (m.eq.lowCut);
}

TEST_F (ChannelStripTest, TheRefreshRepaintsOnlyWhatChanged)
{
    tapeWithClips();
    auto& s = show (ChannelStrip::Kind::master);
    // One more refresh before the recorder goes on, so anything that settles late is not counted
    // as a repaint.
    s.refresh (0.016);
    auto& recorder = RepaintRecorder::attach (s);
    s.refresh (0.016);
    EXPECT_EQ (recorder.count(), 0) << "an idle tick";

    MasterMix m = session->tape()->master;
    m.eq.midHz = 2000.0f;
    session->setMasterMix (m);
    s.refresh (0.016);
    // A changed value repaints the knob and its read-out, with 2 pixels around the text, cut to
    // the strip. Both sides are bounding rectangles of all the areas, so a second control
    // repainted elsewhere would make the recorded one larger and fail the check.
    const auto expected = ChannelStrip::readoutArea (s.midFreqKnob)
                              .expanded (2)
                              .getUnion (s.midFreqKnob.getBounds())
                              .getIntersection (s.getLocalBounds());
    EXPECT_EQ (recorder.unionOfAreas(), expected);
    EXPECT_EQ (s.midFreqKnob.textFor (s.midFreqKnob.value), "2.00 kHz");

    // The gain-reduction band moves only by more than 0.1 dB.
    recorder.clear();
    // The difference counts against the reduction last shown, here 0. A step of 0.08 is below 0.1
    // and repaints nothing; the jump to 6 repaints the band and no more.
    SessionTestAccess::player (*session).masterGainReduction.store (0.08f);
    s.refresh (0.016);
    EXPECT_EQ (recorder.count(), 0);
    SessionTestAccess::player (*session).masterGainReduction.store (6.0f);
    s.refresh (0.016);
    EXPECT_EQ (recorder.unionOfAreas(), ChannelStrip::gainReductionBand (180));
    EXPECT_FLOAT_EQ (s.shownGainReduction, 6.0f);
    recorder.clear();
    // The same 6 dB again: the strip has kept it as shown, so this is an idle tick.
    s.refresh (0.016);
    EXPECT_EQ (recorder.count(), 0);
    // Comes last, because JUCE deletes the image a component held when another is set; the
    // recorder is not used after this.
    s.setCachedComponentImage (nullptr);
}

TEST_F (ChannelStripTest, DraggingTheMixFromTheGrip)
{
    auto& s = show (ChannelStrip::Kind::master);
    // The middle of the grip area.
    const juce::Point<float> grip (90.0f, 748.0f);

    // Without audio: the status says so and nothing starts.
    window->press (grip);
    // 10 pixels, past the 6 at which a press becomes a drag, so this is a true attempt and not a
    // click.
    window->drag (grip.translated (0.0f, -10.0f));
    window->release (grip.translated (0.0f, -10.0f));
    EXPECT_EQ (session->statusText(), "The tape is empty.");
    EXPECT_TRUE (session->statusIsWarning());

    tapeWithClips();
    // The strip learns from the refresh that there is audio now.
    s.refresh (0.016);
    EXPECT_TRUE (s.shownHasAudio);

    // Less than 6 pixels, or a press outside the grip, starts nothing.
    window->press (grip);
    window->drag (grip.translated (4.0f, 0.0f));
    window->release (grip.translated (4.0f, 0.0f));
    // Starts above the grip, whose top is at 736, and ends inside it. The place of the press
    // decides, even though the 40 pixels would be far enough.
    window->press ({ 90.0f, 700.0f });
    window->drag ({ 90.0f, 740.0f });
    window->release ({ 90.0f, 740.0f });
    EXPECT_EQ (session->state(), TransportState::stopped);

    // A drag renders the mix beside the message thread; held, the drag starts when it is ready.
    window->press (grip);
    window->drag (grip.translated (0.0f, -10.0f));
    EXPECT_EQ (session->state(), TransportState::busy);
    EXPECT_TRUE (drags.empty());
    // The button stays down during the render, which is why the drag can start by itself once the
    // file is there.
    runUntilIdle (*session);
    s.refresh (0.016);
    // -1 stands where a track index could go and asks for the file of the whole mix.
    const auto file = session->readyDragOut (-1);
    ASSERT_NE (file, juce::File());
    EXPECT_EQ (drags, std::vector<juce::File> { file });
    window->drag (grip.translated (0.0f, -30.0f)); // one drag per press
    window->release (grip.translated (0.0f, -30.0f));
    EXPECT_EQ (drags.size(), 1u);

    // Released before it is ready: the status says it is ready, and the next drag starts at once.
    drags.clear();
    // A changed master mix makes the file from before stale, so this drag has to render again
    // instead of starting at once.
    session->setMasterMix ({ -3.0f, {}, {}, 0.0f });
    window->press (grip);
    window->drag (grip.translated (0.0f, -10.0f));
    // Let go while the render is still running. When it ends, there is no held mouse to drag with,
    // so the file is only announced.
    window->release (grip.translated (0.0f, -10.0f));
    runUntilIdle (*session);
    s.refresh (0.016);
    EXPECT_TRUE (drags.empty());
    EXPECT_TRUE (session->statusText().startsWith ("Ready to drag: Demo (mix).wav")) << session->statusText();
    // Nothing changed since that render, so its file is taken as it is: the drag starts within the
    // mouse move and the session does not go busy.
    window->press (grip);
    window->drag (grip.translated (0.0f, -10.0f));
    EXPECT_EQ (drags.size(), 1u);
    EXPECT_EQ (session->state(), TransportState::stopped);
    window->release (grip.translated (0.0f, -10.0f));
}

TEST_F (ChannelStripTest, BothStripsMatchTheReviewedReference)
{
    tapeWithClips();
    TrackMix m = mixOf (0);
    // Most controls are moved off their defaults, so that arcs, read-outs and lit keys show in the
    // picture.
    m.eq = { -4.0f, 3.5f, 2500.0f, 6.0f, true };
    m.comp.threshold = -18.0f;
    m.pan = -0.35f;
    m.volume = -6.0f;
    m.solo = true;
    session->setTrackMix (0, m);
    MasterMix master;
    master.comp.threshold = -10.0f;
    master.tape = 0.35f;
    session->setMasterMix (master);
    auto& player = SessionTestAccess::player (*session);
    player.masterGainReduction.store (6.0f);
    SessionTestAccess::lastMeter (*session) = { 0.5f, 0.25f, 0.3f, 0.2f, 4800 };

    // 2 * 180 + 20 = 380 pixels wide: the track strip at 0 and the master at 200, with the
    // background colour in the gap.
    juce::Image both (juce::Image::ARGB, 2 * ChannelStrip::designWidth + 20, ChannelStrip::designHeight, true);
    juce::Graphics g (both);
    g.fillAll (juce::Colour (0xFF2A2A2C));
    int x = 0;
    for (const auto kind : { ChannelStrip::Kind::track, ChannelStrip::Kind::master })
    {
        // Each pass destroys the strip before it, so each is drawn into the shared picture before
        // the next one is made.
        auto& s = show (kind);
        s.refresh (0.02);
        // Set after the refresh, so that the refresh cannot replace the level before the picture
        // is taken.
        s.meter.setLevel (kind == ChannelStrip::Kind::track ? 0.7f : 0.5f, 0.0);
        g.drawImageAt (render (s), x, 0);
        x += ChannelStrip::designWidth + 20;
    }
    expectLikeReference ("deck", "ChannelStrips", both);
}

TEST_F (ChannelStripTest, ADragTheSystemRefusesIsAWarning)
{
    juce::Component offScreen; // no window: the system cannot start a drag from it
    const auto file = folder.getChildFile ("Mix.wav");
    // The file has to exist, so that a missing file cannot be the cause of the refusal.
    ASSERT_TRUE (file.replaceWithText ("RIFF"));
    EXPECT_FALSE (ui::startFileDragOut (*session, offScreen, file));
    EXPECT_EQ (session->statusText(),
               "The system could not start the file drag. Try again while holding the mouse button.");
    EXPECT_TRUE (session->statusIsWarning());
}
