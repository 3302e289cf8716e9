/*
 * Checks the skin table: ten built-in skins at indexes 0 to 9, followed by the user skins that
 * reloadSkins reads from folders of .tapecolors files. The table and the current index are global,
 * so the fixture resets both around each of its tests. A typical test writes files, reloads and
 * then looks at the result through skinCount, skinAt and currentSkin. A reload rebuilds the user
 * part, so an index taken before it may mean another skin afterwards. The tests without the
 * fixture check face names and colour texts, which need no table.
 */
#include "common/Fixtures.h"
#include "look/Skin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace spoolbox::ui;

namespace
{
// Gives each test its own folders and puts the table back to the built-ins afterwards.
class SkinFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        first = root.getChildFile ("first");
        second = root.getChildFile ("second");
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folders.
        ASSERT_TRUE (first.createDirectory().wasOk());
        ASSERT_TRUE (second.createDirectory().wasOk());
        // An empty folder list drops the user skins but keeps a current built-in by its name, so
        // the index has to be reset separately.
        reloadSkins ({});
        setCurrentSkin (0);
    }

    void TearDown() override
    {
        // GoogleTest calls this even after a failed ASSERT in the body, so a broken test does not
        // pass its skins on to the next one.
        reloadSkins ({});
        setCurrentSkin (0);
    }

    // Writes the smallest useful skin: the members left out come from the first built-in. The name
    // goes into the JSON unescaped, so it must not hold quotes or backslashes. A failed ASSERT
    // leaves only this helper, and the calling test goes on.
    static void writeSkin (const juce::File& file, const juce::String& name, const juce::String& desk = "#112233")
    {
        ASSERT_TRUE (
            file.replaceWithText ("{ \"name\": \"" + name + "\", \"colours\": { \"desk\": \"" + desk + "\" } }"));
    }

    // For new files only, since a FileOutputStream appends to a file that exists. The stream is
    // closed on return, so the picture is complete before a reload reads it.
    static void writePng (const juce::File& file, int width, int height)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        image.setPixelAt (0, 0, juce::Colours::red);
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // The builtIn flag is needed because a user skin may share its name with a built-in. Gives -1
    // when there is no match; test for that before using the result, as skinAt clamps a negative
    // index to the first skin.
    static int indexOfName (const juce::String& name, bool builtIn)
    {
        for (int i = 0; i < skinCount(); ++i)
            if (skinAt (i).name == name && skinAt (i).builtIn == builtIn)
                return i;
        return -1;
    }

    // Has to stay above root: members are initialised in the order of their declaration, and root
    // refers to the path that temp holds.
    spoolbox::testing::TempFolder temp;
    const juce::File& root = temp.path();
    juce::File first, second;
};
} // namespace

TEST_F (SkinFolders, IndexesAreClampedToTheTable)
{
    EXPECT_EQ (skinCount(), 10);
    EXPECT_EQ (skinAt (-5).name, "Silver");
    EXPECT_EQ (skinAt (99).name, "1940s Studio");

    setCurrentSkin (-3);
    EXPECT_EQ (currentSkinIndex(), 0);
    setCurrentSkin (42);
    EXPECT_EQ (currentSkinIndex(), 9);
    // The same address, not just equal values: currentSkin hands out the table entry itself and no
    // copy.
    EXPECT_EQ (&currentSkin(), &skinAt (9));
}

TEST_F (SkinFolders, SelectingByNameIsExact)
{
    EXPECT_TRUE (selectSkinByName ("Future Tech"));
    EXPECT_EQ (currentSkin().name, "Future Tech");
    // Neither a name in the wrong case nor an empty one is found, and a failed selection must
    // leave the earlier choice in place.
    EXPECT_FALSE (selectSkinByName ("future tech"));
    EXPECT_FALSE (selectSkinByName (""));
    EXPECT_EQ (currentSkin().name, "Future Tech");
}

TEST_F (SkinFolders, UserFilesFollowTheBuiltInsWithTheirSource)
{
    writeSkin (first.getChildFile ("b.tapecolors"), "Blue");
    writeSkin (first.getChildFile ("a.tapecolors"), "  Amber  ");
    first.getChildFile ("notes.txt").replaceWithText ("{ \"name\": \"Ignored\" }");
    first.getChildFile ("sub").createDirectory();
    writeSkin (first.getChildFile ("sub").getChildFile ("deep.tapecolors"), "Deep");

    // Only a and b count: notes.txt has the wrong extension, the subfolder is not searched, and
    // the missing folder adds nothing without being an error.
    EXPECT_EQ (reloadSkins ({ first, root.getChildFile ("missing") }), 2);
    ASSERT_EQ (skinCount(), 12);
    EXPECT_EQ (skinAt (10).name, "Amber"); // trimmed; files in name order
    EXPECT_EQ (skinAt (11).name, "Blue");
    EXPECT_FALSE (skinAt (11).builtIn);
    EXPECT_EQ (skinAt (11).sourceFile, first.getChildFile ("b.tapecolors"));
    EXPECT_EQ (skinAt (11).desk.getARGB(), 0xff112233u);
    // The file names only the desk colour, so this one is filled in from the first built-in.
    EXPECT_EQ (skinAt (11).faceLight, skinAt (0).faceLight);
}

