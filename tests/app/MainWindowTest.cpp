/*
 * Checks the arithmetic that fits a deck's design size into the usable screen area, then the real
 * window that applies it. The WindowFit tests call plain functions and need no display, while each
 * RealWindow test builds its own MainWindow and is skipped without one. The window tests take
 * their expected sizes from fittedWindowSize itself, so an error in its formula shows only against
 * the literal numbers in WindowFit. The keyboardShortcutsEnabled flag outlives the windows, so a
 * test that builds an automated one sets it back to true.
 */
#include "app/MainWindow.h"

#include "TestDisplay.h"
#include "app/DemoTake.h"
#include "app/Program.h"
#include "common/MessagePump.h"
#include "session/Session.h"

#include <gtest/gtest.h>

using namespace spoolbox;

TEST (WindowFit, FittedSizeAsAFunctionOfTheUsableArea)
{
    struct Case
    {
        double w, h;
        juce::Rectangle<int> area;
        int expectedW, expectedH;
    };
    // The expected sizes follow from 0.94 of the area, its height first reduced by 40, with the
    // scale capped at 1. For 1280 x 800 that gives 0.94 x 760 / 780 = 0.9159, hence 1099 x 714.
    const Case cases[] = {
        { 1200, 780, { 0, 0, 1920, 1040 }, 1200, 780 },   // fits: never larger than the design
        { 1200, 780, { 0, 0, 1366, 728 }, 995, 647 },     // 0.94 x 688 / 780 = 0.8291
        { 1200, 780, { 0, 0, 1280, 800 }, 1099, 714 },    // the test display
        { 1500, 846, { 100, 0, 1200, 2000 }, 1128, 636 }, // limited by the width: 0.94 x 1200 / 1500
        { 1650, 930.6, { 0, 0, 1920, 1040 }, 1650, 931 }, // rounded to the nearest pixel
    };
    for (const auto& c : cases)
    {
        const auto size = fittedWindowSize (c.w, c.h, c.area);
        EXPECT_EQ (size.x, c.expectedW) << c.w << "x" << c.h << " on " << c.area.toString();
        EXPECT_EQ (size.y, c.expectedH) << c.w << "x" << c.h << " on " << c.area.toString();
    }
}

TEST (WindowFit, UserScaleKeepsTheUsersEnlargement)
{
    EXPECT_DOUBLE_EQ (userScale (1320, 858, 1200, 780), 1.1);
    EXPECT_DOUBLE_EQ (userScale (1320, 780, 1200, 780), 1.0); // the smaller ratio
    EXPECT_DOUBLE_EQ (userScale (600, 400, 1, 0), 400.0);     // a design dimension below 2 counts as 1

    // Simple to Advanced after enlarging to 1320 x 858 on a 1920 x 1040 area: 1650 x 931.
    const double d = userScale (1320, 858, 1200, 780);
    // The scale 1.1 asks for 1650 x 930.6. The height limit is 0.94 x 1000 = 940, so nothing
    // shrinks and only the rounding to 931 remains.
    const auto size = fittedWindowSize (1500 * d, 846 * d, { 0, 0, 1920, 1040 });
    EXPECT_EQ (size, juce::Point<int> (1650, 931));
}

TEST (WindowFit, TapeFilesByExtension)
{
    // Letter case is ignored and just the last extension counts, so a tape name followed by .wav
    // is no tape, nor is a bare name without a dot.
    EXPECT_TRUE (isTapeFile (juce::File ("/x/a.spoolbox")));
    EXPECT_TRUE (isTapeFile (juce::File ("/x/a.SpoolBox")));
    EXPECT_FALSE (isTapeFile (juce::File ("/x/a.spoolbox.wav")));
    EXPECT_FALSE (isTapeFile (juce::File ("/x/spoolbox")));
}

// The real window on the test display (scripts/with-test-services provides one).
class RealWindow : public ::testing::Test
{
protected:
    // A skip raised here also keeps the test body from running, so the bodies can rely on a
    // display.
    void SetUp() override
    {
        if (! spoolbox::testing::prepareTestDisplay())
            GTEST_SKIP() << "needs a display: run under scripts/with-test-services";
    }

    static juce::Rectangle<int> usableArea()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    }
};

