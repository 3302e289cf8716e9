#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox
{

// What to record.
struct RecordSource
{
    static constexpr int kindOutput = 0;     // one output device
    static constexpr int kindEverything = 1; // everything the computer plays except this program
    static constexpr int kindProgram = 2;    // one program
    static constexpr int kindInput = 3;      // an input device

    int kind = kindOutput;
    juce::String device;      // kind 0: the output's id (empty = default); kind 3: the input's name
    juce::String program;     // kind 2: the program's executable file name
    juce::String programName; // kind 2: the program's display name, for messages
    int firstChannel = 0;     // kind 3: first input channel used
    int numChannels = 1;      // kind 3: 1, or 2 for a stereo pair from firstChannel

    bool operator== (const RecordSource& other) const;
};

// How a recording begins and ends.
struct RecSetup
{
    bool waitForSound = false;
    float thresholdDb = -50.0f;
    double stopAfterSilence = 0.0; // seconds; 0 or less = never
    double leadIn = 0.5;           // seconds kept before the first sound; never less than 0.5
};

} // namespace spoolbox
