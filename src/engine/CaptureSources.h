#pragma once

// Stand-in for the capture-source queries, with the records and functions the Session calls.
// Every list is empty and every query answers "unknown"; the real queries on the sound server
// arrive with the capture engine and replace this file and CaptureSources.cpp.

#include "engine/RecordSource.h"

#include <juce_core/juce_core.h>
#include <vector>

namespace spoolbox
{

// The volume state of an output, for the FULL LEVEL hint and gain.
struct OutputVolume
{
    bool known = false;
    float scalar = 1.0f;
    float levelDb = 0.0f;
    bool muted = false;
    bool hardwareVolume = false;
};

struct OutputDevice
{
    juce::String id;
    juce::String name;
    bool isDefault = false;
};

struct InputDevice
{
    juce::String name;
    juce::String id;
    juce::StringArray channelNames;
    bool isDefault = false;
};

std::vector<OutputDevice> listOutputs();
OutputVolume readOutputVolume (const juce::String& outputId);
bool supportsProgramCapture();
std::vector<InputDevice> listInputs();
void keepAwake (bool awake);
double idleSeconds();

} // namespace spoolbox