TEST_F (SkinFolders, ALaterFileReplacesAUserSkinOfTheSameName)
{
    writeSkin (first.getChildFile ("one.tapecolors"), "Twin", "#010101");
    writeSkin (second.getChildFile ("two.tapecolors"), "Twin", "#020202");
    writeSkin (second.getChildFile ("zz.tapecolors"), "Silver", "#030303");

    // Three files are read but only two slots are added, since the second Twin takes over the slot
    // of the first: 10 + 2 = 12. Folders are read in the order given, so the file in second wins.
    EXPECT_EQ (reloadSkins ({ first, second }), 3); // replacements count too
    EXPECT_EQ (skinCount(), 12);
    const int twin = indexOfName ("Twin", false);
    ASSERT_GE (twin, 0);
    EXPECT_EQ (skinAt (twin).desk.getARGB(), 0xff020202u);
    EXPECT_EQ (skinAt (twin).sourceFile, second.getChildFile ("two.tapecolors"));

    // A user skin named like a built-in stays behind it; the name selects the built-in.
    EXPECT_GT (indexOfName ("Silver", false), 9);
    ASSERT_TRUE (selectSkinByName ("Silver"));
    EXPECT_EQ (currentSkinIndex(), 0);
}

TEST_F (SkinFolders, TheCurrentSkinIsKeptByName)
{
    writeSkin (first.getChildFile ("m.tapecolors"), "Mine");
    reloadSkins ({ first });
    ASSERT_TRUE (selectSkinByName ("Mine"));
    EXPECT_EQ (currentSkinIndex(), 10);

    writeSkin (first.getChildFile ("a.tapecolors"), "Another"); // sorts before Mine
    // Another now takes index 10 and pushes Mine to 11. Keeping the old index would silently
    // switch the user to a different skin, so the reload has to look the name up again.
    reloadSkins ({ first });
    EXPECT_EQ (currentSkin().name, "Mine");
    EXPECT_EQ (currentSkinIndex(), 11);

    // With its file gone the name can no longer be found, and the selection falls back to the
    // first skin.
    first.getChildFile ("m.tapecolors").deleteFile();
    reloadSkins ({ first });
    EXPECT_EQ (currentSkinIndex(), 0);

    setCurrentSkin (4);
    reloadSkins ({ first });
    EXPECT_EQ (currentSkin().name, "8-Track");
}

TEST_F (SkinFolders, AFacePictureBesideTheFileIsLoaded)
{
    writeSkin (first.getChildFile ("pic.tapecolors"), "Pictured");
    writePng (first.getChildFile ("pic.png"), 32, 18);
    writeSkin (first.getChildFile ("plain.tapecolors"), "Plain");
    writeSkin (first.getChildFile ("wide.tapecolors"), "Wide");
    // One pixel wider than the limit, and only one pixel high to keep the file small.
    writePng (first.getChildFile ("wide.png"), skinLimits::maxPictureEdge + 1, 1);
    writeSkin (first.getChildFile ("fake.tapecolors"), "Fake");
    first.getChildFile ("fake.png").replaceWithText ("not a picture");

    // A picture that is refused costs only the picture: all four skins load and are counted.
    EXPECT_EQ (reloadSkins ({ first }), 4);
    const auto& pictured = skinAt (indexOfName ("Pictured", false));
    ASSERT_TRUE (pictured.facePicture.isValid());
    EXPECT_EQ (pictured.facePicture.getWidth(), 32);
    EXPECT_EQ (pictured.facePicture.getHeight(), 18);
    EXPECT_FALSE (skinAt (indexOfName ("Plain", false)).facePicture.isValid());
    EXPECT_FALSE (skinAt (indexOfName ("Wide", false)).facePicture.isValid()); // too large: refused
    EXPECT_FALSE (skinAt (indexOfName ("Fake", false)).facePicture.isValid());
}

