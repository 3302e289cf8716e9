/*
 * Turns a family name and style into an installed font file in two steps. Fontconfig first picks a
 * file, using the system configuration with the alias rules above it added; FreeType then opens
 * that file to read the names it carries. The caller therefore gets the names of the font found,
 * not the one asked for. Requests share a single configuration and take its lock for the whole
 * lookup.
 */
#include "FontMatch.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>

namespace spoolbox
{

namespace
{
// Stand-ins for the typefaces the skins and views ask for. They are accepted after the family
// itself, so a machine that has the real font uses it.
const char* const aliasRules = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="same"><family>Arial</family>
    <accept><family>Liberation Sans</family><family>Arimo</family></accept></alias>
  <alias binding="same"><family>Arial Black</family>
    <accept><family>Lato Black</family><family>DejaVu Sans</family></accept></alias>
  <alias binding="same"><family>Segoe Print</family>
    <accept><family>Comic Neue</family><family>Comic Sans MS</family></accept></alias>
  <alias binding="same"><family>Consolas</family>
    <accept><family>Inconsolata</family><family>Liberation Mono</family><family>DejaVu Sans Mono</family></accept></alias>
</fontconfig>
)";

// Fontconfig's configurations are not safe to share between threads: one lock guards ours.
struct Matcher
{
    Matcher()
    {
        config = FcInitLoadConfigAndFonts();
        if (config != nullptr)
            FcConfigParseAndLoadFromMemory (config, reinterpret_cast<const FcChar8*> (aliasRules), FcFalse);
    }

    std::mutex lock;
    FcConfig* config = nullptr;
};

// C++ runs this initialisation once even when several threads arrive together, so the
// configuration is loaded on the first request, which is slower than later ones.
Matcher& matcher()
{
    static Matcher instance; // lives until the process ends
    return instance;
}

// The family and style names as FreeType (and so the framework's font list) reads them.
bool readNames (const char* path, int index, InstalledFont& out)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType (&library) != 0)
        return false;

    bool ok = false;
    FT_Face face = nullptr;
    if (FT_New_Face (library, path, index, &face) == 0)
    {
        if (face->family_name != nullptr)
        {
            out.family = juce::String::fromUTF8 (face->family_name);
            out.style = juce::String::fromUTF8 (face->style_name != nullptr ? face->style_name : "Regular");
            ok = out.family.isNotEmpty();
        }
        FT_Done_Face (face);
    }
    FT_Done_FreeType (library);
    return ok;
}
} // namespace

InstalledFont matchInstalledFont (const juce::String& family, bool bold, bool italic)
{
    auto& m = matcher();
    const std::lock_guard<std::mutex> guard (m.lock);
    // A configuration that could not be loaded is not tried again: every later request returns an
    // invalid font too.
    if (m.config == nullptr)
        return {};

    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr)
        return {};
    FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> (family.toRawUTF8()));
    FcPatternAddInteger (pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger (pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool (pattern, FC_SCALABLE, FcTrue);
    // The order matters: the configuration's rules, aliases included, edit the pattern first, then
    // defaults fill what is still unset, and FcFontMatch expects both to be done.
    FcConfigSubstitute (m.config, pattern, FcMatchPattern);
    FcDefaultSubstitute (pattern);

    InstalledFont result;
    FcResult outcome = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch (m.config, pattern, &outcome))
    {
        // The string belongs to the match pattern, so it must be used before FcPatternDestroy.
        FcChar8* path = nullptr;
        int index = 0;
        if (FcPatternGetString (match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr)
        {
            // Picks the face inside a collection file that holds several; it stays 0 when the
            // pattern names none.
            FcPatternGetInteger (match, FC_INDEX, 0, &index);
            const auto* filePath = reinterpret_cast<const char*> (path);
            if (readNames (filePath, index, result))
                result.file = juce::File (juce::String::fromUTF8 (filePath));
            else
                result = {};
        }
        FcPatternDestroy (match);
    }
    FcPatternDestroy (pattern);
    return result;
}

} // namespace spoolbox
