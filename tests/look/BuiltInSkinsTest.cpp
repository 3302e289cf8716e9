/*
 * Holds the built-in skins to a fixed table of their colours and headings. Each test asks
 * makeBuiltInSkins for a new list and compares against that data, where a skin's place in the list
 * picks its column in expectedColours and its row in expectedHeadings. Colours are reached in two
 * ways, by key through colourByKey and by position through colours(), so both are held to the same
 * rows. Two more tests check how the faint display colour derives from the lit one and how
 * skinToJson spells a colour.
 */
#include "look/Skin.h"

#include <gtest/gtest.h>

using namespace spoolbox::ui;

namespace
{
// The built-in colours by key, one column per skin in table order.
struct ColourRow
{
    const char* key;
    // Written as alpha, red, green, blue, so 0x99FFFFFF is white at 153 of 255, or 60 percent. The
    // index is the skin's place in makeBuiltInSkins, so a further skin needs a further column,
    // here and in each row.
    juce::uint32 values[10];
};

// clang-format off
const ColourRow expectedColours[] = {
    { "desk",          { 0xFF15120F, 0xFF17120D, 0xFF0B0B0C, 0xFF0D0708, 0xFF0E0B09, 0xFF101210, 0xFF14120E, 0xFF04060A, 0xFF070906, 0xFF110B07 } },
    { "faceLight",     { 0xFFE6E7E5, 0xFFEEE3CC, 0xFF3A3B3F, 0xFFB8252C, 0xFF2E2A27, 0xFFA3A994, 0xFFE9E0C8, 0xFF1C2434, 0xFF35422F, 0xFF704228 } },
    { "faceDark",      { 0xFFA6A9A9, 0xFFBFAE8E, 0xFF1C1D20, 0xFF5E0D14, 0xFF15120F, 0xFF6C7363, 0xFFB6AC90, 0xFF090C14, 0xFF141A10, 0xFF361F12 } },
    { "faceEdge",      { 0xFF6F7273, 0xFF7A6A4E, 0xFF000000, 0xFFE8E4DC, 0xFF8A8580, 0xFF3A3F34, 0xFF5E5440, 0xFF2EE6FF, 0xFF7DFF5E, 0xFFD8A84A } },
    { "engraving",     { 0xFF35373A, 0xFF3D3124, 0xFFE2DDD2, 0xFFFFF0E6, 0xFFE8E0D0, 0xFF1F241C, 0xFF4A3F2E, 0xFFB8F3FF, 0xFFC8FFB0, 0xFFE9D7A8 } },
    { "engravingShadow", { 0x99FFFFFF, 0x80FFFFFF, 0xB2000000, 0x8C000000, 0xCC000000, 0x59FFFFFF, 0x80FFFFFF, 0x592EE6FF, 0xCC000000, 0xB2000000 } },
    { "stripes1",      { 0xFFE36D2C, 0xFFE9842F, 0xFFFF7A3D, 0xFFFFF0E6, 0xFFE23C2A, 0xFFB8302A, 0xFFC8102E, 0xFF2EE6FF, 0xFF7DFF5E, 0xFFD8A84A } },
    { "stripes2",      { 0xFFC2362A, 0xFFC74A2B, 0xFFE0452E, 0xFFE8E4DC, 0xFFF2A21B, 0xFF222422, 0xFFA00F26, 0xFF2A7BFF, 0xFFB04BFF, 0xFFB07A2A } },
    { "stripes3",      { 0xFF8F2420, 0xFF8A3A24, 0xFF9A2A20, 0xFF9A9690, 0xFFF5E04B, 0xFFE8E6DC, 0xFF6E0B1B, 0xFF8A5BFF, 0xFF2AFFD6, 0xFF7A4F1A } },
    { "badge",         { 0xFF25272A, 0xFF2E2419, 0xFFEFEAE0, 0xFFFFF6EE, 0xFFE8E4DC, 0xFF1F241C, 0xFF3A2F22, 0xFFE8FBFF, 0xFFD9FFCC, 0xFFF0DFB0 } },
    { "badgeShadow",   { 0xA6FFFFFF, 0x8CFFFFFF, 0xCC000000, 0x99000000, 0xCC000000, 0x59FFFFFF, 0x8CFFFFFF, 0x802EE6FF, 0x667DFF5E, 0xBF000000 } },
    { "band",          { 0xFF111112, 0xFF1B1510, 0xFF0D0D0F, 0xFF120809, 0xFF0B0A09, 0xFF23261F, 0xFF3A382F, 0xFF070A12, 0xFF0B0F09, 0xFF1E120B } },
    { "bandLight",     { 0xFF2A2A2C, 0xFF3A2E22, 0xFF242428, 0xFF2E1518, 0xFF262220, 0xFF3A3E34, 0xFF57554A, 0xFF1A2234, 0xFF232C1E, 0xFF3D2619 } },
    { "bandText",      { 0xFFF1EFE9, 0xFFF3E8D2, 0xFFFFA06A, 0xFFFFD9D6, 0xFFFFB55A, 0xFFDDE1CF, 0xFFF0EAD8, 0xFF7FE9FF, 0xFFB8FF9A, 0xFFF0DFB0 } },
    { "keyTop",        { 0xFF4A4B4D, 0xFF4E4238, 0xFF3C3D42, 0xFF4A4A4E, 0xFF4A4744, 0xFF5A6052, 0xFF5E5A4C, 0xFF2A3650, 0xFF3F4D37, 0xFF5E3C28 } },
    { "keyFace",       { 0xFF2E2F31, 0xFF2E2621, 0xFF222327, 0xFF2A2A2E, 0xFF2A2826, 0xFF3B4035, 0xFF3E3B31, 0xFF151B2A, 0xFF22291D, 0xFF38231A } },
    { "keyFront",      { 0xFF18191A, 0xFF17120E, 0xFF0E0E10, 0xFF0E0E10, 0xFF0D0C0B, 0xFF1C1F19, 0xFF1E1C17, 0xFF05070B, 0xFF0A0D08, 0xFF170E09 } },
    { "keySymbol",     { 0xFFE9E7E1, 0xFFF0E6D4, 0xFFF2EEE6, 0xFFF6F1EA, 0xFFF2EEE6, 0xFFE6E9DA, 0xFFF3EEDC, 0xFFD8F8FF, 0xFFE6FFD9, 0xFFF3E6C8 } },
    { "recKey",        { 0xFFC1272D, 0xFFC8322A, 0xFFD0282A, 0xFFFF2A3A, 0xFFD0282A, 0xFFB8302A, 0xFFC8102E, 0xFFFF2D6B, 0xFFFF3FA0, 0xFFB0302A } },
    { "smallKeyLight", { 0xFFF3F3F1, 0xFFF6EFE0, 0xFF4A4B50, 0xFFF3F3F1, 0xFFEEEEEA, 0xFFDCDFCF, 0xFFF6EFDE, 0xFF2E3A56, 0xFF4A5A40, 0xFFE6C372 } },
    { "smallKeyDark",  { 0xFFB9BCBC, 0xFFC9B99A, 0xFF2A2B2F, 0xFFB9BCBC, 0xFFA8A9A6, 0xFFA9AE9D, 0xFFC9BEA3, 0xFF161C2B, 0xFF232B1F, 0xFFA97D33 } },
    { "smallKeyEdge",  { 0xFF595C5D, 0xFF6B5A44, 0xFF000000, 0xFF4A1A1E, 0xFF3A3A38, 0xFF4B5044, 0xFF5E5440, 0xFF2EE6FF, 0xFF7DFF5E, 0xFF5A3A16 } },
    { "smallKeyText",  { 0xFF26282A, 0xFF2E2419, 0xFFEFEAE0, 0xFF26282A, 0xFF1E1E1E, 0xFF1F241C, 0xFF3A2F22, 0xFFD8F8FF, 0xFFD9FFCC, 0xFF2A1A0E } },
    { "knobCapLight",  { 0xFFF5F5F2, 0xFFF7F0E0, 0xFF5A5B60, 0xFFF5F5F2, 0xFFF2F2EE, 0xFF4A4A46, 0xFFF3EAD6, 0xFF2E3A52, 0xFF6A3590, 0xFF3E2D24 } },
    { "knobCapDark",   { 0xFF85888A, 0xFF9A8B70, 0xFF1E1F22, 0xFF85888A, 0xFF7A7C7C, 0xFF141412, 0xFFB5A98E, 0xFF0D1119, 0xFF1E0F2A, 0xFF120C08 } },
    { "knobSkirtLight", { 0xFF3D3E40, 0xFF4A3B2D, 0xFF2E2F33, 0xFF3A1C1F, 0xFF3A3634, 0xFF2E302A, 0xFF3A3A36, 0xFF1C2434, 0xFF2A3324, 0xFF2C1D15 } },
    { "knobSkirtDark", { 0xFF0D0D0E, 0xFF120D09, 0xFF050506, 0xFF0D0708, 0xFF0C0B0A, 0xFF0B0C0A, 0xFF0E0E0C, 0xFF04060A, 0xFF070906, 0xFF0A0604 } },
    { "knobPointer",   { 0xFF1E1F20, 0xFF1E1710, 0xFFFF9A55, 0xFFC8102E, 0xFF1A1816, 0xFFE6E9DA, 0xFFC8102E, 0xFF2EE6FF, 0xFF7DFF5E, 0xFFE3BF6A } },
    { "lamp",          { 0xFFF2B04A, 0xFFFFB347, 0xFFFF8A3D, 0xFFFFB0A8, 0xFFFF7A2A, 0xFFB9FFB0, 0xFFFF5A4A, 0xFF2EE6FF, 0xFF7DFF5E, 0xFFFFC46B } },
    { "screen",        { 0xFF14110D, 0xFF15100B, 0xFF0E0F12, 0xFF120B0C, 0xFF0E0F12, 0xFF0B100A, 0xFF1A1714, 0xFF060910, 0xFF080B06, 0xFF140D08 } },
    { "wave",          { 0xFFF2B04A, 0xFFFFB347, 0xFFFFA047, 0xFFFF7A6A, 0xFFFFA047, 0xFFC8FF7A, 0xFFFF4F4A, 0xFF2EE6FF, 0xFF7DFF5E, 0xFFE3BF6A } },
    { "waveDim",       { 0xFF6C6153, 0xFF6E5A44, 0xFF5F5247, 0xFF6B3A37, 0xFF5F5247, 0xFF4F5E3A, 0xFF6B3A37, 0xFF234650, 0xFF34502C, 0xFF6B5436 } },
    { "cream",         { 0xFFF4EAD2, 0xFFF6EAD0, 0xFFECE7DC, 0xFFFFF0E6, 0xFFECE7DC, 0xFFE6E4D4, 0xFFF3EAD6, 0xFFE8FBFF, 0xFFE6FFD9, 0xFFF3E6C8 } },
    { "red",           { 0xFFFF4B3A, 0xFFFF5A3C, 0xFFFF4B3A, 0xFFFF5A4A, 0xFFFF4B3A, 0xFFFF4B3A, 0xFFFF7A6A, 0xFFFF2D6B, 0xFFFF3FA0, 0xFFFF5A3C } },
    { "vfd",           { 0xFF7DF5D0, 0xFFFFC46B, 0xFFC9E4FF, 0xFFFFD1C8, 0xFFFF7A2A, 0xFFB9FFB0, 0xFFFF5A4A, 0xFF7FE9FF, 0xFFB04BFF, 0xFFFFB24A } },
    { "vfdGhost",      { 0x1A7DF5D0, 0x1AFFC46B, 0x1AC9E4FF, 0x1AFFD1C8, 0x1AFF7A2A, 0x1AB9FFB0, 0x1AFF5A4A, 0x1A7FE9FF, 0x1AB04BFF, 0x1AFFB24A } },
    { "vfdGlass",      { 0xFF0F1F1B, 0xFF1C1408, 0xFF101722, 0xFF1C0B0D, 0xFF1C0F06, 0xFF0D1A0C, 0xFF1C0E0C, 0xFF0A1522, 0xFF140A1C, 0xFF1C1006 } },
    { "vuFaceLight",   { 0xFFFFF0C2, 0xFFFFE9B8, 0xFFF4F1EA, 0xFFF6F3EE, 0xFFFFE3A6, 0xFFEAEDD9, 0xFFF6EFDC, 0xFF122033, 0xFF1C2A17, 0xFFF2E2B6 } },
    { "vuFaceDark",    { 0xFFD9B867, 0xFFD9A85A, 0xFFC9C4B8, 0xFFCFC9C0, 0xFFD39A44, 0xFFB9BEA4, 0xFFCDC0A0, 0xFF070E18, 0xFF0B130A, 0xFFC9A862 } },
    { "vuScale",       { 0xFF221D14, 0xFF2A1D10, 0xFF17181B, 0xFF1C1416, 0xFF2A1A0E, 0xFF1A1D16, 0xFF2E2419, 0xFFB8F3FF, 0xFFC8FFB0, 0xFF2A1A0E } },
    { "vuRed",         { 0xFFD4302A, 0xFFC93A2C, 0xFFD8302A, 0xFFD8102E, 0xFFD8302A, 0xFFB8302A, 0xFFC8102E, 0xFFFF2D6B, 0xFFFF3FA0, 0xFFB0302A } },
    { "vuNeedle",      { 0xFF141414, 0xFF1A120C, 0xFF101113, 0xFF1C1416, 0xFF1A120C, 0xFF111311, 0xFFC8102E, 0xFF2EE6FF, 0xFFB04BFF, 0xFF1A1008 } },
    { "vuBezelLight",  { 0xFF2B2B2C, 0xFF3A2F26, 0xFF202124, 0xFF2A2A2E, 0xFF8A8580, 0xFF3A3E34, 0xFF4A483E, 0xFF1C2434, 0xFF2A3324, 0xFF6A4A1E } },
    { "vuBezelDark",   { 0xFF0B0B0B, 0xFF0E0A07, 0xFF050506, 0xFF050506, 0xFF2A2826, 0xFF0E100D, 0xFF14130F, 0xFF04060A, 0xFF070906, 0xFF1E120B } },
};

struct Heading
{
    const char* name;
    const char* blurb;
    const char* face;
    bool woodCheeks;
};

// Rows stand in the order of the skins, which is also the column order above: Cherry is row 3 here
// and values[3] there. Moving a skin means moving both its row and its column.
const Heading expectedHeadings[] = {
    { "Silver", "Brushed aluminium, as it came", "brushed", false },
    { "Walnut", "Seventies hi-fi: champagne face, walnut cheeks, amber glow", "champagne", true },
    { "Studio", "Matte black, white meters, red-orange backlit labels", "matte", false },
    { "Cherry", "Red lacquer and chrome: the deck that gets noticed", "glass", false },
    { "8-Track", "A seventies car stereo: black vinyl, chrome, woodgrain and a rainbow stripe", "matte", true },
    { "Interrogation", "A precinct recorder: hammered grey-green, black Bakelite, a green CRT glow", "hammered", false },
    { "Polygraph", "A lie detector: cream and olive case, red ink traces", "champagne", false },
    { "Future Tech", "Dark glass and cyan light: the deck from a ship's bridge", "glass", false },
    { "Alien", "Not made here: a mottled hull, violet light, something alive inside", "hammered", false },
    { "1940s Studio", "Before tape: Bakelite, brass and the warm glow of valves", "glass", false },
};
// clang-format on

// The colour of a skin by its key; the stripes as "stripes1" to "stripes3".
juce::Colour colourByKey (const Skin& skin, const juce::String& key)
{
    // The number counts from 1 and the index from 0: "stripes1" gives 1 - 1 = 0, "stripes3" gives
    // 2. This branch returns before the key list is searched, so a stripes key has to end in a
    // number from 1 up.
    if (key.startsWith ("stripes"))
        return skin.stripes[(size_t) key.getTrailingIntValue() - 1];
    // Each entry pairs a key with a pointer to a member of Skin. k.field binds before the .*
    // operator, so the expression reads that member from the skin passed in.
    for (const auto& k : skinColourKeys())
        if (key == k.key)
            return skin.*k.field;
    // ADD_FAILURE marks the test as failed but lets it run on, so a value must still be returned.
    // The default colour is transparent black, which no table row holds, so the caller's
    // comparison fails as well.
    ADD_FAILURE() << "no colour key " << key;
    return {};
}
} // namespace

