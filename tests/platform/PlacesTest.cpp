/*
 * Sets the XDG variables for the whole process and checks where user data and settings end up: in
 * the given folders when the values are absolute paths, otherwise in the usual folders below home.
 */
#include "platform/Places.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace spoolbox;

TEST (Places, FollowTheXdgBaseFolders)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    ::setenv ("XDG_DATA_HOME", "/tmp/spoolbox-data", 1);
    ::setenv ("XDG_CONFIG_HOME", "/tmp/spoolbox-config", 1);
    EXPECT_EQ (userDataFolder().getFullPathName(), "/tmp/spoolbox-data/Fernwhistle/Spoolbox");
    EXPECT_EQ (defaultSettingsFile().getFullPathName(), "/tmp/spoolbox-config/Fernwhistle/Spoolbox.settings");

    // Empty or relative values are ignored.
    for (const char* value : { "", "relative/data" })
    {
        ::setenv ("XDG_DATA_HOME", value, 1);
        ::setenv ("XDG_CONFIG_HOME", value, 1);
        // Both an empty and a relative value lead to the same fallback as an unset variable.
        EXPECT_EQ (userDataFolder(), home.getChildFile (".local/share/Fernwhistle/Spoolbox")) << value;
        EXPECT_EQ (defaultSettingsFile(), home.getChildFile (".config/Fernwhistle/Spoolbox.settings")) << value;
    }

    ::unsetenv ("XDG_DATA_HOME");
    ::unsetenv ("XDG_CONFIG_HOME");
    EXPECT_EQ (userDataFolder(), home.getChildFile (".local/share/Fernwhistle/Spoolbox"));
    // A "~" is expanded by shells, not by the file system, so it must not survive in the path.
    EXPECT_FALSE (userDataFolder().getFullPathName().contains ("~/Fernwhistle"));
}
