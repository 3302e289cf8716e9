#pragma once

#include "model/TapeModel.h"

#include <juce_data_structures/juce_data_structures.h>
#include <vector>

namespace spoolbox::ui
{

// One of the user's own pitch, speed and reverb presets (MY PRESETS), kept in the settings value
// "fxPresets" as a JSON array on one line. A preset belongs to no tape: it serves every track.
struct UserFxPreset
{
    juce::String name;
    float speed = 1.0f;
    float pitch = 0.0f;
    bool pitchKeepTempo = true;
    float mix = 0.0f;
    float size = 0.7f;
    float decay = 3.5f;
    float preDelay = 30.0f;
    float damping = 0.5f;
    float width = 1.0f;

    // The mix with the preset's nine sound values; everything else of it unchanged.
    TrackMix applyTo (TrackMix mix) const;
    // Whether the mix sounds like the preset (each value within 0.0005 x max(|preset value|, 1)).
    bool matches (const TrackMix& mix) const;
};

namespace fxPresetLimits
{
constexpr int maxTextBytes = 256 * 1024;
constexpr int maxNesting = 8;
} // namespace fxPresetLimits

UserFxPreset fxPresetFromMix (const juce::String& name, const TrackMix& mix);
// One numeric key of a stored element: a JSON number clamped to the limits, else the default.
float readClampedFloat (const juce::var& element, const char* key, float defaultValue, float minimum, float maximum);

// The presets a stored text holds, in stored order; text that cannot be read gives an empty list
// and readable false.
std::vector<UserFxPreset> readFxPresets (const juce::String& text, bool& readable);
// The text that stores the list: a JSON array on one line.
juce::String fxPresetsText (const std::vector<UserFxPreset>& presets);

// The stored list, in stored order; text that cannot be read gives an empty list.
std::vector<UserFxPreset> loadFxPresets (juce::PropertiesFile& settings);
// Whether "fxPresets" holds text that could not be read (it is kept aside before it is replaced).
bool fxPresetsUnreadable (juce::PropertiesFile& settings);
// Stores a preset in place of the first of the same name, else at the end. False, and nothing
// written, for a blank name.
bool storeFxPreset (juce::PropertiesFile& settings, UserFxPreset preset);
// Removes every preset of the name and writes the rest back; false when the file could not be
// written.
bool removeFxPreset (juce::PropertiesFile& settings, const juce::String& name);
// Writes the whole list; false when the settings file could not be written (the value is set
// all the same).
bool saveFxPresets (juce::PropertiesFile& settings, const std::vector<UserFxPreset>& presets);

} // namespace spoolbox::ui
