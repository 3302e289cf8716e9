#pragma once

// What the recorder can record from, as the sound server and the input devices report it. Free
// functions, called on the message thread. The records are those of platform/SoundSources.h; the
// two power functions the session uses while recording are in platform/Power.h.

#include "engine/RecordSource.h"
#include "platform/Power.h"
#include "platform/SoundSources.h"

#include <juce_core/juce_core.h>
#include <vector>

namespace spoolbox
{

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

// The pure halves of the lists above, given what the sound server reported.
std::vector<OutputDevice> arrangeOutputs (const std::vector<ServerOutput>& outputs, const juce::String& defaultId);
std::vector<PlayingProgram> arrangePrograms (const std::vector<ServerPlayback>& streams, int ownProcessId);

} // namespace spoolbox
