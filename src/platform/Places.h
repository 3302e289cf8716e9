#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox
{

// The per-user data folder: $XDG_DATA_HOME/Fernwhistle/Spoolbox (~/.local/share when the
// variable is unset, empty or not an absolute path). The takes, the skins and the drag-out
// files lie in it. The folder is not created here.
juce::File userDataFolder();

// The settings file used when none is named on the command line:
// $XDG_CONFIG_HOME/Fernwhistle/Spoolbox.settings (~/.config by the same rule).
juce::File defaultSettingsFile();

} // namespace spoolbox
