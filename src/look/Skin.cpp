/*
 * Holds the table of colour schemes and the index of the current one, and converts schemes to and
 * from JSON files. reloadSkins rebuilds the table: built-ins first, then the files of the given
 * folders, passed through readSkinFile for the colours and facePictureFor for the picture. The
 * current skin is found again by name, since indices may shift. References from skinAt and
 * currentSkin point into the table, so they must not be held across a reload.
 */
#include "Skin.h"

#include "JsonLimits.h"
#include "platform/Places.h"
#include "platform/RegularFile.h"
#include "platform/SafeWrite.h"

#include <cstring>
#include <map>

namespace spoolbox::ui
{

// ---------------------------------------------------------------------------------------------
// clang-format off
std::array<juce::Colour*, 44> Skin::colours()
{
    // The order must follow the fields, with the stripes after engravingShadow. The size is the 41
    // named colours plus 3 stripes; an entry removed without lowering the 44 still compiles and
    // leaves a null pointer at the end.
    return { &desk,          &faceLight,      &faceDark,      &faceEdge,      &engraving,      &engravingShadow,
             &stripes[0],    &stripes[1],     &stripes[2],    &badge,         &badgeShadow,    &band,
             &bandLight,     &bandText,       &keyTop,        &keyFace,       &keyFront,       &keySymbol,
             &recKey,        &smallKeyLight,  &smallKeyDark,  &smallKeyEdge,  &smallKeyText,   &knobCapLight,
             &knobCapDark,   &knobSkirtLight, &knobSkirtDark, &knobPointer,   &lamp,           &screen,
             &wave,          &waveDim,        &cream,         &red,           &vfd,            &vfdGhost,
             &vfdGlass,      &vuFaceLight,    &vuFaceDark,    &vuScale,       &vuRed,          &vuNeedle,
             &vuBezelLight,  &vuBezelDark };
}
// clang-format on

std::array<const juce::Colour*, 44> Skin::colours() const
{
    // The cast serves to reuse the one list above; nothing is written through it, and the pointers
    // go out as const.
    auto mutableColours = const_cast<Skin*> (this)->colours();
    std::array<const juce::Colour*, 44> result;
    std::copy (mutableColours.begin(), mutableColours.end(), result.begin());
    return result;
}

const std::array<SkinColourKey, 41>& skinColourKeys()
{
    // These strings are the file format: renaming one makes existing files lose that colour,
    // because the reader skips keys it does not know. skinToJson writes the colours in this order.
    // The stripes are missing here because files keep them in an array of their own.
    static const std::array<SkinColourKey, 41> keys { {
        { "desk", &Skin::desk },
        { "faceLight", &Skin::faceLight },
        { "faceDark", &Skin::faceDark },
        { "faceEdge", &Skin::faceEdge },
        { "engraving", &Skin::engraving },
        { "engravingShadow", &Skin::engravingShadow },
        { "badge", &Skin::badge },
        { "badgeShadow", &Skin::badgeShadow },
        { "band", &Skin::band },
        { "bandLight", &Skin::bandLight },
        { "bandText", &Skin::bandText },
        { "keyTop", &Skin::keyTop },
        { "keyFace", &Skin::keyFace },
        { "keyFront", &Skin::keyFront },
        { "keySymbol", &Skin::keySymbol },
        { "recKey", &Skin::recKey },
        { "smallKeyLight", &Skin::smallKeyLight },
        { "smallKeyDark", &Skin::smallKeyDark },
        { "smallKeyEdge", &Skin::smallKeyEdge },
        { "smallKeyText", &Skin::smallKeyText },
        { "knobCapLight", &Skin::knobCapLight },
        { "knobCapDark", &Skin::knobCapDark },
        { "knobSkirtLight", &Skin::knobSkirtLight },
        { "knobSkirtDark", &Skin::knobSkirtDark },
        { "knobPointer", &Skin::knobPointer },
        { "lamp", &Skin::lamp },
        { "screen", &Skin::screen },
        { "wave", &Skin::wave },
        { "waveDim", &Skin::waveDim },
        { "cream", &Skin::cream },
        { "red", &Skin::red },
        { "vfd", &Skin::vfd },
        { "vfdGhost", &Skin::vfdGhost },
        { "vfdGlass", &Skin::vfdGlass },
        { "vuFaceLight", &Skin::vuFaceLight },
        { "vuFaceDark", &Skin::vuFaceDark },
        { "vuScale", &Skin::vuScale },
        { "vuRed", &Skin::vuRed },
        { "vuNeedle", &Skin::vuNeedle },
        { "vuBezelLight", &Skin::vuBezelLight },
        { "vuBezelDark", &Skin::vuBezelDark },
    } };
    return keys;
}

// ---------------------------------------------------------------------------------------------
// The table. Used on the message thread only; its first creation is the one guarded step.
namespace
{
std::vector<Skin>& table()
{
    static std::vector<Skin> skins = makeBuiltInSkins();
    return skins;
}

int currentIndex = 0;

int clampIndex (int index)
{
    // With ten skins, 12 becomes 9 and -1 becomes 0. The table must hold at least one skin, since
    // an empty one has no valid index to clamp to.
    return juce::jlimit (0, (int) table().size() - 1, index);
}
} // namespace

int skinCount()
{
    return (int) table().size();
}
const Skin& skinAt (int index)
{
    return table()[(size_t) clampIndex (index)];
}
const Skin& currentSkin()
{
    return skinAt (currentIndex);
}
int currentSkinIndex()
{
    return currentIndex;
}
void setCurrentSkin (int index)
{
    currentIndex = clampIndex (index);
}

bool selectSkinByName (const juce::String& name)
{
    const auto& skins = table();
    for (size_t i = 0; i < skins.size(); ++i)
    {
        // The match is exact, including case, and the first one wins, so built-ins come before
        // user skins. Without a match the selection stays as it was, which reloadSkins relies on.
        if (skins[i].name == name)
        {
            currentIndex = (int) i;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
namespace
{
// Indexed by the FaceKind values, so the order must match the enum. The loop and range check below
// both count on five names.
const char* const faceNames[] = { "brushed", "champagne", "matte", "hammered", "glass" };
} // namespace

juce::String faceKindName (FaceKind kind)
{
    const int k = (int) kind;
    // A value outside the enum, possible through a cast, is written as "brushed".
    return faceNames[k >= 0 && k < 5 ? k : 0];
}

FaceKind faceKindFromName (const juce::String& name)
{
    for (int k = 0; k < 5; ++k)
        if (name == faceNames[k])
            return (FaceKind) k;
    return FaceKind::brushed;
}

juce::String formatSkinColour (juce::Colour colour)
{
    // Alpha comes first: opaque red gives "#FFFF0000".
    return juce::String::formatted ("#%08X", (unsigned int) colour.getARGB());
}

juce::Colour parseSkinColour (const juce::String& text, juce::Colour fallback)
{
    // "#102030" becomes "ff102030", opaque. Other lengths, such as "#123", and words such as "red"
    // give the fallback. The digits are checked before the conversion because getHexValue32
    // reports no error.
    auto digits = text.trim().removeCharacters ("#");
    if (digits.length() == 6)
        digits = "ff" + digits;
    if (digits.length() != 8 || ! digits.containsOnly ("0123456789abcdefABCDEF"))
        return fallback;
    return juce::Colour ((juce::uint32) digits.getHexValue32());
}

// ---------------------------------------------------------------------------------------------
// Skin files.
juce::String skinToJson (const Skin& skin)
{
    // DynamicObject is reference counted, so the raw pointer is owned once it is put into a var;
    // this one is wrapped at the end, colours when it is added.
    auto* root = new juce::DynamicObject();
    root->setProperty ("name", skin.name);
    root->setProperty ("blurb", skin.blurb);
    root->setProperty ("face", faceKindName (skin.face));
    root->setProperty ("woodCheeks", skin.woodCheeks);

    juce::Array<juce::var> stripes;
    for (const auto& stripe : skin.stripes)
        stripes.add (formatSkinColour (stripe));
    root->setProperty ("stripes", stripes);

    auto* colours = new juce::DynamicObject();
    for (const auto& key : skinColourKeys())
        colours->setProperty (key.key, formatSkinColour (skin.*key.field));
    root->setProperty ("colours", juce::var (colours));

    root->setProperty ("_about", "A Spoolbox skin. Colours are #RRGGBB or #AARRGGBB. face: brushed, champagne, matte, "
                                 "hammered or glass. A picture named like this file with .png is stretched over the "
                                 "face.");

    // Line ends are first reduced to \n and then widened to \r\n, so the file is the same on each
    // platform and an existing \r\n does not become \r\r\n.
    const auto text = juce::JSON::toString (juce::var (root), false, 15);
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

namespace
{
// The framework's JSON reader turns each \u escape into a character of its own, so a character
// beyond the first 65536, which JSON writers (the framework's too) escape as a surrogate pair, comes
// out as two halves: join them, and make a half without its partner the replacement character.
juce::String joinSurrogates (const juce::String& text)
{
    const auto isHigh = [] (juce::juce_wchar c) { return c >= 0xd800 && c <= 0xdbff; };
    const auto isLow = [] (juce::juce_wchar c) { return c >= 0xdc00 && c <= 0xdfff; };
    bool halves = false;
    // A first pass looks for halves, so ordinary text is returned without being rebuilt.
    for (auto p = text.getCharPointer(); ! p.isEmpty() && ! halves;)
    {
        const auto c = p.getAndAdvance();
        halves = isHigh (c) || isLow (c);
    }
    if (! halves)
        return text;

    juce::String out;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        // For example, d83d and de00 give 0x10000 + (0x3d << 10) + 0x200 = 0x1f600. Peeking at *p
        // is fine on the last character, where it reads the terminator.
        if (isHigh (c) && isLow (*p))
            c = 0x10000 + ((c - 0xd800) << 10) + (p.getAndAdvance() - 0xdc00);
        else if (isHigh (c) || isLow (c))
            c = 0xfffd;
        out += juce::String::charToString (c);
    }
    return out;
}

juce::String stringMember (const juce::var& object, const char* key)
{
    const auto& value = object[key];
    // A missing member or one of another type reads as empty, so a file whose name is a number is
    // refused like one without a name.
    return value.isString() ? joinSurrogates (value.toString()) : juce::String();
}
} // namespace

bool readSkinFile (const juce::String& jsonText, Skin& out)
{
    // Size and nesting are checked before parsing, because the parser recurses into nested values.
    if (jsonText.getNumBytesAsUTF8() > (size_t) skinLimits::maxFileBytes ||
        nestsTooDeep (jsonText, skinLimits::maxNestingDepth))
        return false;

    juce::var root;
    if (! juce::JSON::parse (jsonText, root).wasOk() || root.getDynamicObject() == nullptr)
        return false;

    // Working on a copy of the first skin means a missing or unreadable colour keeps that skin's
    // value, and out stays untouched on failure. The blurb, face and woodCheeks do not inherit:
    // left out, they become empty, brushed and false.
    Skin skin = skinAt (0);
    skin.builtIn = false;

    skin.name = stringMember (root, "name").trim();
    if (skin.name.isEmpty())
        return false;
    skin.blurb = stringMember (root, "blurb");
    skin.face = faceKindFromName (stringMember (root, "face"));
    skin.woodCheeks = (bool) root["woodCheeks"];

    // Two entries change the first two stripes and leave the third; entries past the third are
    // ignored.
    if (const auto* stripes = root["stripes"].getArray())
        for (int i = 0; i < juce::jmin (3, stripes->size()); ++i)
            skin.stripes[(size_t) i] = parseSkinColour (stripes->getReference (i).toString(), skin.stripes[(size_t) i]);

    const auto& colours = root["colours"];
    if (auto* object = colours.getDynamicObject(); object != nullptr)
        for (const auto& key : skinColourKeys())
            if (object->hasProperty (key.key))
                skin.*key.field = parseSkinColour (object->getProperty (key.key).toString(), skin.*key.field);

    // Neither comes from the JSON text. reloadSkins fills in both afterwards, because it knows the
    // file.
    skin.sourceFile = juce::File();
    skin.facePicture = juce::Image();
    out = std::move (skin);
    return true;
}

bool writeSkinFile (const Skin& skin, const juce::File& target)
{
    const auto text = skinToJson (skin);
    // The length is in UTF-8 bytes, not characters, so a name with accents is written whole.
    return writeFileSafely (target, [&text] (juce::OutputStream& out)
                            { return out.write (text.toRawUTF8(), text.getNumBytesAsUTF8()); });
}

// ---------------------------------------------------------------------------------------------
std::vector<juce::File> skinFolders()
{
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // The order sets the priority: reloadSkins lets a later folder replace a skin of the same
    // name, so the per-user copy wins.
    return { executable.getSiblingFile ("Colors"), userDataFolder().getChildFile ("Colors") };
}

juce::Image loadFacePicture (const juce::File& png, juce::int64 pixelBudget)
{
    // A pipe named like the picture would block the open: only a regular file is read.
    if (checkOutsideFile (png) != FileKind::readable || png.getSize() > skinLimits::maxPictureBytes)
        return {};

    juce::MemoryBlock bytes;
    {
        // Reading may go one byte past the limit, so a file that grew after the size check is
        // refused instead of being cut off.
        juce::FileInputStream in (png);
        if (! in.openedOk() ||
            in.readIntoMemoryBlock (bytes, skinLimits::maxPictureBytes + 1) > (size_t) skinLimits::maxPictureBytes)
            return {};
    }

    // Refuse by the header what would decode into a huge picture: the PNG signature, then IHDR.
    static const unsigned char signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    // 24 bytes cover the signature (8), the chunk length (4), "IHDR" (4), the width (4) and the
    // height (4), which is as far as bigEndian reads.
    if (bytes.getSize() < 24 || std::memcmp (data, signature, 8) != 0 || std::memcmp (data + 12, "IHDR", 4) != 0)
        return {};
    auto bigEndian = [data] (int at)
    {
        // The casts come before the shifts, because a byte of 0x80 or more shifted by 24 would
        // overflow an int. The bytes 00 00 02 80 give 640.
        return ((juce::uint32) data[at] << 24) | ((juce::uint32) data[at + 1] << 16) |
               ((juce::uint32) data[at + 2] << 8) | data[at + 3];
    };
    const auto width = bigEndian (16), height = bigEndian (20);
    if (width == 0 || height == 0 || width > (juce::uint32) skinLimits::maxPictureEdge ||
        height > (juce::uint32) skinLimits::maxPictureEdge || (juce::int64) width * height > pixelBudget)
        return {};

    // The stream reads bytes in place without copying, so the block must outlive the decoding.
    juce::MemoryInputStream in (bytes, false);
    auto image = juce::PNGImageFormat().decodeImage (in);
    // The limits were judged by the header, so a picture that decodes to another size is refused.
    if (! image.isValid() || image.getWidth() != (int) width || image.getHeight() != (int) height)
        return {};
    return image;
}

namespace
{
// A face picture as it was decoded, kept while its file stays the same (size and time).
struct KeptPicture
{
    juce::int64 bytes = -1;
    juce::Time modified;
    juce::Image image;
};

juce::Image facePictureFor (const juce::File& png, juce::int64 pixelBudget, std::map<juce::String, KeptPicture>& kept,
                            std::map<juce::String, KeptPicture>& stillKept)
{
    const auto path = png.getFullPathName();
    const auto bytes = png.getSize();
    const auto modified = png.getLastModificationTime();
    // A kept picture must also fit the budget left now, since other pictures may have used more of
    // it this time. Hits and new pictures go into stillKept; a failed load is not kept, so the
    // next reload tries it again.
    if (const auto found = kept.find (path);
        found != kept.end() && found->second.bytes == bytes && found->second.modified == modified &&
        found->second.image.isValid() &&
        (juce::int64) found->second.image.getWidth() * found->second.image.getHeight() <= pixelBudget)
    {
        stillKept[path] = found->second;
        return found->second.image;
    }
    auto image = loadFacePicture (png, pixelBudget);
    if (image.isValid())
        stillKept[path] = { bytes, modified, image };
    return image;
}
} // namespace

int reloadSkins (const std::vector<juce::File>& folders)
{
    static std::map<juce::String, KeptPicture> keptPictures;
    std::map<juce::String, KeptPicture> stillKept;
    // A copy, not a reference: the next lines replace the table that holds the name.
    const auto remembered = currentSkin().name;
    auto& skins = table();
    skins = makeBuiltInSkins();

    int loaded = 0;
    // The budget is spent in loading order. Four pictures of 4096 by 4096 use it up; later skins
    // still load, but without a picture.
    juce::int64 pixelsLeft = skinLimits::maxPicturePixelsInTable;
    for (const auto& folder : folders)
    {
        if (! folder.isDirectory())
            continue;

        auto files =
            folder.findChildFiles (juce::File::findFiles, false, "*.tapecolors", juce::File::FollowSymlinks::yes);
        // Sorting before the cut makes the files kept, and which of two equal names wins,
        // independent of the order the file system lists them in.
        files.sort();
        if (files.size() > skinLimits::maxFilesPerFolder)
            files.removeRange (skinLimits::maxFilesPerFolder, files.size());

        for (const auto& file : files)
        {
            if (checkOutsideFile (file) != FileKind::readable || file.getSize() > skinLimits::maxFileBytes)
                continue;

            juce::MemoryBlock bytes;
            {
                juce::FileInputStream in (file);
                if (! in.openedOk() ||
                    in.readIntoMemoryBlock (bytes, skinLimits::maxFileBytes + 1) > (size_t) skinLimits::maxFileBytes)
                    continue;
            }

            Skin skin;
            if (! readSkinFile (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()), skin))
                continue;

            // A later file replaces an earlier user skin of the same name; built-ins are never
            // removed.
            skins.erase (std::remove_if (skins.begin(), skins.end(),
                                         [&skin] (const Skin& s) { return ! s.builtIn && s.name == skin.name; }),
                         skins.end());

            skin.sourceFile = file;
            skin.facePicture = facePictureFor (file.withFileExtension ("png"), pixelsLeft, keptPictures, stillKept);
            pixelsLeft -= (juce::int64) skin.facePicture.getWidth() * skin.facePicture.getHeight();
            skins.push_back (std::move (skin));
            // Counts the files read, so two files with the same skin name count as two.
            ++loaded;
        }
    }

    // Pictures not used in this reload are dropped here, so the cache does not outgrow the table's
    // files.
    keptPictures = std::move (stillKept);
    // The index is reset first because selectSkinByName leaves it alone when the remembered skin
    // is gone.
    currentIndex = 0;
    selectSkinByName (remembered);
    return loaded;
}

} // namespace spoolbox::ui
