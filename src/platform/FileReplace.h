#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox
{

// Moves a finished side file over its target with rename(2), so that the target is replaced in one
// step and is never missing, then syncs the folder so that the new name survives a crash. Both files
// must lie in the same folder. Returns false (and leaves both as they were) when the rename failed.
bool moveFileOver (const juce::File& sideFile, const juce::File& target);

} // namespace spoolbox
