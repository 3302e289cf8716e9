/*
 * Tests the counter display largely through static functions that turn a State into lamps, text
 * and a position, so no component has to be drawn for them. Repaints are counted with a
 * RepaintRecorder, and one test renders the display and counts pixels near the lit colour of the
 * current skin. The tests fill the fields of a State and hand it to setState, which must ask for a
 * repaint only when it differs from the last.
 */
#include "ControlTesting.h"
#include "look/CounterDisplay.h"
#include "look/Drawing.h"
#include "look/Skin.h"

using namespace spoolbox::ui;
using spoolbox::testing::RepaintRecorder;
using State = CounterDisplay::State;

TEST (CounterDisplay, RepaintsOnlyForADifferentState)
{
    CounterDisplay counter;
    counter.setSize (660, 110);
    auto& repaints = RepaintRecorder::attach (counter);

    State s;
    // A new State equals the one the display starts with, so nothing is repainted.
    counter.setState (s);
    EXPECT_EQ (repaints.count(), 0);
    s.position = 12.5;
    s.status = "Recorded";
    counter.setState (s);
    counter.setState (s);
    EXPECT_EQ (repaints.count(), 1);
    auto other = s;
    other.status = juce::String ("Record") + "ed"; // the same text, built anew
    counter.setState (other);
    EXPECT_EQ (repaints.count(), 1);
    other.warning = true;
    counter.setState (other);
    // Positions are compared exactly: 0.0000001 more counts as a different state, and with the
    // warning before it brings the count from 1 to 3.
    other.position = 12.5000001;
    counter.setState (other);
    EXPECT_EQ (repaints.count(), 3);
    EXPECT_EQ (counter.state(), other);
}

TEST (CounterDisplay, IndicatorsAndTheSaveText)
{
    struct Case
    {
        bool recording, paused, blink, rec, pause;
    };
    // The rows follow two rules: REC is lit when recording and either not paused or blink is on;
    // PAUSE is lit when paused and either not recording or blink is on.
    const Case cases[] = {
        { true, false, false, true, false },  { true, false, true, true, false }, // recording: steady
        { true, true, false, false, false },  { true, true, true, true, true },   // paused recording blinks
        { false, true, false, false, true },  { false, true, true, false, true }, // paused playback: steady
        { false, false, true, false, false },
    };
    for (const auto& c : cases)
    {
        State s;
        s.recording = c.recording;
        s.paused = c.paused;
        s.blink = c.blink;
        EXPECT_EQ (CounterDisplay::recLit (s), c.rec) << c.recording << c.paused << c.blink;
        EXPECT_EQ (CounterDisplay::pauseLit (s), c.pause) << c.recording << c.paused << c.blink;
    }

    State s;
    EXPECT_EQ (CounterDisplay::saveLoadText (s), "SAVE");
    EXPECT_FALSE (CounterDisplay::saveLoadLit (s));
    s.loading = true;
    EXPECT_EQ (CounterDisplay::saveLoadText (s), "LOAD");
    // Busy wins over loading, which is still set here. The percentage is clamped to 0 to 100 and
    // rounded, halves upwards: 0.005 is 0.5 percent and shows as 1.
    s.busy = true;
    const std::pair<double, const char*> progress[] = { { 0.42, "SAVE 42%" }, { 0.996, "SAVE 100%" },
                                                        { 0.0, "SAVE 0%" },   { 0.005, "SAVE 1%" },
                                                        { 7.0, "SAVE 100%" }, { -1.0, "SAVE 0%" } };
    for (const auto& [p, text] : progress)
    {
        s.progress = p;
        EXPECT_EQ (CounterDisplay::saveLoadText (s), text) << p;
    }
    EXPECT_TRUE (CounterDisplay::saveLoadLit (s));
}

TEST (CounterDisplay, HoursWidenTheMainTimeAndShiftTheSmallRows)
{
    State s;
    s.position = 3599.9;
    const float before = CounterDisplay::smallRowsX (s);
    EXPECT_FLOAT_EQ (before, 7.0f + 16.0f + segmentTextWidth ("59:59.9", 44.0f) + 26.0f);
    s.position = 3600.0;
    const float after = CounterDisplay::smallRowsX (s);
    // The fixed parts, 7 + 16 + 26, cancel out, so the shift must equal the growth of the main
    // time alone.
    EXPECT_FLOAT_EQ (after - before, segmentTextWidth ("1:00:00.0", 44.0f) - segmentTextWidth ("59:59.9", 44.0f));
    EXPECT_GT (after, before + 20.0f);
}

TEST (CounterDisplay, AnEmptySelectionIsDrawnInTheGhostColoursOnly)
{
    CounterDisplay counter;
    counter.setSize (660, 110);
    const auto lit = currentSkin().vfd;

    // Pixels close to the lit colour in the SEL row (label and digits).
    auto litPixelsInSelRow = [&] (double selection)
    {
        State s;
        s.position = 83.4;
        s.duration = 75.0;
        s.selection = selection;
        counter.setState (s);
        const auto image = spoolbox::testing::render (counter);
        const int x0 = (int) CounterDisplay::smallRowsX (s);
        int n = 0;
        for (int y = 40; y < 58; ++y)
            for (int x = x0; x < x0 + 34 + 110; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                n += std::abs (c.getRed() - lit.getRed()) < 40 && std::abs (c.getGreen() - lit.getGreen()) < 40 &&
                             std::abs (c.getBlue() - lit.getBlue()) < 40
                         ? 1
                         : 0;
            }
        return n;
    };
    // 0.05 is less than a tenth of a second, so its digits are still all zero; colour has to tell
    // it from an empty selection.
    EXPECT_EQ (litPixelsInSelRow (0.0), 0);
    EXPECT_GT (litPixelsInSelRow (0.05), 40); // "00:00.0" lit
}
