#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox
{

// The executable file name of a running process; empty when it cannot be read.
juce::String processName (int processId);

// The parent of a process; 0 when it cannot be read.
int parentProcess (int processId);

// Whether a process of that executable file name runs (letter case ignored).
bool isProcessRunning (const juce::String& executableName);

// Whether the process or one of its ancestors (up to 16 generations) runs that executable.
bool processDescendsFrom (int processId, const juce::String& executableName);

} // namespace spoolbox
