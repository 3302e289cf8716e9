// The real program started with "--qa-load-menu": the LOAD menu drops from its key.

#include "ProgramTesting.h"
#include "common/Fixtures.h"
#include "common/PrivateDisplay.h"
#include "look/ControlTesting.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

using spoolbox::testing::spoolboxProgram;

// Unlike a unit test, this drives a separate process, so each stage has its own assertion: a
// display, a process number, a second window, then a picture.
TEST (LoadMenuProgram, TheAutomationOptionOpensLoad)
{
    if (! spoolboxProgram().existsAsFile())
        GTEST_SKIP() << "the program is not built";
    spoolbox::testing::TempFolder temp;
    spoolbox::testing::PrivateDisplay display (false, "1280x800x24");
    ASSERT_TRUE (display.name.isNotEmpty()) << "no display of our own";

    juce::ChildProcess program;
    // The data, configuration and settings paths all lie inside the temporary folder, so nothing
    // saved on the machine can change what gets pictured.
    const auto pid = spoolbox::testing::startWithItsNumber (
        program, { "/usr/bin/env", "DISPLAY=" + display.name,
                   "XDG_DATA_HOME=" + temp.path().getChildFile ("data").getFullPathName(),
                   "XDG_CONFIG_HOME=" + temp.path().getChildFile ("config").getFullPathName(),
                   spoolboxProgram().getFullPathName(), "--settings",
                   temp.path().getChildFile ("fresh.settings").getFullPathName(), "--qa-load-menu" });
    // An empty string passes containsOnly, so the check for a non-empty number is needed too.
    ASSERT_TRUE (pid.isNotEmpty() && pid.containsOnly ("0123456789"));

    // The menu is a window of its own beside the main one.
    juce::StringArray windows;
    const bool shown = spoolbox::testing::eventually (
        [&]
        {
            // The empty name pattern matches any title, which leaves visibility and the process
            // number as the filters.
            windows = juce::StringArray::fromLines (
                display.run ({ "xdotool", "search", "--onlyvisible", "--pid", pid, "" }).trim());
            windows.removeEmptyStrings();
            return windows.size() >= 2;
        },
        20000);
    ASSERT_TRUE (shown) << "no menu appeared";
    // A visible window may not have painted its contents yet, so it gets half a second before the
    // capture.
    juce::Thread::sleep (500);

    // The smallest window is the menu.
    juce::String menu;
    int smallest = 1 << 30;
    for (const auto& w : windows)
    {
        const auto g = spoolbox::testing::windowGeometryFrom (display.run ({ "xdotool", "getwindowgeometry", w }));
        const int area = g.getWidth() * g.getHeight();
        // Output without a geometry parses as 0 x 0. Skipping zero areas keeps a window that has
        // just closed from being taken for the smallest.
        if (area > 0 && area < smallest)
        {
            smallest = area;
            menu = w;
        }
    }
    ASSERT_TRUE (menu.isNotEmpty());
    const auto picture = temp.path().getChildFile ("menu.png");
    // The capture needs the window on the screen, so it runs before the program is killed.
    display.run ({ "/usr/bin/python3", juce::String (SPOOLBOX_SOURCE_DIR) + "/tests/app/grab_window.py", menu,
                   picture.getFullPathName() });
    program.kill();
    const auto image = juce::PNGImageFormat::loadFrom (picture);
    ASSERT_TRUE (image.isValid()) << "the menu could not be pictured";
    spoolbox::testing::expectLikeReference ("app", "load-menu", image);
}
