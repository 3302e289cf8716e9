#pragma once

#include <cstdlib>
#include <juce_core/juce_core.h>

namespace spoolbox::testing
{

// The helper that closes windows as a window manager would.
inline juce::String windowCloser()
{
    return juce::String (SPOOLBOX_SOURCE_DIR) + "/tests/app/close_window.py";
}

// Whether a display is there; if so, makes sure it knows the window-manager atoms that a bare
// Xvfb lacks. Call it before the process or a child first opens the display.
inline bool prepareTestDisplay()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return false;
    juce::ChildProcess helper;
    if (helper.start (juce::StringArray { "/usr/bin/python3", windowCloser(), "--prepare" }, 0))
        helper.waitForProcessToFinish (10000);
    return true;
}

} // namespace spoolbox::testing
