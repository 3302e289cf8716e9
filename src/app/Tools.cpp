/*
 * Runs the one-shot tools that write a skin, an icon or a snapshot and report success as a bool.
 * The icon path draws an image and hands it to the PNG writer, which supplies an encoder and a
 * read-back test to the file-replacing helper.
 */
#include "Tools.h"

#include "Snapshot.h"
#include "look/Icon.h"
#include "look/Skin.h"
#include "platform/SafeWrite.h"

namespace spoolbox
{

bool runTool (const StartOptions& options)
{
    // Bad option values end the run before any file is touched.
    if (! options.toolValuesOk)
        return false;

    switch (options.tool)
    {
    case StartOptions::Tool::writeSkin:
        return ui::writeSkinFile (ui::skinAt (options.skinIndex), options.toolFile);
    case StartOptions::Tool::icon:
        return writeIcon (options.toolFile, options.iconSize);
    case StartOptions::Tool::snapshot:
        return writeSnapshot (options.toolFile, options.scale, options.state, options.skinIndex);
    case StartOptions::Tool::none:
        break;
    }
    return false;
}

bool writeIcon (const juce::File& file, int size)
{
    // Checked here too, since the function can be called without going through runTool.
    if (size < 1 || size > StartOptions::maxIconSize)
        return false;
    return writePngFile (ui::drawIcon (size), file);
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
        // Only decoding and dimensions are compared, not pixels: a 256 x 256 icon must come back
        // as 256 x 256.
        return back.isValid() && back.getWidth() == image.getWidth() && back.getHeight() == image.getHeight();
    };
    return writeFileSafely (target, write, check);
}

} // namespace spoolbox
