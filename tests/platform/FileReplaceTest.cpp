/*
 * Checks the two ways a finished file gets its final name. renameIntoPlace refuses a name that is
 * taken and reports in text, where an empty string means success. moveFileOver replaces the target
 * and reports true or false. In the failures tried here, the files that existed before are still
 * there afterwards.
 */
#include "platform/FileReplace.h"

#include "common/Fixtures.h"

#include <gtest/gtest.h>

using namespace spoolbox;
using spoolbox::testing::TempFolder;

TEST (FileReplaceTest, RenameIntoPlaceNeverReplaces)
{
    TempFolder temp;
    // Source and destination lie in the same folder, so giving the name is a plain rename and no
    // data is copied.
    const auto finished = temp.file ("out.spoolbox-part-0a1b2c3d.flac");
    const auto destination = temp.file ("out.flac");
    finished.replaceWithText ("new");

    EXPECT_EQ (renameIntoPlace (finished, destination), "");
    EXPECT_FALSE (finished.exists());
    EXPECT_EQ (destination.loadFileAsString(), "new");

    // A name that is taken: "exists", and both files as they were.
    finished.replaceWithText ("newer");
    EXPECT_EQ (renameIntoPlace (finished, destination), "exists");
    EXPECT_EQ (finished.loadFileAsString(), "newer");
    EXPECT_EQ (destination.loadFileAsString(), "new");

    // Also when the name is taken by a folder.
    const auto folder = temp.file ("folder.flac");
    folder.createDirectory();
    EXPECT_EQ (renameIntoPlace (finished, folder), "exists");
    EXPECT_TRUE (folder.isDirectory());
}

TEST (FileReplaceTest, RenameIntoPlaceSaysWhatWentWrong)
{
    TempFolder temp;
    const auto destination = temp.file ("out.flac");
    // The message names the destination, although here it is the source that is missing.
    EXPECT_EQ (renameIntoPlace (temp.file ("missing.flac"), destination),
               "The file could not be given its name (No such file or directory): " + destination.getFullPathName());

    const auto finished = temp.file ("a.flac");
    finished.replaceWithText ("x");
    // This folder is never created, so the system reports the same error as for a missing source.
    // The finished file must survive, since it holds the only copy.
    const auto elsewhere = temp.file ("no folder").getChildFile ("a.flac");
    EXPECT_EQ (renameIntoPlace (finished, elsewhere),
               "The file could not be given its name (No such file or directory): " + elsewhere.getFullPathName());
    EXPECT_TRUE (finished.existsAsFile());
}

TEST (FileReplaceTest, MoveFileOverReplacesInOneStep)
{
    TempFolder temp;
    const auto target = temp.file ("song.wav");
    const auto side = temp.file ("song.spoolbox-part.wav");
    target.replaceWithText ("old");
    side.replaceWithText ("new");

    // Someone reading the old file keeps reading the old file: the name moves, the file is not emptied.
    juce::FileInputStream reader (target);
    // The reader has to be open before the move: it then holds on to the old file's data, which
    // outlives the loss of its name.
    ASSERT_TRUE (reader.openedOk());
    EXPECT_TRUE (moveFileOver (side, target));
    EXPECT_EQ (reader.readEntireStreamAsString(), "old");
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_FALSE (side.exists());

    EXPECT_FALSE (moveFileOver (side, target)); // nothing left to move
    // A failed move must not cost the target its content.
    EXPECT_EQ (target.loadFileAsString(), "new");
}
