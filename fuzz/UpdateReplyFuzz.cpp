// The update server's reply, read as the About panel's check reads it.
#include "app/UpdateCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    spoolbox::UpdateInfo info;
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    const auto result = spoolbox::parseUpdateReply (text, info, "https://updates.example.org");
    if (result.isEmpty())
        spoolbox::isNewerVersion (info.version, "1.4.13");
    return 0;
}