TEST (BuiltInSkins, TenInTableOrderWithTheirHeadings)
{
    const auto skins = makeBuiltInSkins();
    // Has to be an ASSERT: the loop uses i to index expectedHeadings, which has ten rows, and a
    // longer list would read past its end.
    ASSERT_EQ (skins.size(), 10u);
    for (size_t i = 0; i < skins.size(); ++i)
    {
        SCOPED_TRACE (expectedHeadings[i].name);
        EXPECT_EQ (skins[i].name, expectedHeadings[i].name);
        EXPECT_EQ (skins[i].blurb, expectedHeadings[i].blurb);
        EXPECT_EQ (faceKindName (skins[i].face), expectedHeadings[i].face);
        EXPECT_EQ (skins[i].woodCheeks, expectedHeadings[i].woodCheeks);
        EXPECT_TRUE (skins[i].builtIn);
        EXPECT_EQ (skins[i].sourceFile, juce::File());
        EXPECT_FALSE (skins[i].facePicture.isValid());
    }
}

TEST (BuiltInSkins, EveryColourMatchesTheTable)
{
    const auto skins = makeBuiltInSkins();
    // Guards the table itself, so a row lost in an edit cannot pass as fewer comparisons. A colour
    // added to Skin needs a row in its place in the order, and this count raised.
    ASSERT_EQ (std::size (expectedColours), 44u);
    // 44 rows for ten skins make 440 comparisons. getARGB includes the alpha, so a shadow with the
    // right tint but the wrong strength fails too.
    for (size_t s = 0; s < skins.size(); ++s)
        for (const auto& row : expectedColours)
            EXPECT_EQ (colourByKey (skins[s], row.key).getARGB(), row.values[s]) << skins[s].name << " " << row.key;
}

