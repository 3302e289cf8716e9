/*
 * Scoped test resources whose destructors undo what their constructors did, and helpers that make
 * test media with command-line tools. External programs are all run through runTool(), where 0
 * means success. The media makers report any other result as a test failure but still return to
 * the caller.
 */
#include "common/Fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace spoolbox::testing
{

TempFolder::TempFolder()
    // Tests run in parallel processes: a random name keeps their folders apart.
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("spoolbox-test-" + juce::Uuid().toString()))
{
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

ScopedEnvironment::ScopedEnvironment (const char* variable, const std::optional<juce::String>& value) : name (variable)
{
    // Copied at once, because the setenv below may invalidate the pointer. An unset variable
    // leaves previous without a value, which the destructor tells apart from one set to an empty
    // string.
    if (const char* old = std::getenv (variable))
        previous = old;
    if (value.has_value())
        ::setenv (variable, value->toRawUTF8(), 1);
    else
        ::unsetenv (variable);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (previous.has_value())
        ::setenv (name.c_str(), previous->c_str(), 1);
    else
        ::unsetenv (name.c_str());
}

ScopedTmpfs::ScopedTmpfs (const juce::String& size)
{
    path().createDirectory();
    isMounted = runTool ({ "mount", "-t", "tmpfs", "-o", "size=" + size + ",mode=0700", "tmpfs",
                           path().getFullPathName() }) == 0;
}

ScopedTmpfs::~ScopedTmpfs()
{
    // This body runs before base is destroyed, so the unmount comes ahead of deleting the folder
    // that holds the mount point.
    if (isMounted)
        runTool ({ "umount", path().getFullPathName() });
}

// Returns -1 when start() fails and -2 on a time-out; both leave *output untouched. Standard error
// is mixed into the output.
int runTool (const juce::StringArray& arguments, juce::String* output, int timeoutMs)
{
    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;
    // Read to the end before waiting: a tool with much to say would otherwise block on a full pipe
    // and never finish.
    const auto text = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return -2;
    }
    if (output != nullptr)
        *output = text;
    return (int) process.getExitCode();
}

juce::File soxTone (const juce::File& file, int rate, int channels, double seconds, const juce::StringArray& extra)
{
    juce::StringArray args { "sox", "-n", "-r", juce::String (rate), "-c", juce::String (channels) };
    args.addArray (extra);
    args.addArray ({ file.getFullPathName(), "synth", juce::String (seconds) });
    // Two channels append "sine 200 sine 300"; synth gives each pair to the next channel.
    for (int c = 0; c < channels; ++c)
        args.addArray ({ "sine", juce::String (200 + 100 * c) });
    EXPECT_EQ (runTool (args), 0) << args.joinIntoString (" ");
    return file;
}

juce::MemoryBlock testPicture (bool png, int size)
{
    TempFolder folder;
    const auto file = folder.file (png ? "picture.png" : "picture.jpg");
    // A size of 32 gives an inner square of 28 at offset 2, so 2 pixels of orange on each side.
    // Sizes below 5 are held at 1.
    const juce::String side (size), inner (std::max (1, size - 4));
    const auto picture = "color=c=orange:s=" + side + "x" + side + ",drawbox=x=2:y=2:w=" + inner + ":h=" + inner +
                         ":color=darkblue:t=fill";
    juce::StringArray args { "ffmpeg", "-v", "error", "-f", "lavfi", "-i", picture, "-frames:v", "1" };
    args.addArray (png ? juce::StringArray { "-c:v", "png", "-pix_fmt", "rgb24" }
                       : juce::StringArray { "-c:v", "mjpeg", "-pix_fmt", "yuvj444p" });
    args.addArray ({ "-f", "image2", file.getFullPathName() });
    juce::String output;
    EXPECT_EQ (runTool (args, &output), 0) << output;
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes)) << args.joinIntoString (" ");
    return bytes;
}

bool haveTool (const juce::String& name)
{
    // The name arrives as $0 and is expanded inside quotes, so the shell never parses it as script
    // text.
    juce::StringArray args { "sh", "-c", "command -v \"$0\" >/dev/null", name };
    return runTool (args) == 0;
}

} // namespace spoolbox::testing
