#pragma once

// The real program, started from a test and found on the screen by its process number.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

namespace spoolbox::testing
{

// The program built beside the test binaries.
inline juce::File spoolboxProgram()
{
    static const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                 .getParentDirectory()
                                 .getParentDirectory()
                                 .getChildFile ("Spoolbox");
    return file;
}

// Starts the command through a shell that prints its process number and then becomes the
// command, so that the program's windows are found by that number even while other tests show
// windows of the same title. The number, or empty when nothing started.
inline juce::String startWithItsNumber (juce::ChildProcess& process, const juce::StringArray& command)
{
    juce::StringArray shell { "/bin/sh", "-c", "echo $$; exec \"$@\"", "sh" };
    shell.addArray (command);
    if (! process.start (shell, juce::ChildProcess::wantStdOut))
        return {};
    char digits[32] = {};
    for (int used = 0; used < 31 && ! juce::String (digits).containsChar ('\n');)
        if (process.readProcessOutput (digits + used, 1) <= 0)
            break;
        else
            ++used;
    return juce::String (digits).trim();
}

// A window's place and size on the screen, read from what `xdotool getwindowgeometry` prints.
inline juce::Rectangle<int> windowGeometryFrom (const juce::String& xdotoolOutput)
{
    const auto lines = juce::StringArray::fromLines (xdotoolOutput);
    const auto position =
        lines[1].fromFirstOccurrenceOf ("Position: ", false, false).upToFirstOccurrenceOf (" ", false, false);
    const auto size = lines[2].fromFirstOccurrenceOf ("Geometry: ", false, false);
    return { position.upToFirstOccurrenceOf (",", false, false).getIntValue(),
             position.fromFirstOccurrenceOf (",", false, false).getIntValue(),
             size.upToFirstOccurrenceOf ("x", false, false).getIntValue(),
             size.fromFirstOccurrenceOf ("x", false, false).getIntValue() };
}

// A point of a design area of that size, fitted and centred in the window, on the screen.
inline juce::Point<int> designPointOnScreen (juce::Rectangle<int> window, double designWidth, double designHeight,
                                             int x, int y)
{
    const int w = window.getWidth(), h = window.getHeight();
    const double s = juce::jmin (w / designWidth, h / designHeight);
    return { window.getX() + juce::roundToInt ((w - s * designWidth) / 2 + s * x),
             window.getY() + juce::roundToInt ((h - s * designHeight) / 2 + s * y) };
}

} // namespace spoolbox::testing
