/*
 * Checks the text form of a skin: skinToJson writes it, readSkinFile parses it into a Skin and
 * writeSkinFile puts it on disk. Some tests take a built-in skin to text and back and compare the
 * two with expectSameSkin; others feed in hand-written JSON that is partial or broken. Reading and
 * writing report failure through their return value. These tests do not change the skin table or
 * the current skin, so there is nothing to restore.
 */
#include "SkinExpect.h"
#include "common/Fixtures.h"
#include "look/Skin.h"
#include "platform/SafeWrite.h"

#include <gtest/gtest.h>

using namespace spoolbox::ui;

namespace
{
using spoolbox::testing::expectSameSkin;

} // namespace

TEST (SkinFile, EveryBuiltInRoundTrips)
{
    for (const auto& skin : makeBuiltInSkins())
    {
        Skin back;
        ASSERT_TRUE (readSkinFile (skinToJson (skin), back)) << skin.name;
        expectSameSkin (back, skin);
        // Neither value comes from the text: a parsed skin does not count as built in, and it has
        // no source file because only a string was given.
        EXPECT_FALSE (back.builtIn);
        EXPECT_EQ (back.sourceFile, juce::File());
    }
}

TEST (SkinFile, NamesBeyondTheBasicPlaneRoundTrip)
{
    // The writer escapes such characters as surrogate pairs; the reader joins them again, and a
    // half without its partner becomes the replacement character.
    Skin skin = makeBuiltInSkins()[2];
    skin.name = juce::String::fromUTF8 ("Sunset \xf0\x9f\x8c\x85 \xf2\x9a\x8d\x94");
    skin.blurb = juce::String::fromUTF8 ("\xf0\x9d\x84\x9e clef");
    const auto text = skinToJson (skin);
    // U+1F305 less 0x10000 is 0xF305. Its upper ten bits, 0x3C, added to 0xD800 give d83c, and its
    // lower ten bits, 0x305, added to 0xDC00 give df05.
    EXPECT_TRUE (text.contains ("\\ud83c\\udf05")) << text;
    Skin back;
    ASSERT_TRUE (readSkinFile (text, back));
    EXPECT_EQ (back.name, skin.name);
    EXPECT_EQ (back.blurb, skin.blurb);

    // The raw literal hands the escapes to the JSON reader instead of the C++ compiler. One text
    // has a high half followed by a space, the other a low half alone; the words around them must
    // survive.
    ASSERT_TRUE (readSkinFile (R"({ "name": "Half \ud83c here", "blurb": "\udf05" })", back));
    EXPECT_EQ (back.name, juce::String::fromUTF8 ("Half \xef\xbf\xbd here"));
    EXPECT_EQ (back.blurb, juce::String::fromUTF8 ("\xef\xbf\xbd"));
}

TEST (SkinFile, LayoutIsCrlfJsonWithMembersInOrder)
{
    const auto text = skinToJson (makeBuiltInSkins()[1]);
    EXPECT_TRUE (text.startsWith ("{\r\n"));
    // With the CR LF pairs taken out, a line feed or carriage return that is left over would be a
    // lone one, so these two checks prove that the line ends are full pairs.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\r'));

    const char* order[] = { "\"name\"",    "\"blurb\"", "\"face\"",        "\"woodCheeks\"", "\"stripes\"",
                            "\"colours\"", "\"desk\"",  "\"vuBezelDark\"", "\"_about\"" };
    int last = -1;
    for (auto* member : order)
    {
        // indexOf gives -1 for a missing member, which is never greater than last, so an absent
        // member fails here just like a misplaced one.
        const int at = text.indexOf (member);
        EXPECT_GT (at, last) << member;
        last = at;
    }
    EXPECT_TRUE (text.contains ("\"face\": \"champagne\""));
    EXPECT_TRUE (text.contains ("\"woodCheeks\": true"));
    EXPECT_TRUE (text.contains ("\"_about\": \"A Spoolbox skin. Colours are #RRGGBB or #AARRGGBB. face: brushed, "
                                "champagne, matte, hammered or glass. A picture named like this file with .png is "
                                "stretched over the face.\""));

    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse (text, parsed).wasOk());
    // The 41 named colours and the 3 stripes make up the 44 that expectSameSkin compares.
    EXPECT_EQ (parsed["colours"].getDynamicObject()->getProperties().size(), 41);
    EXPECT_EQ (parsed["stripes"].size(), 3);
}

