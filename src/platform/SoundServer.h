#pragma once

#include "platform/SoundSources.h"

#include <vector>

namespace spoolbox
{

// What the desktop's sound server reports, from a cache that a subscription keeps current.
// Message thread; the connection is made on first use and again after the server went away.

// The outputs in the server's order, and the default's id; false without a server.
bool soundServerOutputs (std::vector<ServerOutput>& outputs, juce::String& defaultId);

// Every playback stream.
std::vector<ServerPlayback> soundServerPlaybacks();

// The volume of the output with this id (the default output when empty); false when unknown.
bool soundServerVolume (const juce::String& outputId, OutputVolume& volume);

bool soundServerSupportsProgramCapture();

int ownProcessId();

} // namespace spoolbox
