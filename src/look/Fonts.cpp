#include "Fonts.h"

#include "platform/FontMatch.h"

#include <map>
#include <mutex>

namespace spoolbox::ui
{

namespace
{
struct Resolved
{
    juce::String family;
    juce::String style;
};

// Family names that the framework's font list holds, and resolved stand-ins, cached per process.
class FamilyResolver
{
public:
    Resolved resolve (const juce::String& family, bool bold, bool italic)
    {
        const auto key = family + (bold ? "|b" : "|") + (italic ? "i" : "");
        const std::lock_guard<std::mutex> guard (lock);
        if (auto found = cache.find (key); found != cache.end())
            return found->second;

        Resolved result { family, juce::Font (family, 10.0f, styleFlags (bold, italic)).getTypefaceStyle() };
        const auto installed = matchInstalledFont (family, bold, italic);
        if (installed.isValid() && juce::Font::findAllTypefaceStyles (installed.family).contains (installed.style))
            result = { installed.family, installed.style };
        cache.emplace (key, result);
        return result;
    }

    static int styleFlags (bool bold, bool italic)
    {
        return (bold ? juce::Font::bold : 0) | (italic ? juce::Font::italic : 0);
    }

private:
    std::mutex lock;
    std::map<juce::String, Resolved> cache;
};

FamilyResolver& resolver()
{
    static FamilyResolver instance;
    return instance;
}

juce::Font installedFont (const char* family, float height, bool bold, bool italic)
{
    const auto r = resolver().resolve (family, bold, italic);
    return juce::Font (r.family, r.style, height);
}
} // namespace

// Arial Black is a heavy face; asking for bold lets a fallback without a black weight use its
// boldest one. The style that comes back is the installed file's own (Lato's "Black Italic").
juce::Font logoFont (float height) { return installedFont ("Arial Black", height, true, true); }

juce::Font uiFont (float height, int styleFlags)
{
    return installedFont ("Arial", height, (styleFlags & juce::Font::bold) != 0, (styleFlags & juce::Font::italic) != 0);
}

juce::Font handwritingFont (float height) { return installedFont ("Segoe Print", height, true, false); }
juce::Font monoFont (float height) { return installedFont ("Consolas", height, false, false); }

juce::Font withInstalledFamily (const juce::Font& font)
{
    const auto& name = font.getTypefaceName();
    if (name.startsWithChar ('<') || juce::Font::findAllTypefaceStyles (name).contains (font.getTypefaceStyle()))
        return font;

    const auto r = resolver().resolve (name, font.isBold(), font.isItalic());
    auto result = font;
    result.setTypefaceName (r.family);
    result.setTypefaceStyle (r.style);
    return result;
}

} // namespace spoolbox::ui
