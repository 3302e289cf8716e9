// Runs the real Spoolbox program: its command-line tools and its window.

#include "ProgramTesting.h"
#include "TestDisplay.h"
#include "common/Fixtures.h"
#include "look/Icon.h"
#include "look/Skin.h"
#include "look/SkinExpect.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

using spoolbox::testing::spoolboxProgram;

using namespace spoolbox::ui;

namespace
{
struct Run
{
    int exitCode = -1;
    juce::String output;
};

// Runs the program without a display, as a tool run must work anywhere.
Run runTool (const juce::StringArray& args)
{
    juce::StringArray command { "/usr/bin/env", "-u", "DISPLAY", spoolboxProgram().getFullPathName() };
    command.addArray (args);
    Run run;
    run.exitCode = spoolbox::testing::runTool (command, &run.output, 120000);
    return run;
}

// The output of a short helper command.
juce::String capture (const juce::StringArray& command)
{
    juce::String output;
    spoolbox::testing::runTool (command, &output, 20000);
    return output.trim();
}

class Program : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (spoolboxProgram().existsAsFile()) << spoolboxProgram().getFullPathName(); }

    static Skin readBack (const juce::File& file)
    {
        Skin skin;
        EXPECT_TRUE (readSkinFile (file.loadFileAsString(), skin)) << file.getFullPathName();
        return skin;
    }

    spoolbox::testing::TempFolder temp;
    const juce::File& folder = temp.path();
};
} // namespace

TEST_F (Program, WritesEveryBuiltInSkin)
{
    for (int index = 0; index < 10; ++index)
    {
        const auto file = folder.getChildFile ("skin" + juce::String (index) + ".tapecolors");
        const auto run = runTool ({ "--write-skin", file.getFullPathName(), "--skin", juce::String (index) });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto& expected = skinAt (index);
        spoolbox::testing::expectSameSkin (readBack (file), expected);
        EXPECT_EQ (file.loadFileAsString(), skinToJson (expected));
    }
}

TEST_F (Program, SkinIndexIsClampedAndPathsAreRelativeToTheWorkingFolder)
{
    const std::pair<const char*, const char*> cases[] = {
        { "99", "1940s Studio" }, { "-1", "Silver" }, { "abc", "Silver" }, { "3", "Cherry" }
    };
    for (const auto& [value, name] : cases)
    {
        const auto file = folder.getChildFile (juce::String ("s") + value + ".tapecolors");
        ASSERT_EQ (runTool ({ "--write-skin", file.getFullPathName(), "--skin", value }).exitCode, 0) << value;
        EXPECT_EQ (readBack (file).name, name) << value;
    }

    ASSERT_EQ (
        runTool ({ "--write-skin", folder.getChildFile ("quoted.tapecolors").getFullPathName().quoted() }).exitCode, 0);
    EXPECT_EQ (readBack (folder.getChildFile ("quoted.tapecolors")).name, "Silver");

    const auto previous = juce::File::getCurrentWorkingDirectory();
    folder.setAsCurrentWorkingDirectory();
    const auto run = runTool ({ "--write-skin", "made/here.tapecolors" });
    previous.setAsCurrentWorkingDirectory();
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (folder.getChildFile ("made/here.tapecolors").existsAsFile());
}

TEST_F (Program, ToolPrecedenceAndExitStatuses)
{
    const auto skin = folder.getChildFile ("s.tapecolors");
    const auto icon = folder.getChildFile ("i.png");
    const auto picture = folder.getChildFile ("p.png");

    // "--snapshot" wins: the picture is written and the skin file is not.
    const auto drawn = runTool ({ "--write-skin", skin.getFullPathName(), "--snapshot", picture.getFullPathName() });
    EXPECT_EQ (drawn.exitCode, 0) << drawn.output;
    EXPECT_FALSE (skin.exists());
    EXPECT_EQ (juce::PNGImageFormat::loadFrom (picture).getWidth(), 1200);
    ASSERT_TRUE (picture.deleteFile());

    // "--write-skin" wins over "--icon", and ignores the icon's bad size.
    const auto written =
        runTool ({ "--icon", icon.getFullPathName(), "--size", "99999", "--write-skin", skin.getFullPathName() });
    EXPECT_EQ (written.exitCode, 0) << written.output;
    EXPECT_TRUE (skin.existsAsFile());
    EXPECT_FALSE (icon.exists());

    EXPECT_EQ (runTool ({ "--icon", icon.getFullPathName(), "--size", "8193" }).exitCode, 1);
    EXPECT_EQ (runTool ({ "--snapshot", picture.getFullPathName(), "--scale", "1e999" }).exitCode, 1);
    EXPECT_FALSE (icon.exists());
    EXPECT_FALSE (picture.exists());

    // A skin file that cannot be written: no value, a folder, a path below a file.
    EXPECT_EQ (runTool ({ "--write-skin" }).exitCode, 1);
    EXPECT_EQ (runTool ({ "--write-skin", folder.getFullPathName() }).exitCode, 1);
    EXPECT_EQ (runTool ({ "--write-skin", skin.getChildFile ("x.tapecolors").getFullPathName() }).exitCode, 1);
    EXPECT_EQ (readBack (skin).name, "Silver"); // the earlier file is left as it was
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 1);
}