TEST_F (SkinFolders, BadFilesAreSkippedAndTheOthersLoad)
{
    first.getChildFile ("a.tapecolors").replaceWithText ("not json");
    first.getChildFile ("b.tapecolors").replaceWithText ("[1, 2]");
    first.getChildFile ("c.tapecolors").replaceWithText ("{ \"name\": \"   \" }");
    // 100000 nested arrays, as a file on disk this time: the reload must skip it without running
    // out of stack.
    first.getChildFile ("d.tapecolors")
        .replaceWithText ("{ \"name\": \"Deep\", \"x\": " + juce::String::repeatedString ("[", 100000) +
                          juce::String::repeatedString ("]", 100000) + " }");
    first.getChildFile ("e.tapecolors")
        .replaceWithText ("{ \"name\": \"Huge\", \"blurb\": \"" +
                          juce::String::repeatedString ("x", (int) skinLimits::maxFileBytes) + "\" }");
    writeSkin (first.getChildFile ("f.tapecolors"), "Good");

    // The five bad files are neither counted nor given an empty slot, so Good comes directly after
    // the built-ins at index 10.
    EXPECT_EQ (reloadSkins ({ first }), 1);
    EXPECT_EQ (skinCount(), 11);
    EXPECT_EQ (skinAt (10).name, "Good");
}

TEST (SkinNames, FaceKinds)
{
    const std::pair<FaceKind, const char*> kinds[] = { { FaceKind::brushed, "brushed" },
                                                       { FaceKind::champagne, "champagne" },
                                                       { FaceKind::matte, "matte" },
                                                       { FaceKind::hammered, "hammered" },
                                                       { FaceKind::glass, "glass" } };
    for (const auto& [kind, name] : kinds)
    {
        EXPECT_EQ (faceKindName (kind), name);
        EXPECT_EQ (faceKindFromName (name), kind);
    }
    // A value outside the five kinds and an unknown name both end at brushed, so neither direction
    // needs an error path.
    EXPECT_EQ (faceKindName ((FaceKind) 7), "brushed");
    EXPECT_EQ (faceKindFromName ("Glass"), FaceKind::brushed);
    EXPECT_EQ (faceKindFromName (""), FaceKind::brushed);
}

TEST (SkinColours, ParseCases)
{
    // Differs from the valid results below, so a refused text cannot be mistaken for a parsed one.
    // It must come back unchanged, with its own alpha of 0x12 and not made opaque.
    const juce::Colour fallback (0x12345678);
    const std::pair<const char*, juce::uint32> cases[] = {
        { "  #ff0000  ", 0xffff0000 }, // spaces and "#" around six digits: opaque
        { "80ff0000", 0x80ff0000 },    // eight digits carry the alpha
        { "#80#FF00#00", 0x80ff0000 }, // a "#" inside is removed like a leading one
        { "#AbCdEf", 0xffabcdef },
        { "fff", 0x12345678 },      // three digits
        { "ff000", 0x12345678 },    // five
        { "ff00zz", 0x12345678 },   // six, not all hexadecimal
        { "0xff0000", 0x12345678 }, // eight, not all hexadecimal
        { "", 0x12345678 },
        { "ff0000ff00", 0x12345678 },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (parseSkinColour (text, fallback).getARGB(), expected) << "\"" << text << "\"";
}

TEST (SkinColours, FormatIsHashAndEightUpperCaseDigits)
{
    EXPECT_EQ (formatSkinColour (juce::Colour (0xff15120f)), "#FF15120F");
    // Leading zeros are kept. Without them the text would be "#A", which has too few digits for
    // parseSkinColour to accept.
    EXPECT_EQ (formatSkinColour (juce::Colour (0x0000000a)), "#0000000A");
    // The alpha of 0x1a survives the round trip because the text carries eight digits; with six it
    // would come back opaque.
    EXPECT_EQ (parseSkinColour (formatSkinColour (juce::Colour (0x1a7df5d0)), {}).getARGB(), 0x1a7df5d0u);
}

TEST_F (SkinFolders, PipesAmongTheSkinFilesAreLeftAlone)
{
    // A pipe would block the open for ever; a skin file whose picture is a pipe keeps no picture.
    writeSkin (first.getChildFile ("a.tapecolors"), "Kept");
    // Placed where the picture of a.tapecolors is looked for. The next two lines give a pipe and a
    // folder the skin extension, so the name alone must not decide what is opened.
    ASSERT_EQ (::mkfifo (first.getChildFile ("a.png").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::mkfifo (first.getChildFile ("b.tapecolors").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (first.getChildFile ("c.tapecolors").createDirectory().wasOk());
    EXPECT_EQ (reloadSkins ({ first }), 1);
    const int kept = indexOfName ("Kept", false);
    ASSERT_GE (kept, 0);
    EXPECT_FALSE (skinAt (kept).facePicture.isValid());
    // Calling the loader directly shows that it refuses the pipe by itself, without relying on a
    // check in reloadSkins.
    EXPECT_FALSE (loadFacePicture (first.getChildFile ("a.png"), 1 << 20).isValid());
}
