#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox
{

// Moves a finished side file over its target with rename(2), so that the target is replaced in one
// step and is never missing, then syncs the folder so that the new name survives a crash. Both files
// must lie in the same folder. Returns false (and leaves both as they were) when the rename failed.
bool moveFileOver (const juce::File& sideFile, const juce::File& target);

// Gives a finished file its final name without ever replacing a file that is already there: the
// file is synced, renamed in one step that fails when the name is taken, and the folder synced.
// Returns an empty text, "exists" when a file of that name is there (both are left as they were),
// or one sentence for the user.
juce::String renameIntoPlace (const juce::File& finished, const juce::File& destination);

} // namespace spoolbox
