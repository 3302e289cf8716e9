/*
 * Takes odd characters in names through three routes: a table of strings for cleanName and
 * xmlSafeText, a tape saved by TapeFile whose tape.xml is unpacked with unzip and parsed by
 * xmllint, and a hand-made zip opened by TapeFile. The middle test needs both command line tools,
 * and its ASSERT checks stop it before a later step would work on missing output.
 */
#include "ProjectTestSupport.h"
#include "formats/NameText.h"

using namespace spoolbox;
using namespace spoolbox::testing;

// Names with control characters: cleaned where they enter, and never written as a character
// reference that XML 1.0 forbids, so that strict parsers read every tape.xml we write.

namespace
{
juce::String withChars (std::initializer_list<juce::juce_wchar> chars)
{
    juce::String s;
    for (auto c : chars)
        s += c;
    return s;
}
} // namespace

TEST (TapeXmlText, NamesAreCleaned)
{
    struct Case
    {
        juce::String in, name, xml;
    };
    // Each row holds the input, what cleanName must return and what xmlSafeText must return. They
    // part on tab and newline: cleanName turns a tab into a space and drops the newline,
    // xmlSafeText keeps both. Characters such as 7 or 0xfffe vanish from both results.
    const Case cases[] = {
        { "Plain name", "Plain name", "Plain name" },
        { withChars ({ 'B', 7, 'e', 'l', 'l' }), "Bell", "Bell" },
        { withChars ({ 0x1b, '[', '3', '1', 'm' }), "[31m", "[31m" },
        { withChars ({ 'a', '\t', 'b' }), "a b", withChars ({ 'a', '\t', 'b' }) },
        { withChars ({ 'v', 0x0b, 't', '\n', 'x' }), "vtx", withChars ({ 'v', 't', '\n', 'x' }) },
        { withChars ({ 'n', 0xfffe, 0xffff, 'c' }), "nc", "nc" },
        { juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f"
                                  "e \xe2\x99\xaa"),
          juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f"
                                  "e \xe2\x99\xaa"),
          juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f"
                                  "e \xe2\x99\xaa") },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (cleanName (c.in), c.name) << c.in;
        EXPECT_EQ (xmlSafeText (c.in), c.xml) << c.in;
    }
}

TEST (TapeXmlText, EverySavedTapeXmlPassesXmllint)
{
    ScratchFolder scratch;
    TapeState tape;
    tape.rate = 48000;
    auto& track = tape.addTrack();
    track.name = withChars ({ 'T', 7, 0x1b, 0x0b, 0x0c, 'k' });
    track.firstClip.take = noiseTake (48000, 1, 480, 1);
    track.firstClip.edit = EditState (480);
    track.firstClip.takeName = withChars ({ 'f', 0x01, 0xfffe, 0xd800, 'e' });
    const auto file = scratch.file ("Names.spoolbox");
    ASSERT_EQ (TapeFile::save (tape, file, {}), "");

    const auto xml = scratch.file ("tape.xml");
    // Checks the exit code alone, so a failed unzip ends the test before the next run collects the
    // text.
    ASSERT_EQ (runTool ({ "unzip", "-p", file.getFullPathName(), "tape.xml" }, nullptr), 0);
    juce::String text;
    runTool ({ "unzip", "-p", file.getFullPathName(), "tape.xml" }, &text);
    ASSERT_TRUE (xml.replaceWithText (text));
    juce::String complaints;
    EXPECT_EQ (runTool ({ "xmllint", "--noout", xml.getFullPathName() }, &complaints), 0) << complaints;

    TapeState back;
    ASSERT_EQ (TapeFile::open (file, back, {}), "");
    EXPECT_EQ (back.tracks.at (0).name, "Tk");
}

TEST (TapeXmlText, OldFilesWithReferencesStillOpen)
{
    ScratchFolder scratch;
    const auto file = scratch.file ("Old.spoolbox");
    // XML 1.0 forbids the references to 7 and 27 but allows the one to 9. The first two must be
    // dropped on opening, and the tab must become a space.
    const auto tracks =
        "<Track id=\"1\" name=\"Bell&#7;&#27;[0m\" takeName=\"Tab&#9;here\" audio=\"audio/1.wav\"></Track>\r\n";
    const auto zip = makeZip ({ zipItem ("audio/1.wav", smallWav()), zipItem ("tape.xml", tapeXml (tracks)) });
    ASSERT_TRUE (file.replaceWithData (zip.getData(), zip.getSize()));
    TapeState tape;
    ASSERT_EQ (TapeFile::open (file, tape, {}), "");
    ASSERT_EQ (tape.tracks.size(), 1u);
    EXPECT_EQ (tape.tracks[0].name, "Bell[0m");
    EXPECT_EQ (tape.tracks[0].firstClip.takeName, "Tab here");
}
