#pragma once

#include <array>
#include <juce_graphics/juce_graphics.h>
#include <vector>

namespace spoolbox::ui
{

// The finish painted on the deck face.
enum class FaceKind : int
{
    brushed = 0,
    champagne = 1,
    matte = 2,
    hammered = 3,
    glass = 4
};

// One colour scheme. Painters read currentSkin() at paint time and never keep colours.
struct Skin
{
    juce::String name;
    juce::String blurb;
    FaceKind face = FaceKind::brushed;
    bool woodCheeks = false;

    juce::Colour desk, faceLight, faceDark, faceEdge, engraving, engravingShadow;
    std::array<juce::Colour, 3> stripes;
    juce::Colour badge, badgeShadow, band, bandLight, bandText;
    juce::Colour keyTop, keyFace, keyFront, keySymbol, recKey;
    juce::Colour smallKeyLight, smallKeyDark, smallKeyEdge, smallKeyText;
    juce::Colour knobCapLight, knobCapDark, knobSkirtLight, knobSkirtDark, knobPointer;
    juce::Colour lamp, screen, wave, waveDim, cream, red;
    juce::Colour vfd, vfdGhost, vfdGlass;
    juce::Colour vuFaceLight, vuFaceDark, vuScale, vuRed, vuNeedle, vuBezelLight, vuBezelDark;

    bool builtIn = true;
    juce::File sourceFile;
    juce::Image facePicture;

    // Every colour, in field order (the stripes at their place): 44 in all.
    std::array<juce::Colour*, 44> colours();
    std::array<const juce::Colour*, 44> colours() const;
};

// The 41 named colours: their keys in skin files (the field names) and their fields, in file order.
struct SkinColourKey
{
    const char* key;
    juce::Colour Skin::*field;
};
const std::array<SkinColourKey, 41>& skinColourKeys();

// The skin table: the ten built-ins first, then the user's skin files.
int skinCount();
const Skin& skinAt (int index); // clamped to the table
const Skin& currentSkin();
int currentSkinIndex();
void setCurrentSkin (int index); // clamped; the caller repaints
bool selectSkinByName (const juce::String& name);

juce::String faceKindName (FaceKind);
FaceKind faceKindFromName (const juce::String&);

juce::String formatSkinColour (juce::Colour);
juce::Colour parseSkinColour (const juce::String& text, juce::Colour fallback);

// ".tapecolors" files (JSON).
juce::String skinToJson (const Skin&);
bool readSkinFile (const juce::String& jsonText, Skin& out);
bool writeSkinFile (const Skin&, const juce::File& target);

// "Colors" beside the executable, then "Colors" in the per-user data folder (where copies go).
std::vector<juce::File> skinFolders();
int reloadSkins (const std::vector<juce::File>& folders);

std::vector<Skin> makeBuiltInSkins();

// Bounds on skin files, which are outside input.
namespace skinLimits
{
constexpr juce::int64 maxFileBytes = 256 * 1024;
constexpr int maxNestingDepth = 16;
constexpr int maxFilesPerFolder = 256;
constexpr juce::int64 maxPictureBytes = 16 * 1024 * 1024;
constexpr int maxPictureEdge = 4096;
constexpr juce::int64 maxPicturePixelsInTable = 64 * 1024 * 1024; // all face pictures together
} // namespace skinLimits

// The face picture beside a skin file: a PNG of at most maxPictureBytes, maxPictureEdge pixels a
// side and pixelBudget pixels; null when missing or refused.
juce::Image loadFacePicture (const juce::File& png, juce::int64 pixelBudget = (juce::int64) skinLimits::maxPictureEdge *
                                                                              skinLimits::maxPictureEdge);

} // namespace spoolbox::ui
