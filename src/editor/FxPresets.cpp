/*
 * Turns a track's speed, pitch and reverb values into named presets and back, and keeps the list
 * as JSON text in the settings. Reading goes from loadFxPresets through readFxPresets to
 * parseStored, which tests the text before the JSON parser sees it; the numbers are then clamped
 * one by one. Storing and removing both load the list, change it, put unreadable text aside and
 * write the whole list again through fxPresetsText. A sound value takes part in applyTo, matches,
 * fxPresetFromMix, readFxPresets and fxPresetsText, so a new one has to be added to all five.
 */
#include "FxPresets.h"

#include "look/JsonLimits.h"

#include <cmath>

namespace spoolbox::ui
{

namespace
{

const char* const presetsKey = "fxPresets";
const char* const keptAsideKey = "fxPresetsUnreadable";

bool close (float presetValue, float mixValue)
{
    // The preset value sets the tolerance, so the argument order matters. A decay of 3.5 allows
    // 0.00175: 3.501 matches and 3.502 does not. Below 1 the tolerance stays at 0.0005.
    return std::abs (mixValue - presetValue) < 0.0005f * std::max (std::abs (presetValue), 1.0f);
}

// The stored text when it can be parsed safely; nullopt-like false when it cannot be read.
bool parseStored (const juce::String& text, juce::var& root)
{
    // Root is left untouched here, so a caller can get true together with a void root.
    if (text.trim().isEmpty())
        return true; // an empty list
    // The size test comes first: it bounds the scans after it and makes the cast to int fit.
    // Nesting is limited before parsing because the parser recurses with depth.
    if (text.getNumBytesAsUTF8() > (size_t) fxPresetLimits::maxTextBytes ||
        ! juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()) ||
        nestsTooDeep (text, fxPresetLimits::maxNesting) || holdsOverlongInteger (text))
        return false;
    return juce::JSON::parse (text, root).wasOk() && root.isArray();
}

// Before a store or remove replaces text that could not be read, it is kept under its own key.
void keepUnreadableAside (juce::PropertiesFile& settings)
{
    // Has to run before saveFxPresets, which overwrites the very text that is copied here. Blank
    // text counts as readable and is not kept.
    juce::var root;
    const auto text = settings.getValue (presetsKey);
    if (! parseStored (text, root))
        settings.setValue (keptAsideKey, text);
}

} // namespace

TrackMix UserFxPreset::applyTo (TrackMix target) const
{
    target.speed = speed;
    target.pitch = pitch;
    target.pitchKeepTempo = pitchKeepTempo;
    target.mix = mix;
    target.size = size;
    target.decay = decay;
    target.preDelay = preDelay;
    target.damping = damping;
    target.width = width;
    return target;
}

bool UserFxPreset::matches (const TrackMix& m) const
{
    return pitchKeepTempo == m.pitchKeepTempo && close (pitch, m.pitch) && close (speed, m.speed) &&
           close (mix, m.mix) && close (size, m.size) && close (decay, m.decay) && close (preDelay, m.preDelay) &&
           close (damping, m.damping) && close (width, m.width);
}

UserFxPreset fxPresetFromMix (const juce::String& name, const TrackMix& m)
{
    // Nothing is clamped or refused here: limits apply when the stored text is read back, and
    // storeFxPreset turns a blank name away.
    UserFxPreset preset;
    preset.name = name.trim();
    preset.speed = m.speed;
    preset.pitch = m.pitch;
    preset.pitchKeepTempo = m.pitchKeepTempo;
    preset.mix = m.mix;
    preset.size = m.size;
    preset.decay = m.decay;
    preset.preDelay = m.preDelay;
    preset.damping = m.damping;
    preset.width = m.width;
    return preset;
}

float readClampedFloat (const juce::var& element, const char* key, float defaultValue, float minimum, float maximum)
{
    const auto& value = element[key];
    // A missing key, a bool or a number written as a string such as "1.5" all end in the default.
    if (! (value.isInt() || value.isInt64() || value.isDouble()))
        return defaultValue;
    // Clamped as a double first: a huge number must not overflow the float.
    const double d = (double) value;
    // Both comparisons in jlimit are false for NaN, so it would pass through unclamped.
    if (std::isnan (d))
        return defaultValue;
    return (float) juce::jlimit ((double) minimum, (double) maximum, d);
}

std::vector<UserFxPreset> loadFxPresets (juce::PropertiesFile& settings)
{
    // The flag is dropped here; fxPresetsUnreadable tells an unreadable text from an empty list.
    bool readable = true;
    return readFxPresets (settings.getValue (presetsKey), readable);
}

