/*
 * Hands JUCE's ALSA device type to the caller as an owning pointer.
 */
#include "InputDevices.h"

namespace spoolbox
{

std::unique_ptr<juce::AudioIODeviceType> createInputDeviceType()
{
    return std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
}

} // namespace spoolbox