namespace
{
// Checks a PNG file with Python's zlib: signature, every chunk's CRC, and an 8-bit RGBA image of
// the given size whose pixel data inflates to the right length. Prints "ok" or the fault.
const char* const pngCheck = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
size = int(sys.argv[2])
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
pos, idat, header = 8, b'', None
while pos < len(data):
    length, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    crc, = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
    assert zlib.crc32(kind + body) & 0xffffffff == crc, 'crc of %s' % kind
    if kind == b'IHDR': header = struct.unpack('>IIBBBBB', body)
    if kind == b'IDAT': idat += body
    pos += 12 + length
    if kind == b'IEND': break
w, h, depth, colour = header[:4]
assert (w, h, depth, colour) == (size, size, 8, 6), 'header %r' % (header,)
assert len(zlib.decompress(idat)) == h * (1 + 4 * w), 'pixel data'
print('ok')
)";
} // namespace

TEST_F (Program, IconToolWritesTheIconAtItsSize)
{
    const std::pair<juce::StringArray, int> cases[] = {
        { { "--size", "16" }, 16 },
        { { "--size", "1" }, 1 },
        { { "--size", "0" }, 512 },
        { { "--size", "abc" }, 512 },
        { {}, 512 },
        { { "--size", "-5" }, 512 },
    };
    for (const auto& [sizeArgs, size] : cases)
    {
        const auto file = folder.getChildFile ("icons/icon" + juce::String (size) + ".png");
        juce::StringArray args { "--icon", file.getFullPathName() };
        args.addArray (sizeArgs);
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << args.joinIntoString (" ") << run.output;
        EXPECT_EQ (capture ({ "/usr/bin/python3", "-c", pngCheck, file.getFullPathName(), juce::String (size) }), "ok")
            << args.joinIntoString (" ");

        // The picture is the first skin's icon.
        const auto written = juce::PNGImageFormat::loadFrom (file);
        ASSERT_TRUE (written.isValid());
        if (size >= 16)
        {
            setCurrentSkin (0);
            const auto expected = drawIcon (size);
            EXPECT_EQ (written.getPixelAt (0, 0).getAlpha(), 0);
            EXPECT_EQ (written.getPixelAt (size / 2, size / 2).getARGB(),
                       expected.getPixelAt (size / 2, size / 2).getARGB());
            EXPECT_EQ (written.getPixelAt (size / 2, (int) (0.355f * (float) size)).getARGB(),
                       expected.getPixelAt (size / 2, (int) (0.355f * (float) size)).getARGB());
        }
    }

    // A target that cannot be written fails and leaves nothing behind.
    const auto blocker = folder.getChildFile ("plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_EQ (runTool ({ "--icon", blocker.getChildFile ("i.png").getFullPathName(), "--size", "32" }).exitCode, 1);
    EXPECT_EQ (runTool ({ "--icon", folder.getFullPathName(), "--size", "32" }).exitCode, 1);
    EXPECT_EQ (blocker.loadFileAsString(), "x");
}

TEST_F (Program, TheWindowOpensAndClosingItEndsWithStatusZero)
{
    if (! spoolbox::testing::prepareTestDisplay())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";

    juce::ChildProcess process;
    const auto pid =
        spoolbox::testing::startWithItsNumber (process, { spoolboxProgram().getFullPathName(), "--settings",
                                                          folder.getChildFile ("test.settings").getFullPathName() });
    ASSERT_TRUE (pid.containsOnly ("0123456789") && pid.isNotEmpty()) << pid;

    const auto& area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const double f = juce::jmin (1.0, 0.94 * area.getWidth() / 1200.0, 0.94 * (area.getHeight() - 40) / 780.0);
    const auto expected = juce::String (juce::roundToInt (1200 * f)) + "x" + juce::String (juce::roundToInt (780 * f));

    // JUCE makes the desktop window anew while it sets its style up, so an early search can
    // find a window that is gone a moment later, or one not sized yet (slow builds show it): the
    // window counts once its geometry reads the fitted size, or after six seconds of tries.
    juce::String id, geometry;
    for (int attempt = 0; attempt < 30 && ! geometry.contains ("Geometry: " + expected); ++attempt)
    {
        const auto found =
            capture (juce::StringArray { "timeout", "15", "xdotool", "search", "--all", "--sync", "--onlyvisible",
                                         "--pid", pid, "--name", "^Spoolbox by Fernwhistle$" });
        id = juce::StringArray::fromLines (found)[0];
        if (id.isEmpty())
            break;
        juce::Thread::sleep (200);
        geometry = capture (juce::StringArray { "xdotool", "getwindowgeometry", id });
    }
    ASSERT_TRUE (id.isNotEmpty()) << "no window appeared";
    EXPECT_TRUE (geometry.contains ("Geometry: " + expected)) << geometry.toStdString();

    EXPECT_TRUE (process.isRunning());
    // A close request that arrives while the program is still setting its window up can go
    // unseen (slow builds show it): ask again, as a user would click again.
    bool ended = false;
    for (int attempt = 0; attempt < 10 && ! ended; ++attempt)
    {
        if (attempt > 0) // the window of the last attempt may have been made anew
            if (const auto again = capture (juce::StringArray { "xdotool", "search", "--all", "--onlyvisible", "--pid",
                                                                pid, "--name", "^Spoolbox by Fernwhistle$" });
                again.isNotEmpty())
                id = juce::StringArray::fromLines (again)[0];
        capture (juce::StringArray { "/usr/bin/python3", spoolbox::testing::windowCloser(), id });
        ended = process.waitForProcessToFinish (1500);
    }
    ASSERT_TRUE (ended);
    EXPECT_EQ (process.getExitCode(), 0u);
}
