#pragma once

#include "CommandLine.h"

#include <juce_graphics/juce_graphics.h>

namespace spoolbox
{

// Runs the one-shot tool that the options name; true when it wrote its file.
bool runTool (const StartOptions&);

// Draws the application icon from the current skin at size x size pixels (1 to
// StartOptions::maxIconSize) and writes it as PNG; false when nothing was written.
bool writeIcon (const juce::File& file, int size);

// Writes a PNG picture through a side file that is flushed, read back and checked before it
// replaces the target; false (and the old target kept) on any failure.
bool writePngFile (const juce::Image&, const juce::File& target);

} // namespace spoolbox
