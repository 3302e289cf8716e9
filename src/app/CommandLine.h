#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox
{

// Reading the process's arguments (program name excluded). An option is present when one whole
// argument equals it (case-sensitive); its value is the next argument with one pair of enclosing
// quotes removed, empty when the option is absent or last.
bool hasOption (const juce::StringArray& args, const juce::String& option);
juce::String optionValue (const juce::StringArray& args, const juce::String& option);

// Removes one pair of enclosing double or single quotes.
juce::String unquote (const juce::String& text);

// The leading decimal digits (optionally signed), held to the int range; 0 when there are none.
int readInteger (const juce::String& text);
// The leading decimal number; 0 when none can be read (infinite when it overflows).
double readDecimal (const juce::String& text);

// A path value: relative paths are taken from the working folder; empty gives an empty File.
juce::File pathValue (const juce::String& text);

// Splits a command text at blanks, keeping text inside double quotes together; each token unquoted.
juce::StringArray splitCommandText (const juce::String& text);

// What this start does, read from the arguments.
struct StartOptions
{
    enum class Tool
    {
        none,      // a window run
        snapshot,  // "--snapshot"
        writeSkin, // "--write-skin"
        icon       // "--icon"
    };

    Tool tool = Tool::none;
    juce::File toolFile;      // the file a tool writes
    bool toolValuesOk = true; // false when the tool's "--scale" or "--size" is beyond its bounds
    float scale = 1.0f;       // "--snapshot": finite, above 0, at most maxScale
    juce::String state = "demo";
    int skinIndex = 0;  // "--snapshot" and "--write-skin"; clamped to the skin table by its user
    int iconSize = 512; // "--icon": 1 to maxIconSize

    bool automation = false; // any of "--qa-play", "--qa-batch", "--qa-load-menu", "--qa-about"
    juce::File settingsFile; // empty: the default settings file
    bool qaPlay = false;
    bool qaLoadMenu = false;
    bool qaAbout = false;
    bool qaAboutCheck = false; // with qaAbout only
    bool qaBatch = false;
    juce::File qaBatchFolder;
    bool qaBatchConvert = false; // with qaBatch only
    juce::File fileToOpen;       // the first argument that names an existing file; empty when none

    static constexpr double maxScale = 16.0;
    static constexpr int maxIconSize = 8192;
};

StartOptions readStartOptions (const juce::StringArray& args);

// The first argument that names an existing file, skipping options and the values of those that
// take one; empty when there is none.
juce::File findFileToOpen (const juce::StringArray& args);

} // namespace spoolbox
