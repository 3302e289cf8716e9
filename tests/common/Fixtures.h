#pragma once

#include <functional>
#include <juce_core/juce_core.h>
#include <optional>
#include <string>

namespace spoolbox::testing
{

// A temporary folder that is deleted with everything in it when the object goes.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    const juce::File& path() const { return folder; }

private:
    juce::File folder;
};

// Sets an environment variable, or removes it when there is no value, for the object's life;
// then puts back what was there before.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* name, const std::optional<juce::String>& value);
    ~ScopedEnvironment();

private:
    std::string name;
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
};

// A small tmpfs of the given size ("1536k") mounted on a fresh folder for the object's life.
// Mounting needs root: mounted() is false where it could not be done.
class ScopedTmpfs
{
public:
    explicit ScopedTmpfs (const juce::String& size);
    ~ScopedTmpfs();
    bool mounted() const { return isMounted; }
    juce::File path() const { return base.file ("mount"); }

private:
    TempFolder base;
    bool isMounted = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedTmpfs)
};

// Runs a program with arguments (no shell); returns its exit code, its output in *output.
int runTool (const juce::StringArray& arguments, juce::String* output = nullptr, int timeoutMs = 60000);

// A sine tone written by sox into the file: each channel its own pitch (200 Hz, 300 Hz...); extra
// options go before the file name (such as { "-b", "16" }).
juce::File soxTone (const juce::File& file, int rate, int channels, double seconds,
                    const juce::StringArray& extra = {});

// A small cover picture made by ffmpeg, as PNG or JPEG: size x size pixels of orange with a dark
// blue square inside.
juce::MemoryBlock testPicture (bool png, int size);

// True when the program can be found on PATH.
bool haveTool (const juce::String& name);

// Waits up to the time-out for a condition to become true.
inline bool eventually (const std::function<bool()>& condition, int timeoutMs = 8000)
{
    const double end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::Thread::sleep (20);
    }
    return true;
}

} // namespace spoolbox::testing