TEST (SkinFile, MissingMembersTakeTheFirstBuiltIn)
{
    Skin skin;
    ASSERT_TRUE (readSkinFile (
        R"({ "name": "Only desk", "face": "Glass", "colours": { "desk": "#102030", "bogus": "#FFFFFF" } })", skin));
    Skin expected = makeBuiltInSkins()[0];
    expected.name = "Only desk";
    // The blurb is the exception: when it is missing it becomes empty and is not borrowed from the
    // built-in. The unknown colour "bogus" is ignored and does not make the read fail.
    expected.blurb = {};
    expected.desk = juce::Colour (0xff102030);
    expectSameSkin (skin, expected);
    EXPECT_EQ (skin.face, FaceKind::brushed); // face names are case-sensitive
    EXPECT_FALSE (skin.woodCheeks);
}

TEST (SkinFile, StripesUseTheFirstThreeEntries)
{
    const auto silver = makeBuiltInSkins()[0];
    Skin five, one;
    // The fourth and fifth entries are dropped without an error. A list that is too short fills
    // only the slots it has, and the others keep the stripes of the first built-in.
    ASSERT_TRUE (readSkinFile (
        R"({ "name": "Five", "stripes": ["#010101", "#020202", "#030303", "#040404", "#050505"] })", five));
    ASSERT_TRUE (readSkinFile (R"({ "name": "One", "woodCheeks": true, "stripes": ["#0A0B0C"] })", one));
    EXPECT_EQ (five.stripes[0].getARGB(), 0xff010101u);
    EXPECT_EQ (five.stripes[2].getARGB(), 0xff030303u);
    EXPECT_EQ (one.stripes[0].getARGB(), 0xff0a0b0cu);
    EXPECT_EQ (one.stripes[1], silver.stripes[1]);
    EXPECT_EQ (one.stripes[2], silver.stripes[2]);
    EXPECT_TRUE (one.woodCheeks);
}

TEST (SkinFile, BadTextsAreRefusedAndChangeNothing)
{
    // The texts fail for different reasons: no JSON, a root that is no object, a name that is
    // missing, blank or a number, nesting that is too deep, and size. A recursive parser would
    // need a stack frame for each of the 50000 brackets. In the last text the blurb alone is as
    // long as the limit, so the whole is over it.
    const juce::String bad[] = {
        "",
        "not json",
        "[ { \"name\": \"In an array\" } ]",
        "\"just a string\"",
        "{ \"blurb\": \"no name\" }",
        "{ \"name\": \" \\t \" }",
        "{ \"name\": 42 }",
        "{ \"name\": \"Deep\", \"x\": " + juce::String::repeatedString ("[", 50000) +
            juce::String::repeatedString ("]", 50000) + " }",
        // A double quote inside a single-quoted string once hid the nesting after it.
        "{ \"name\": \"Deep\", \"x\": ['\"', " + juce::String::repeatedString ("[", 50000) + " }",
        "{ \"name\": \"Huge\", \"blurb\": \"" + juce::String::repeatedString ("x", (int) skinLimits::maxFileBytes) +
            "\" }",
    };
    for (const auto& text : bad)
    {
        Skin skin;
        // A marker that a refused text must not overwrite, not even in part.
        skin.name = "untouched";
        // Only the first 60 characters are printed, as some of these texts are very long.
        EXPECT_FALSE (readSkinFile (text, skin)) << text.substring (0, 60);
        EXPECT_EQ (skin.name, "untouched");
    }

    // Brackets inside strings are no nesting.
    Skin skin;
    // The name ends with an escaped quote, which must not be taken for the end of the string. The
    // next text puts double quotes and brackets inside single quotes, where neither may count.
    EXPECT_TRUE (readSkinFile ("{ \"name\": \"" + juce::String::repeatedString ("[{", 100) + "\\\"\" }", skin));
    EXPECT_TRUE (
        readSkinFile ("{ \"name\": \"Quoted\", \"x\": ['" + juce::String::repeatedString ("[\"", 100) + "'] }", skin));
    EXPECT_EQ (skin.name, "Quoted");
}

TEST (SkinFile, WriteReplacesTheTargetThroughASideFile)
{
    const spoolbox::testing::TempFolder temp;
    const auto& folder = temp.path();
    // The folders new and sub do not exist yet, so the write has to create them.
    const auto target = folder.getChildFile ("new/sub/Cherry.tapecolors");
    ASSERT_TRUE (writeSkinFile (makeBuiltInSkins()[3], target));
    EXPECT_EQ (target.loadFileAsString(), skinToJson (makeBuiltInSkins()[3]));
    EXPECT_NE (target.loadFileAsString().substring (0, 1), juce::String::charToString (0xfeff)); // no byte-order mark

    // This time the target exists and must be replaced. Afterwards the side file must be gone, so
    // that no leftover stays beside the skin.
    ASSERT_TRUE (writeSkinFile (makeBuiltInSkins()[0], target));
    Skin back;
    ASSERT_TRUE (readSkinFile (target.loadFileAsString(), back));
    EXPECT_EQ (back.name, "Silver");
    EXPECT_FALSE (spoolbox::sideFileFor (target).exists());

    EXPECT_FALSE (writeSkinFile (makeBuiltInSkins()[0], juce::File()));
    EXPECT_FALSE (writeSkinFile (makeBuiltInSkins()[0], folder)); // a folder is no file
    // The target is now a plain file, so no folder can be made below it. The write has to fail and
    // leave the text of that file as it was.
    target.replaceWithText ("blocker");
    EXPECT_FALSE (writeSkinFile (makeBuiltInSkins()[0], target.getChildFile ("below-a-file.tapecolors")));
    EXPECT_EQ (target.loadFileAsString(), "blocker");
}
