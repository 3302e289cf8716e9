// Showing a file selected in the file manager over the session bus.

#include "platform/FileManagerShow.h"

#include "common/Fixtures.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace spoolbox;
using namespace spoolbox::testing;

// This counts on a session bus where no file manager answers. The call must then report false, for
// a file that exists and for one that does not.
TEST (FileManagerShow, NoFileManagerOnTheBusIsAFailure)
{
    if (std::getenv ("DBUS_SESSION_BUS_ADDRESS") == nullptr)
        GTEST_SKIP() << "needs a session bus: run under scripts/with-test-services";
    TempFolder temp;
    const auto file = temp.file ("Silver (mine).tapecolors");
    file.replaceWithText ("{}");
    EXPECT_FALSE (showInFileManager (file));
    EXPECT_FALSE (showInFileManager (temp.file ("missing")));
}

TEST (FileManagerShow, TheFileManagerReceivesTheFilesAddress)
{
    if (std::getenv ("DBUS_SESSION_BUS_ADDRESS") == nullptr)
        GTEST_SKIP() << "needs a session bus: run under scripts/with-test-services";
    TempFolder temp;
    const auto record = temp.file ("shown");
    juce::ChildProcess manager;
    ASSERT_TRUE (manager.start ({ "/usr/bin/python3",
                                  juce::String (SPOOLBOX_SOURCE_DIR) + "/tests/platform/data/file_manager.py",
                                  record.getFullPathName() }));
    // Reading five bytes waits until the script has announced itself, so the request below cannot
    // come too early. The sixth byte stays zero and ends the string.
    char ready[6] = {};
    manager.readProcessOutput (ready, 5);
    ASSERT_STREQ (ready, "ready");

    // The blank and the # have to be escaped in a file address; an unescaped # would start a
    // fragment and cut the name short.
    const auto file = temp.file ("A b #1 (mine).tapecolors");
    file.replaceWithText ("{}");
    EXPECT_TRUE (showInFileManager (file));
    manager.kill();
    EXPECT_EQ (record.loadFileAsString().trim(), juce::URL (file).toString (false));
    EXPECT_TRUE (record.loadFileAsString().contains ("%20"));
}