std::vector<UserFxPreset> readFxPresets (const juce::String& text, bool& readable)
{
    std::vector<UserFxPreset> presets;
    juce::var root;
    readable = parseStored (text, root);
    // Blank text is readable but leaves root void, so the array test is what keeps getArray from
    // being dereferenced as null.
    if (! readable || ! root.isArray())
        return presets;
    for (const auto& element : *root.getArray())
    {
        // A bad element or a blank name costs only that element; the rest of the list still loads.
        if (element.getDynamicObject() == nullptr)
            continue;
        const auto& name = element["name"];
        UserFxPreset preset;
        preset.name = name.isString() ? name.toString().trim() : juce::String();
        if (preset.name.isEmpty())
            continue;
        // The defaults repeat the initialisers in UserFxPreset, so an absent key equals a fresh
        // preset; change both together. A stored speed of 9 becomes 2.0, and 0.1 becomes 0.5.
        preset.speed = readClampedFloat (element, "speed", 1.0f, 0.5f, 2.0f);
        preset.pitch = readClampedFloat (element, "pitch", 0.0f, -12.0f, 12.0f);
        preset.pitchKeepTempo = element.hasProperty ("pitchKeepTempo") ? (bool) element["pitchKeepTempo"] : true;
        preset.mix = readClampedFloat (element, "mix", 0.0f, 0.0f, 1.0f);
        preset.size = readClampedFloat (element, "size", 0.7f, 0.0f, 1.0f);
        preset.decay = readClampedFloat (element, "decay", 3.5f, 0.1f, 30.0f);
        preset.preDelay = readClampedFloat (element, "preDelay", 30.0f, 0.0f, 500.0f);
        preset.damping = readClampedFloat (element, "damping", 0.5f, 0.0f, 1.0f);
        preset.width = readClampedFloat (element, "width", 1.0f, 0.0f, 1.0f);
        presets.push_back (preset);
    }
    return presets;
}

bool fxPresetsUnreadable (juce::PropertiesFile& settings)
{
    juce::var root;
    return ! parseStored (settings.getValue (presetsKey), root);
}

bool storeFxPreset (juce::PropertiesFile& settings, UserFxPreset preset)
{
    preset.name = preset.name.trim();
    if (preset.name.isEmpty())
        return false;
    auto presets = loadFxPresets (settings);
    // Names are trimmed on both sides, here and in readFxPresets, but case counts: "Dub" and "dub"
    // are two presets.
    auto same =
        std::find_if (presets.begin(), presets.end(), [&] (const UserFxPreset& p) { return p.name == preset.name; });
    if (same != presets.end())
        *same = preset;
    else
        presets.push_back (preset);
    // If the old text was unreadable, the loaded list was empty, so the save below would leave
    // only the new preset under the main key.
    keepUnreadableAside (settings);
    return saveFxPresets (settings, presets);
}

bool removeFxPreset (juce::PropertiesFile& settings, const juce::String& name)
{
    auto presets = loadFxPresets (settings);
    const auto trimmed = name.trim();
    presets.erase (
        std::remove_if (presets.begin(), presets.end(), [&] (const UserFxPreset& p) { return p.name == trimmed; }),
        presets.end());
    keepUnreadableAside (settings);
    // The list is written even if no name matched, so true speaks of the save and not of a
    // removal.
    return saveFxPresets (settings, presets);
}

bool saveFxPresets (juce::PropertiesFile& settings, const std::vector<UserFxPreset>& presets)
{
    settings.setValue (presetsKey, fxPresetsText (presets));
    // Also true when there was no change waiting to be written.
    return settings.saveIfNeeded();
}

juce::String fxPresetsText (const std::vector<UserFxPreset>& presets)
{
    juce::Array<juce::var> list;
    for (const auto& p : presets)
    {
        // The var made at the end of the loop takes over this reference-counted object, so it
        // needs no delete.
        auto* object = new juce::DynamicObject();
        object->setProperty ("name", p.name);
        object->setProperty ("speed", (double) p.speed);
        object->setProperty ("pitch", (double) p.pitch);
        object->setProperty ("pitchKeepTempo", p.pitchKeepTempo);
        object->setProperty ("mix", (double) p.mix);
        object->setProperty ("size", (double) p.size);
        object->setProperty ("decay", (double) p.decay);
        object->setProperty ("preDelay", (double) p.preDelay);
        object->setProperty ("damping", (double) p.damping);
        object->setProperty ("width", (double) p.width);
        list.add (juce::var (object));
    }
    // Fifteen decimal places are enough for a value such as 0.7f to come back as the same float.
    return juce::JSON::toString (juce::var (list), true, 15);
}

} // namespace spoolbox::ui
