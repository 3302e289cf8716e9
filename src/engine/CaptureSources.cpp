#include "CaptureSources.h"

// Stand-in bodies: no devices, no program capture, nothing kept awake.

namespace spoolbox
{

std::vector<OutputDevice> listOutputs()
{
    return {};
}

OutputVolume readOutputVolume (const juce::String&)
{
    return {};
}

bool supportsProgramCapture()
{
    return false;
}

std::vector<InputDevice> listInputs()
{
    return {};
}

void keepAwake (bool) {}

double idleSeconds()
{
    return 0.0;
}

} // namespace spoolbox
