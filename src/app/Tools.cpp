#include "Tools.h"

#include "look/Skin.h"
#include "platform/SafeWrite.h"

namespace spoolbox
{

bool runTool (const StartOptions& options)
{
    if (! options.toolValuesOk)
        return false;

    switch (options.tool)
    {
        case StartOptions::Tool::writeSkin: return ui::writeSkinFile (ui::skinAt (options.skinIndex), options.toolFile);
        case StartOptions::Tool::snapshot: // drawn with writeSnapshot once the desk exists
        case StartOptions::Tool::icon:     // drawn with writeIcon once the cassette view exists
        case StartOptions::Tool::none: break;
    }
    return false;
}

bool writePngFile (const juce::Image& image, const juce::File& target)
{
    if (! image.isValid())
        return false;

    auto write = [&image] (juce::OutputStream& out)
    {
        juce::PNGImageFormat png;
        return png.writeImageToStream (image, out);
    };
    auto check = [&image] (const juce::File& written)
    {
        const auto back = juce::PNGImageFormat::loadFrom (written);
        return back.isValid() && back.getWidth() == image.getWidth() && back.getHeight() == image.getHeight();
    };
    return writeFileSafely (target, write, check);
}

} // namespace spoolbox
