#pragma once

#include "CommandLine.h"

#include <juce_graphics/juce_graphics.h>

namespace spoolbox
{

// Runs the one-shot tool that the options name; true when it wrote its file. The snapshot and
// icon pictures are drawn by the desk and the cassette view, which this build does not have yet:
// those tools fail and write nothing.
bool runTool (const StartOptions&);

// Writes a PNG picture through a side file that is flushed, read back and checked before it
// replaces the target; false (and the old target kept) on any failure.
bool writePngFile (const juce::Image&, const juce::File& target);

} // namespace spoolbox
