#include "Places.h"

namespace spoolbox
{

namespace
{
// The XDG base folder named by the variable, or the fallback under the home folder. A value that
// is empty or relative is ignored, as the base-directory rules ask.
juce::File xdgBase (const char* variable, const char* fallbackUnderHome)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
    if (value.isNotEmpty() && juce::File::isAbsolutePath (value))
        return juce::File (value);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallbackUnderHome);
}
} // namespace

juce::File userDataFolder()
{
    return xdgBase ("XDG_DATA_HOME", ".local/share").getChildFile ("Fernwhistle").getChildFile ("Spoolbox");
}

juce::File defaultSettingsFile()
{
    return xdgBase ("XDG_CONFIG_HOME", ".config").getChildFile ("Fernwhistle").getChildFile ("Spoolbox.settings");
}

} // namespace spoolbox
