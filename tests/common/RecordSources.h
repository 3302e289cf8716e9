#pragma once

#include "engine/RecordSource.h"

namespace spoolbox::testing
{

// Recording sources as RECORD FROM makes them.

// One output device by id; the empty id is the default output.
inline RecordSource outputSource (const juce::String& device)
{
    RecordSource s;
    s.device = device;
    return s;
}

// Everything the computer plays except this program.
inline RecordSource everythingSource()
{
    RecordSource s;
    s.kind = RecordSource::kindEverything;
    return s;
}

// One program by its executable file name, with the name shown for it.
inline RecordSource programSource (const juce::String& program, const juce::String& name)
{
    RecordSource s;
    s.kind = RecordSource::kindProgram;
    s.program = program;
    s.programName = name;
    return s;
}

// An input device: one channel, or a stereo pair from the first.
inline RecordSource inputSource (const juce::String& device, int first = 0, int count = 1)
{
    RecordSource s;
    s.kind = RecordSource::kindInput;
    s.device = device;
    s.firstChannel = first;
    s.numChannels = count;
    return s;
}

} // namespace spoolbox::testing
