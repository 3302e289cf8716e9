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

// The installed family and style that stand in for a requested one, looked up once per request.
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

juce::Font makeFont (const Resolved& r, float height)
{
    return juce::Font (r.family, r.style, height);
}
} // namespace

// The four typefaces are resolved once each; painters then only build fonts. Arial Black is a
// heavy face: asking for bold lets a stand-in without a black weight use its boldest one. The
// style that comes back is the installed file's own (Lato's "Black Italic").
juce::Font logoFont (float height)
{
    static const auto resolved = resolver().resolve ("Arial Black", true, true);
    return makeFont (resolved, height);
}

juce::Font uiFont (float height, int styleFlags)
{
    static const Resolved resolved[] = { resolver().resolve ("Arial", false, false),
                                         resolver().resolve ("Arial", true, false),
                                         resolver().resolve ("Arial", false, true),
                                         resolver().resolve ("Arial", true, true) };
    const int index = ((styleFlags & juce::Font::bold) != 0 ? 1 : 0) + ((styleFlags & juce::Font::italic) != 0 ? 2 : 0);
    return makeFont (resolved[index], height);
}

juce::Font handwritingFont (float height)
{
    static const auto resolved = resolver().resolve ("Segoe Print", true, false);
    return makeFont (resolved, height);
}

juce::Font monoFont (float height)
{
    static const auto resolved = resolver().resolve ("Consolas", false, false);
    return makeFont (resolved, height);
}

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
