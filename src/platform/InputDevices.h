#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <memory>

namespace spoolbox
{

// The device type through which inputs are listed and opened (ALSA, reaching the sound server
// through its plug-in); null when there is none.
std::unique_ptr<juce::AudioIODeviceType> createInputDeviceType();

} // namespace spoolbox
