#pragma once

// The records of what can be recorded from, as the desktop's sound server and the input devices
// report them.

#include <juce_core/juce_core.h>

namespace spoolbox
{

// The volume of an output as the sound server reports it (the FULL LEVEL hint and make-up gain).
struct OutputVolume
{
    bool known = false;   // the level could be read
    float scalar = 1.0f;  // volume slider position, 0..1
    float levelDb = 0.0f; // the attenuation in dB (0 or negative; positive when boosted)
    bool muted = false;
    bool hardwareVolume = false; // the volume acts in the device, not on the stream we capture
};

// One output (a sink of the sound server).
struct OutputDevice
{
    juce::String id;   // the sink's name
    juce::String name; // its description
    bool isDefault = false;
};

// One program that plays sound.
struct PlayingProgram
{
    juce::String program;     // executable file name
    juce::String displayName; // the name the program gives itself, or the file name without extension
};

// One input device.
struct InputDevice
{
    juce::String name;
    juce::String id; // equal to name: the name is what opens the device
    juce::StringArray channelNames;
    bool isDefault = false;
};

// What the sound server reports of one output and of one playback stream.
struct ServerOutput
{
    juce::String id, description;
};
struct ServerPlayback
{
    int processId = 0;
    juce::String binary, applicationName, role;
};

} // namespace spoolbox