TEST (BuiltInSkins, ColoursFollowTheFieldOrder)
{
    // colours() lists the fields in the order of the table: the order skin files rely on.
    const auto skin = makeBuiltInSkins()[3];
    // The list holds pointers, so skin is a copy kept in a local variable: the list of skins it
    // came from is gone once that statement ends.
    const auto colours = skin.colours();
    // Position alone links colour and row here, so the stripes must come as three neighbours, at
    // 6, 7 and 8, after engravingShadow at 5.
    for (size_t i = 0; i < colours.size(); ++i)
        EXPECT_EQ (colours[i]->getARGB(), expectedColours[i].values[3]) << expectedColours[i].key;
}

TEST (BuiltInSkins, GhostSegmentsAreTheLitColourFaint)
{
    // The cast picks the overload that takes alpha as 0 to 255; a plain int would fit that and the
    // float overload equally well and not compile. 0x1a is 26, about a tenth: Silver's 0xFF7DF5D0
    // must give 0x1A7DF5D0.
    for (const auto& skin : makeBuiltInSkins())
        EXPECT_EQ (skin.vfdGhost.getARGB(), skin.vfd.withAlpha ((juce::uint8) 0x1a).getARGB()) << skin.name;
}

TEST (BuiltInSkins, WrittenColoursAreTheTableValues)
{
    // The first and the last row of the table are sampled. The search is for exact text, so it
    // also fixes upper case digits, eight of them with alpha first, and one space after the colon.
    const auto json = skinToJson (makeBuiltInSkins()[0]);
    EXPECT_TRUE (json.contains ("\"desk\": \"#FF15120F\""));
    EXPECT_TRUE (json.contains ("\"vuBezelDark\": \"#FF0B0B0B\""));
}
