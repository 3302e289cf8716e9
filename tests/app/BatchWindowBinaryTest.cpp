// The real program opens Batch Convert on a folder from the command line, converts it into the
// folder of its settings file, and opens that folder with xdg-open however hostile its name.

#include "ProgramTesting.h"
#include "TestDisplay.h"
#include "common/Fixtures.h"
#include "formats/MediaTestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

using namespace spoolbox::testing;

namespace
{
juce::String capture (const juce::StringArray& command)
{
    juce::String output;
    runTool (command, &output, 20000);
    return output.trim();
}

// The first visible window of the process with this exact title, once its geometry can be read.
std::pair<juce::String, juce::String> findWindow (const juce::String& pid, const juce::String& title)
{
    juce::String id, geometry;
    for (int attempt = 0; attempt < 30 && ! geometry.contains ("Geometry: "); ++attempt)
    {
        const auto found = capture ({ "timeout", "15", "xdotool", "search", "--all", "--sync", "--onlyvisible", "--pid",
                                      pid, "--name", "^" + title + "$" });
        id = juce::StringArray::fromLines (found)[0];
        if (id.isEmpty())
            break;
        juce::Thread::sleep (200);
        geometry = capture ({ "xdotool", "getwindowgeometry", id });
    }
    return { id, geometry };
}

void writeSettings (const juce::File& file, const juce::File& folder)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile settings (file, options);
    settings.setValue ("batchFolder", folder.getFullPathName());
    settings.setValue ("batchFormat", 6); // FLAC 16-bit
    ASSERT_TRUE (settings.save());
}
} // namespace

TEST (BatchWindowProgram, ConvertsTheFolderAndOpensTheOutputWithOneArgument)
{
    if (! prepareTestDisplay())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";
    for (const char* tool : { "xdotool", "flac", "ffprobe" })
        if (! haveTool (tool))
            GTEST_SKIP() << tool << " is missing";
    ASSERT_TRUE (spoolboxProgram().existsAsFile());

    TempFolder temp;
    const auto sources = temp.file ("sources");
    sources.createDirectory();
    ASSERT_TRUE (writeWav (sources.getChildFile ("one.wav"), 48000.0, 2, 48000, toneMix));
    ASSERT_TRUE (writeWav (sources.getChildFile ("two.wav"), 44100.0, 1, 22050, toneMix));
    const auto output = temp.file ("a \"$(touch pwned)\" b");
    ASSERT_TRUE (output.createDirectory());
    const auto settings = temp.file ("test.settings");
    writeSettings (settings, output);

    // A fake xdg-open first on PATH: it writes the number of its arguments, then each on a line.
    const auto bin = temp.file ("bin");
    bin.createDirectory();
    const auto record = temp.file ("xdg-open.record");
    const auto fake = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (fake.replaceWithText (
        "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > " +
            record.getFullPathName().quoted ('\'') + ".part\nmv " + (record.getFullPathName() + ".part").quoted ('\'') +
            " " + record.getFullPathName().quoted ('\'') + "\n",
        false, false, "\n"));
    ASSERT_TRUE (fake.setExecutePermission (true));
    const auto work = temp.file ("work");
    work.createDirectory();

    // A second shell moves into the work folder and becomes the program, keeping the number.
    juce::ChildProcess process;
    const auto pid = startWithItsNumber (
        process, { "/bin/sh", "-c", "cd \"$0\" && PATH=\"$1:$PATH\" && export PATH && shift && exec \"$@\"",
                   work.getFullPathName(), bin.getFullPathName(), spoolboxProgram().getFullPathName(), "--settings",
                   settings.getFullPathName(), "--qa-batch", sources.getFullPathName(), "--qa-batch-convert" });
    ASSERT_TRUE (pid.containsOnly ("0123456789") && pid.isNotEmpty()) << pid;

    const auto [id, geometry] = findWindow (pid, "Batch Convert - Spoolbox");
    ASSERT_TRUE (id.isNotEmpty()) << "no Batch Convert window";
    const auto& area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const int width = juce::jmax (800, juce::jmin (960, area.getWidth() - 40));
    const int height = juce::jmax (540, juce::jmin (760, area.getHeight() - 60));
    EXPECT_TRUE (geometry.contains ("Geometry: " + juce::String (width) + "x" + juce::String (height)))
        << geometry.toStdString();

    // Both files converted into the folder of the settings file, and nothing else left there
    // (a file being written has a side name first).
    const auto one = output.getChildFile ("one.flac"), two = output.getChildFile ("two.flac");
    EXPECT_TRUE (eventually (
        [&]
        {
            return one.existsAsFile() && two.existsAsFile() &&
                   output.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 2;
        },
        40000));
    for (const auto& [file, rate] : { std::pair (one, "48000"), std::pair (two, "44100") })
    {
        EXPECT_EQ (runTool ({ "flac", "--test", "--silent", file.getFullPathName() }), 0) << file.getFullPathName();
        const auto stream = probedStream (ffprobe (file));
        EXPECT_EQ (stream["codec_name"].toString(), "flac");
        EXPECT_EQ (stream["sample_rate"].toString(), rate);
    }

    // OPEN OUTPUT FOLDER, left of CONVERT ALL once the run has ended, hands xdg-open the path.
    juce::Thread::sleep (1000); // the panel's next ticks see the end of the run
    // The window may have been made anew since it was first found.
    const auto shown = findWindow (pid, "Batch Convert - Spoolbox").first;
    capture ({ "xdotool", "mousemove", "--window", shown, juce::String (width - 16 - 318 + 85),
               juce::String (height - 66 + 14), "click", "1" });
    ASSERT_TRUE (eventually ([&record] { return record.existsAsFile(); }, 10000)) << "xdg-open was not started";
    EXPECT_EQ (record.loadFileAsString(), "1\n" + output.getFullPathName() + "\n");
    EXPECT_EQ (temp.path().findChildFiles (juce::File::findFiles, true, "pwned").size(), 0);

    // Closing the batch window, then the main window, ends the program normally.
    capture ({ "/usr/bin/python3", windowCloser(), shown });
    bool ended = false;
    for (int attempt = 0; attempt < 10 && ! ended; ++attempt)
    {
        if (const auto main = findWindow (pid, "Spoolbox by Fernwhistle").first; main.isNotEmpty())
            capture ({ "/usr/bin/python3", windowCloser(), main });
        ended = process.waitForProcessToFinish (1500);
    }
    ASSERT_TRUE (ended);
    EXPECT_EQ (process.getExitCode(), 0u);
}
