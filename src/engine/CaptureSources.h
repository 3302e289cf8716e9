#pragma once

// What the recorder can record from, as the sound server reports it, and the two power
// functions the session uses while recording. Free functions, called on the message thread.

#include "engine/RecordSource.h"

#include <juce_core/juce_core.h>
#include <vector>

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

// Every output, the default first; empty when the sound server cannot be reached.
std::vector<OutputDevice> listOutputs();

// Every other program with a playback stream, sorted by display name.
std::vector<PlayingProgram> listPlayingPrograms();

// The volume of the output with this id, or of the default output when the id is empty; the
// default record when the output is unknown.
OutputVolume readOutputVolume (const juce::String& outputId);

// Whether the sound server can capture the streams of one program (and of everything but us).
bool supportsProgramCapture();

// The input devices, in the order the device type reports them.
std::vector<InputDevice> listInputs();

// Asks the desktop to keep the computer from sleeping (true) or releases that request (false).
void keepAwake (bool awake);

// Seconds since the user's last keyboard or mouse input; 0 when unknown.
double idleSeconds();

// The pure halves of the lists above, given what the sound server reported.
struct ServerOutput
{
    juce::String id, description;
};
std::vector<OutputDevice> arrangeOutputs (const std::vector<ServerOutput>& outputs, const juce::String& defaultId);

struct ServerPlayback
{
    int processId = 0;
    juce::String binary, applicationName, role;
};
std::vector<PlayingProgram> arrangePrograms (const std::vector<ServerPlayback>& streams, int ownProcessId);

} // namespace spoolbox