TEST_F (RealWindow, OpensCentredAtTheFittedSizeWithItsLimits)
{
    // The second argument turns on automation: false here, true in the tests that expect qaMode or
    // run the playback check.
    MainWindow window ({}, false);
    EXPECT_EQ (window.getName(), "Spoolbox by Fernwhistle");
    EXPECT_TRUE (window.isVisible());
    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_TRUE (window.isUsingNativeTitleBar());
    EXPECT_TRUE (window.isResizable());

    const auto area = usableArea();
    const auto expected = fittedWindowSize (1200, 780, area);
    EXPECT_EQ (window.getWidth(), expected.x);
    EXPECT_EQ (window.getHeight(), expected.y);
    // Halving odd sizes in whole pixels can shift the centre by one, hence the tolerance.
    EXPECT_NEAR (window.getBounds().getCentreX(), area.getCentreX(), 1);
    EXPECT_NEAR (window.getBounds().getCentreY(), area.getCentreY(), 1);

    auto* limits = window.getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 840);
    EXPECT_EQ (limits->getMinimumHeight(), 520);
    EXPECT_EQ (limits->getMaximumWidth(), 6000);
    EXPECT_EQ (limits->getMaximumHeight(), 4000);

    ASSERT_NE (window.getContentComponent(), nullptr);
    EXPECT_EQ (window.getContentComponent()->getBounds().getWidth(), window.getWidth());
    EXPECT_FALSE (window.getDesktopWindowStyleFlags() & juce::ComponentPeer::windowIgnoresKeyPresses);
    EXPECT_TRUE (keyboardShortcutsEnabled);
}

TEST_F (RealWindow, ADeckChangeKeepsTheUsersScaleAndTheTopLeftCorner)
{
    MainWindow window ({}, false);
    window.setBounds (20, 10, 900, 585); // the user shrank it to 0.75 of 1200 x 780
    window.fitToDeck (1500, 846, false);
    // The scale 0.75 carries over to the new design, asking for a width of 1125. From x = 20 that
    // ends at 1145, inside a 1280 pixel wide area, so the corner has no reason to move.
    const auto expected = fittedWindowSize (1500 * 0.75, 846 * 0.75, usableArea());
    EXPECT_EQ (window.getWidth(), expected.x);
    EXPECT_EQ (window.getHeight(), expected.y);
    EXPECT_EQ (window.getX(), 20);
    EXPECT_EQ (window.getY(), 10);
}

TEST_F (RealWindow, ADeckChangeNearTheEdgeMovesTheWindowOnlyAsFarAsItMust)
{
    MainWindow window ({}, false);
    const auto area = usableArea();
    const auto before = fittedWindowSize (1200, 780, area);
    // Near the right and bottom edges: the larger deck would reach past them.
    window.setBounds (area.getRight() - before.x - 5, area.getBottom() - before.y - 5, before.x, before.y);
    spoolbox::testing::pumpFor (200);
    ASSERT_NE (window.getPeer(), nullptr);
    auto within = area;
    // Window bounds leave out the native frame, so its borders are taken off the area first.
    // Without a reported frame the whole area counts.
    if (const auto frame = window.getPeer()->getFrameSizeIfPresent())
        within = frame->subtractedFrom (area);
    window.fitToDeck (1500, 846, false);
    EXPECT_TRUE (within.contains (window.getBounds())) << window.getBounds().toString() << " in " << within.toString();
    // Touching the right limit exactly shows that the window moved no further than needed.
    EXPECT_EQ (window.getRight(), within.getRight());

    // Where it fits, the corner stays.
    window.setBounds (within.getX() + 3, within.getY() + 2, before.x, before.y);
    window.fitToDeck (1200, 780, false);
    EXPECT_EQ (window.getPosition(), within.getPosition() + juce::Point<int> (3, 2));
}

TEST_F (RealWindow, AnAutomatedWindowIgnoresTheKeyboard)
{
    {
        MainWindow window ({}, true);
        EXPECT_TRUE (window.qaMode);
        EXPECT_TRUE (window.getDesktopWindowStyleFlags() & juce::ComponentPeer::windowIgnoresKeyPresses);
        ASSERT_NE (window.getPeer(), nullptr);
        // The peer holds the flags it was created with, so it is checked as well as the flags the
        // window reports.
        EXPECT_TRUE (window.getPeer()->getStyleFlags() & juce::ComponentPeer::windowIgnoresKeyPresses);
        EXPECT_FALSE (keyboardShortcutsEnabled);
    }
    // The flag stays false after the window is gone, and another test here expects it to be true.
    keyboardShortcutsEnabled = true;
}

TEST_F (RealWindow, ThePlaybackCheckPlaysItsTape)
{
    MainWindow window ({}, true);
    window.runPlaybackCheck();
    auto& session = window.tapeSession();
    // No messages are pumped in between, so the check must have playback under way before it
    // returns.
    EXPECT_EQ (session.state(), TransportState::playing);
    ASSERT_NE (session.tape(), nullptr);
    ASSERT_FALSE (session.tape()->tracks.empty());
    EXPECT_GT (session.length(), 0);
    session.stop();
    keyboardShortcutsEnabled = true;
}
