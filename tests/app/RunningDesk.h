#pragma once

// The real program with its desk on a display of the test's own, driven with xdotool.

#include "ProgramTesting.h"
#include "TestDisplay.h"
#include "common/Fixtures.h"
#include "common/PrivateDisplay.h"

namespace spoolbox::testing
{

// A display of the test's own, so that no other test's window or key press comes between, that
// knows the window-manager atoms.
class DeskDisplay : public PrivateDisplay
{
public:
    explicit DeskDisplay (const juce::String& screen = "1280x800x24") : PrivateDisplay (false, screen)
    {
        if (name.isNotEmpty())
            run ({ "/usr/bin/python3", windowCloser(), "--prepare" });
    }
};

// The program in its own folders on its own display, found by its process number.
class RunningDesk
{
public:
    RunningDesk (const juce::File& home, const DeskDisplay& d, const juce::StringArray& options = {}) : display (d)
    {
        juce::StringArray command { "/usr/bin/env",
                                    "DISPLAY=" + display.name,
                                    "XDG_DATA_HOME=" + home.getChildFile ("data").getFullPathName(),
                                    "XDG_CONFIG_HOME=" + home.getChildFile ("config").getFullPathName(),
                                    spoolboxProgram().getFullPathName(),
                                    "--settings",
                                    home.getChildFile ("fresh.settings").getFullPathName() };
        command.addArray (options);
        pid = startWithItsNumber (process, command);
    }

    ~RunningDesk()
    {
        if (process.isRunning())
            process.kill();
    }

    // The main window, once it shows; empty when none appears.
    juce::String findWindow()
    {
        for (int attempt = 0; attempt < 30; ++attempt)
        {
            const auto found = onScreen ({ "timeout", "15", "xdotool", "search", "--all", "--sync", "--onlyvisible",
                                           "--pid", pid, "--name", "^Spoolbox by Fernwhistle" });
            window = juce::StringArray::fromLines (found)[0];
            juce::Thread::sleep (300);
            if (window.isNotEmpty() && onScreen ({ "xdotool", "getwindowgeometry", window }).contains ("Geometry"))
                return window;
        }
        return {};
    }

    juce::String title() const { return onScreen ({ "xdotool", "getwindowname", window }); }

    // The window's place and size on the screen.
    juce::Rectangle<int> geometry() const
    {
        return windowGeometryFrom (onScreen ({ "xdotool", "getwindowgeometry", window }));
    }

    // A point of the shown deck's design area on the screen.
    juce::Point<int> screenPoint (int x, int y) const
    {
        return designPointOnScreen (geometry(), designWidth, designHeight, x, y);
    }

    void key (const juce::String& name) const
    {
        onScreen ({ "xdotool", "windowfocus", "--sync", window });
        onScreen ({ "xdotool", "key", name });
        juce::Thread::sleep (300);
    }

    void click (juce::Point<int> p) const
    {
        onScreen ({ "xdotool", "mousemove", juce::String (p.x), juce::String (p.y), "click", "1" });
        juce::Thread::sleep (500);
    }

    void askToClose() const
    {
        onScreen ({ "/usr/bin/python3", windowCloser(), window });
        juce::Thread::sleep (1000);
    }

    // The number of the program's windows on the screen: the main window, and a menu or a
    // question box when one shows.
    int windowsShowing() const
    {
        return juce::StringArray::fromLines (onScreen ({ "xdotool", "search", "--onlyvisible", "--pid", pid, "" }))
            .size();
    }

    // The quit question's box, when it shows.
    bool questionShows() const
    {
        return onScreen ({ "xdotool", "search", "--onlyvisible", "--pid", pid, "--name", "^Spoolbox$" }).isNotEmpty();
    }

    juce::String onScreen (const juce::StringArray& command) const { return display.run (command); }

    const DeskDisplay& display;
    double designWidth = 1200.0, designHeight = 780.0; // of the deck shown
    juce::ChildProcess process;
    juce::String pid, window;
};

} // namespace spoolbox::testing
