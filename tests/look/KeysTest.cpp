/*
 * Exercises the buttons and switches of the panel: their clicks, keyboard focus, repaints and
 * painted states. Tests that need real mouse events put the control in a window and skip
 * themselves without a display; the others call the setters or paint into an image directly. A
 * repaint recorder is attached after the control has its size, so that only later changes are
 * counted. Two kinds of switch are told apart: those that toggle themselves on a click, and the
 * mode switch, which only asks its owner to change it.
 */
#include "ControlTesting.h"
#include "look/LampSwitch.h"
#include "look/ModeSwitch.h"
#include "look/PianoKey.h"
#include "look/SmallKey.h"
#include "look/ToggleKey.h"

using namespace spoolbox::ui;
using spoolbox::testing::MouseWindow;
using spoolbox::testing::RepaintRecorder;

namespace
{
// A point within the 60 x 90 pixels that the keys get in the mouse tests.
const juce::Point<float> inside { 30.0f, 40.0f };

struct Clicks
{
    int clicks = 0, rightClicks = 0;
};

// Connects the key's callbacks to the counters by reference, so c must exist whenever the key is
// clicked. Without withRightClick the right-click callback stays empty, which is a case of its
// own.
Clicks& countClicks (PianoKey& key, Clicks& c, bool withRightClick)
{
    key.onClick = [&c] { ++c.clicks; };
    if (withRightClick)
        key.onRightClick = [&c] { ++c.rightClicks; };
    return c;
}
} // namespace

TEST (PianoKey, RightButtonRunsOnRightClickInsteadOfAClick)
{
    if (! MouseWindow::available())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";

    PianoKey key ("PLAY", 1, false);
    Clicks c;
    countClicks (key, c, true);
    MouseWindow window (key, 60, 90);

    window.press (inside, juce::ModifierKeys::rightButtonModifier);
    // The callback has run already at the press, before any release.
    EXPECT_EQ (c.rightClicks, 1);
    EXPECT_FALSE (key.isDown());
    // A framework button normally goes down again when the mouse is dragged over it. The key has
    // to remember that this press was used up, or the release would count as a click as well.
    window.drag (inside.translated (2.0f, 3.0f), juce::ModifierKeys::rightButtonModifier);
    EXPECT_FALSE (key.isDown()) << "the taken press must not push the key down";
    window.release (inside.translated (2.0f, 3.0f));
    EXPECT_EQ (c.clicks, 0);
    EXPECT_EQ (c.rightClicks, 1);

    window.pause (1000);
    // The next left click must work as usual: a right press leaves no lasting state behind.
    window.click (inside);
    EXPECT_EQ (c.clicks, 1);
    EXPECT_EQ (c.rightClicks, 1);
}

