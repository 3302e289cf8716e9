#include "common/Fixtures.h"

#include <cstdlib>

namespace spoolbox::testing
{

TempFolder::TempFolder()
    // Tests run in parallel processes: a random name keeps their folders apart.
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("spoolbox-test-" + juce::Uuid().toString()))
{
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

ScopedEnvironment::ScopedEnvironment (const char* variable, const std::optional<juce::String>& value) : name (variable)
{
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
    isMounted = runTool ({ "mount", "-t", "tmpfs", "-o", "size=" + size + ",mode=0700", "tmpfs", path().getFullPathName() }) == 0;
}

ScopedTmpfs::~ScopedTmpfs()
{
    if (isMounted)
        runTool ({ "umount", path().getFullPathName() });
}

int runTool (const juce::StringArray& arguments, juce::String* output, int timeoutMs)
{
    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;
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

bool haveTool (const juce::String& name)
{
    juce::StringArray args { "sh", "-c", "command -v \"$0\" >/dev/null", name };
    return runTool (args) == 0;
}

} // namespace spoolbox::testing
