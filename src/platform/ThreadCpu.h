#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox
{

// CPU time a running thread has used so far, in seconds; negative when it cannot be read.
double threadCpuSeconds (juce::Thread::ThreadID thread);

} // namespace spoolbox
