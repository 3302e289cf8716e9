#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox
{

// Creates a folder that only this user can enter. Fails when anything of that name exists
// already, so a folder made this way is always a fresh, empty one of our own.
bool createPrivateFolder (const juce::File& folder);

} // namespace spoolbox
