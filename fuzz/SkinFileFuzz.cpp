// libFuzzer target for the skin-file reader: any bytes, read as a ".tapecolors" text.
#include "look/Skin.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::createStringFromData (data, (int) std::min<size_t> (size, 1 << 20));
    spoolbox::ui::Skin skin;
    if (spoolbox::ui::readSkinFile (text, skin))
    {
        // What was read writes out and reads back as the same skin.
        spoolbox::ui::Skin again;
        if (! spoolbox::ui::readSkinFile (spoolbox::ui::skinToJson (skin), again) || again.name != skin.name)
            __builtin_trap();
    }
    return 0;
}
