// The "fxPresets" settings value, read as MY PRESETS reads it. What reads back is written again
// and must read back the same.
#include "editor/FxPresets.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
bool same (const spoolbox::ui::UserFxPreset& a, const spoolbox::ui::UserFxPreset& b)
{
    return a.name == b.name && a.speed == b.speed && a.pitch == b.pitch && a.pitchKeepTempo == b.pitchKeepTempo &&
           a.mix == b.mix && a.size == b.size && a.decay == b.decay && a.preDelay == b.preDelay &&
           a.damping == b.damping && a.width == b.width;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > 300 * 1024)
        return 0;
    // Built as the settings file's text is when it is loaded.
    const auto text = juce::String::createStringFromData (data, (int) size);
    bool readable = false;
    const auto presets = spoolbox::ui::readFxPresets (text, readable);
    if (! readable && ! presets.empty())
        std::abort();

    bool again = false;
    const auto back = spoolbox::ui::readFxPresets (spoolbox::ui::fxPresetsText (presets), again);
    if (! again || back.size() != presets.size())
        std::abort();
    for (size_t i = 0; i < back.size(); ++i)
        if (! same (back[i], presets[i]))
            std::abort();
    return 0;
}