TEST (PianoKey, WithoutOnRightClickTheRightButtonClicksAsAnyButton)
{
    if (! MouseWindow::available())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";

    PianoKey key ("STOP", 3, false);
    Clicks c;
    countClicks (key, c, false);
    MouseWindow window (key, 60, 90);
    // With no handler to take the press, it goes the ordinary way and ends in onClick.
    window.click (inside, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (c.clicks, 1);
}

TEST (FaceControls, NeverTakeTheKeyboardFocus)
{
    if (! MouseWindow::available())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";

    PianoKey piano ("REC", 0, true);
    SmallKey small ("MARK");
    LampSwitch lamp ("LOOP");
    ToggleKey toggle ("M", juce::Colours::orange);
    ModeSwitch mode;
    // The checks need nothing beyond the common base class, so one loop can serve five different
    // types.
    juce::Component* controls[] = { &piano, &small, &lamp, &toggle, &mode };

    // An ordinary framework button in the same window takes the focus from a click, so the
    // window can give focus at all.
    juce::TextButton ordinary ("ordinary");
    {
        MouseWindow window (ordinary, 60, 30);
        window.host.grabKeyboardFocus();
        window.click ({ 10.0f, 10.0f });
        // Without this counter-check the test would pass on a display that never hands out focus,
        // having shown nothing.
        if (! ordinary.hasKeyboardFocus (false))
            GTEST_SKIP() << "this display gives no keyboard focus";
    }

    for (auto* control : controls)
    {
        EXPECT_FALSE (control->getWantsKeyboardFocus());
        EXPECT_FALSE (control->getMouseClickGrabsKeyboardFocus());
        MouseWindow window (*control, 60, 30);
        // The host holds the focus before each click, so that a control taking it would be noticed
        // as a loss here.
        window.host.grabKeyboardFocus();
        ASSERT_TRUE (window.host.hasKeyboardFocus (false));
        window.click ({ 10.0f, 10.0f });
        window.pause (1000);
        // The second click falls in the other half of the 60 pixel width. For the mode switch that
        // is the other of its two choices.
        window.click ({ 50.0f, 10.0f });
        EXPECT_TRUE (window.host.hasKeyboardFocus (false)) << control->getName();
        // The argument true includes child components, so a control cannot pass by giving the
        // focus to a child.
        EXPECT_FALSE (control->hasKeyboardFocus (true)) << control->getName();
    }
}

TEST (PianoKey, LatchingRepaintsOnlyOnAChange)
{
    PianoKey key ("PLAY", 1, false);
    key.setSize (60, 90);
    auto& repaints = RepaintRecorder::attach (key);
    // A new key is not latched, so this sets the value it already has and must cost no repaint.
    key.setLatched (false);
    EXPECT_EQ (repaints.count(), 0);
    key.setLatched (true);
    EXPECT_EQ (repaints.count(), 1);
    key.setLatched (true);
    EXPECT_EQ (repaints.count(), 1);
    key.setLatched (false);
    EXPECT_EQ (repaints.count(), 2);
}

TEST (PianoKey, LatchedIsDrawnAsHeldDownAndDisabledDimsTheSymbol)
{
    PianoKey key ("PLAY", 1, false);
    key.setSize (60, 90);
    key.setVisible (true);
    juce::Image latched (juce::Image::ARGB, 60, 90, true), held (juce::Image::ARGB, 60, 90, true),
        normal (juce::Image::ARGB, 60, 90, true), disabled (juce::Image::ARGB, 60, 90, true);
    {
        juce::Graphics g (held);
        // The last argument is the pressed state. The latched key below is painted with false
        // there and still has to match this picture pixel for pixel.
        key.paintButton (g, false, true);
    }
    {
        juce::Graphics g (normal);
        key.paintButton (g, false, false);
    }
    key.setLatched (true);
    {
        juce::Graphics g (latched);
        key.paintButton (g, false, false);
    }
    EXPECT_TRUE (spoolbox::testing::sameImage (latched, held));
    EXPECT_FALSE (spoolbox::testing::sameImage (latched, normal));

    // Unlatched again first, so that the disabled picture differs from the normal one by the
    // enabled state alone.
    key.setLatched (false);
    key.setEnabled (false);
    {
        juce::Graphics g (disabled);
        key.paintButton (g, false, false);
    }
    // The symbol's middle (the PLAY triangle) is fainter on the disabled key.
    const auto symbolNormal = normal.getPixelAt (28, 38), symbolDisabled = disabled.getPixelAt (28, 38);
    EXPECT_NE (symbolNormal.getARGB(), symbolDisabled.getARGB());
}

TEST (ModeSwitch, CallsBackForTheOtherHalfButLeavesItselfAlone)
{
    if (! MouseWindow::available())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";

    ModeSwitch mode;
    std::vector<bool> asked;
    // The owner decides: the switch reports the wanted mode and changes only when setAdvanced is
    // called.
    mode.onModeChange = [&] (bool advanced) { asked.push_back (advanced); };
    MouseWindow window (mode, 160, 26);
    auto& repaints = RepaintRecorder::attach (mode);

    // The halves meet at x = 80, so 40 and 120 are the middles of the two. A click on the half
    // that is already lit asks for nothing.
    window.click ({ 40.0f, 13.0f }); // the lit (simple) half
    EXPECT_TRUE (asked.empty());
    window.pause (1000);
    window.click ({ 120.0f, 13.0f });
    ASSERT_EQ (asked, std::vector<bool> { true });
    EXPECT_FALSE (mode.isAdvanced());
    // Neither click painted anything, because the shown mode has not changed yet.
    EXPECT_EQ (repaints.count(), 0);

    mode.setAdvanced (true);
    EXPECT_EQ (repaints.count(), 1);
    mode.setAdvanced (true);
    EXPECT_EQ (repaints.count(), 1);
    window.pause (1000);
    // Advanced is now the lit half, so the same spot that asked before stays silent.
    window.click ({ 120.0f, 13.0f });
    EXPECT_EQ (asked.size(), 1u);
    window.pause (1000);
    window.click ({ 40.0f, 13.0f });
    EXPECT_EQ (asked, (std::vector<bool> { true, false }));
}

TEST (Switches, LampSwitchAndToggleKeyToggleOnClick)
{
    if (! MouseWindow::available())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";

    LampSwitch lamp ("LOOP");
    ToggleKey toggle ("S", juce::Colours::yellow);
    SmallKey small ("CUT");
    // The casts give the list a single element type, which the loop needs.
    for (juce::Button* button : { (juce::Button*) &lamp, (juce::Button*) &toggle, (juce::Button*) &small })
    {
        int clicks = 0;
        button->onClick = [&] { ++clicks; };
        MouseWindow window (*button, 80, 24);
        window.click ({ 20.0f, 12.0f });
        EXPECT_EQ (clicks, 1);
        // The comparison supplies the expected state: true for the lamp switch and the toggle key,
        // false for the small key, which is a plain push button.
        EXPECT_EQ (button->getToggleState(), button != &small) << button->getName();
    }
}

TEST (TransportIconPath, SymbolsFillTheirShapesAndUnknownOnesAreEmpty)
{
    const juce::Rectangle<float> area { 10.0f, 20.0f, 100.0f, 50.0f }; // s = 50, centre (60, 45)
    // Numbers outside the known range give an empty path, so drawing one leaves nothing on the
    // key.
    for (int symbol : { -1, 11, 99 })
        EXPECT_TRUE (transportIconPath (symbol, area).isEmpty()) << symbol;

    struct Case
    {
        int symbol;
        juce::Rectangle<float> bounds;
    };
    // The shapes scale with s, the shorter side, and sit around the centre. For symbol 0 the
    // half-width is 15.5, or 0.31 x 50, which gives x from 44.5 to 75.5. Symbol 2 reaches 14 to
    // each side of 60, so it starts at 46 and is 28 wide.
    const Case cases[] = {
        { 0, { 60.0f - 15.5f, 45.0f - 15.5f, 31.0f, 31.0f } },
        { 1, { 45.0f, 27.0f, 29.52f, 36.0f } },
        { 2, { 46.0f, 28.5f, 28.0f, 33.0f } },
        { 3, { 46.0f, 31.0f, 28.0f, 28.0f } },
        { 4, { 61.0f - 24.6f, 30.0f, 24.0f + 24.6f, 30.0f } },
        { 6, { 37.4f, 30.0f, 83.0f - 37.4f, 30.0f } },
        { 7, { 37.0f, 30.0f, 82.6f - 37.0f, 30.0f } },
        { 8, { 42.0f, 28.0f, 36.0f, 61.0f - 28.0f } },
        { 9, { 40.0f, 31.0f, 42.0f, 29.0f } },
        { 10, { 42.0f, 26.0f, 36.0f, 62.0f - 26.0f } },
    };
    for (const auto& c : cases)
    {
        const auto b = transportIconPath (c.symbol, area).getBounds();
        EXPECT_NEAR (b.getX(), c.bounds.getX(), 0.01f) << c.symbol;
        EXPECT_NEAR (b.getY(), c.bounds.getY(), 0.01f) << c.symbol;
        EXPECT_NEAR (b.getWidth(), c.bounds.getWidth(), 0.01f) << c.symbol;
        EXPECT_NEAR (b.getHeight(), c.bounds.getHeight(), 0.01f) << c.symbol;
    }
    // Bounds alone cannot tell a filled shape from one with a gap, so single points are tested
    // too.
    EXPECT_TRUE (transportIconPath (1, area).contains (50.0f, 45.0f));
    EXPECT_FALSE (transportIconPath (2, area).contains (60.0f, 45.0f)); // between the bars
}

TEST (LampSwitch, LampIsTwelvePixelsAtMostAndShrinksWithTheHeight)
{
    // The lamp's square starts at x = 2: 6 pixels wide on a 10-pixel switch, 12 on a 20-pixel one.
    auto lampRow = [] (int height)
    {
        LampSwitch lamp ("X");
        lamp.setSize (14, height); // no room for the caption
        juce::Image image (juce::Image::ARGB, 14, height, true);
        juce::Graphics g (image);
        lamp.paintButton (g, false, false);
        // Reads the opacity along the middle row, where the lamp is crossed at its full width.
        std::vector<int> alphas;
        for (int x = 0; x < 14; ++x)
            alphas.push_back (image.getPixelAt (x, height / 2).getAlpha());
        return alphas;
    };
    // Six pixels from x = 2 end at 8, so pixel 7 is lit and pixel 9 clear.
    const auto small = lampRow (10);
    EXPECT_EQ (small[0], 0);
    EXPECT_GT (small[5], 200);
    EXPECT_GT (small[7], 200);
    EXPECT_EQ (small[9], 0);
    const auto large = lampRow (20);
    // Twelve pixels from x = 2 end at 14. Pixel 12 is lit here, though it would be clear with the
    // smaller lamp.
    EXPECT_GT (large[12], 200);
    EXPECT_EQ (large[0], 0);
}
