#pragma once

#include "engine/CaptureSources.h"
#include "engine/RecordSource.h"

#include <map>
#include <optional>
#include <vector>

namespace spoolbox::ui
{

// One row of the RECORD FROM list: a section heading, a disabled hint or a source.
struct SourceItem
{
    int id = 0; // 0 for a heading
    juce::String text;
    bool heading = false;
    bool enabled = true;
    std::optional<RecordSource> source;
};

// The whole list, the source of each id and the id shown as chosen.
struct SourceList
{
    std::vector<SourceItem> items;
    std::map<int, RecordSource> byId;
    int chosenId = 0;
};

// What the list is made from.
struct SourceChoices
{
    bool advancedDeck = false;
    bool programCapture = false;
    std::vector<OutputDevice> outputs;
    std::vector<PlayingProgram> programs;
    std::vector<InputDevice> inputs;
    RecordSource current;
};

namespace sourceIds
{
constexpr int everything = 1, programBase = 100, programNotPlaying = 99, noProgramHint = 98;
constexpr int advancedOutputBase = 1000, simpleOutputBase = 1, inputBase = 20000;
} // namespace sourceIds

SourceList buildSourceList (const SourceChoices& choices);

// The help texts of RECORD FROM and of FULL LEVEL for a source.
struct SourceHelp
{
    juce::String box, fullLevel;
};
SourceHelp sourceHelp (const RecordSource& current, const OutputVolume& volume, bool fullLevelOn);

} // namespace spoolbox::ui
