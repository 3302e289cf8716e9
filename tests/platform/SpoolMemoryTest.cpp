/*
 * Checks a store that hands out zeroed pieces of memory, backed by a file when its folder can be
 * made and by plain memory otherwise. A piece comes from extend, is filled through its pointer or
 * through write, and must still read back after release. A null from extend means the piece was
 * refused. The last test mounts a tiny disk to reach that refusal, then checks that a destroyed
 * spool gives its room back.
 */
#include "platform/SpoolMemory.h"

#include "common/Fixtures.h"

#include <gtest/gtest.h>
#include <vector>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
constexpr std::size_t pieceBytes = (std::size_t) 256 << 10;

// Two passes, for visible and for dot-named entries. The first leaves hidden ones out, so a name
// such as .spool is counted once.
int filesIn (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*") +
           folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*");
}

bool allZero (const float* p, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (p[i] != 0.0f)
            return false;
    return true;
}
} // namespace

TEST (SpoolMemory, FolderFollowsTheCacheVariable)
{
    {
        ScopedEnvironment cache ("XDG_CACHE_HOME", juce::String ("/var/tmp/c"));
        EXPECT_EQ (spoolFolder().getFullPathName(), "/var/tmp/c/Fernwhistle/Spoolbox");
    }
    // Neither an empty nor a relative value may become the base of the folder; both fall back to
    // .cache under the home directory.
    for (const auto& ignored : { juce::String(), juce::String ("relative/c") })
    {
        ScopedEnvironment cache ("XDG_CACHE_HOME", ignored);
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        EXPECT_EQ (spoolFolder(), home.getChildFile (".cache/Fernwhistle/Spoolbox"));
    }
}

TEST (SpoolMemory, PiecesLieInAFileThatLeavesNoName)
{
    TempFolder temp;
    const auto folder = temp.file ("cache/Spoolbox"); // made when missing
    {
        SpoolMemory spool (folder);
        ASSERT_TRUE (spool.onDisk());
        std::vector<float*> pieces;
        for (int i = 0; i < 300; ++i) // several mappings
        {
            auto* p = static_cast<float*> (spool.extend (pieceBytes));
            ASSERT_NE (p, nullptr);
            ASSERT_TRUE (allZero (p, pieceBytes / sizeof (float)));
            // A step of 997 floats touches every 4096-byte page, which holds 1024 floats. The
            // value mixes piece and position, about 3.000997 for i = 3 and k = 997, so mixed-up
            // pieces or offsets show.
            for (std::size_t k = 0; k < pieceBytes / sizeof (float); k += 997)
            {
                const float value = (float) i + (float) k * 1.0e-6f;
                if (i % 2 == 0)
                    p[k] = value; // through the mapping
                else
                    ASSERT_TRUE (spool.write (p + k, &value, sizeof (value))); // through the file
            }
            pieces.push_back (p);
            if (i > 0)
                spool.release (pieces[(size_t) i - 1], pieceBytes); // read back from the file below
        }
        for (std::size_t i = 0; i < pieces.size(); ++i)
            for (std::size_t k = 0; k < pieceBytes / sizeof (float); k += 997)
                ASSERT_EQ (pieces[i][k], (float) i + (float) k * 1.0e-6f) << i << " " << k;
        EXPECT_TRUE (folder.isDirectory());
        // Counted while the spool is still open: the file must have no name even during use.
        EXPECT_EQ (filesIn (folder), 0);
        EXPECT_EQ (spool.extend (pieceBytes + 1), nullptr); // not a whole number of pages
    }
    EXPECT_EQ (filesIn (folder), 0);
}

TEST (SpoolMemory, WithoutAFolderThePiecesAreMemory)
{
    TempFolder temp;
    temp.file ("plain").replaceWithText ("x"); // a file where the folder should be
    SpoolMemory spool (temp.file ("plain").getChildFile ("Spoolbox"));
    EXPECT_FALSE (spool.onDisk());
    auto* p = static_cast<float*> (spool.extend (pieceBytes));
    ASSERT_NE (p, nullptr);
    EXPECT_TRUE (allZero (p, pieceBytes / sizeof (float)));
    p[7] = 0.5f;
    const float quarter = 0.25f;
    EXPECT_TRUE (spool.write (p + 8, &quarter, sizeof (quarter)));
    spool.release (p, pieceBytes); // memory keeps its contents
    EXPECT_EQ (p[7], 0.5f);
    EXPECT_EQ (p[8], 0.25f);
}

TEST (SpoolMemory, AFullDiskRefusesThePieceAndAFreedSpoolGivesItsRoomBack)
{
    ScopedTmpfs disk ("1m");
    if (! disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";

    int first = 0;
    {
        SpoolMemory spool (disk.path());
        ASSERT_TRUE (spool.onDisk());
        std::vector<float*> pieces;
        while (auto* p = static_cast<float*> (spool.extend (pieceBytes)))
        {
            p[pieceBytes / sizeof (float) - 1] = 1.0f; // every reserved byte can be written
            pieces.push_back (p);
            // Four pieces of 256 KiB fill 1 MiB exactly, so a fifth would be room the disk does
            // not have.
            ASSERT_LE (pieces.size(), 4u);
        }
        first = (int) pieces.size();
        EXPECT_GE (first, 2);
        EXPECT_EQ (spool.extend (pieceBytes), nullptr); // and stays refused
        for (auto* p : pieces)
            EXPECT_EQ (p[pieceBytes / sizeof (float) - 1], 1.0f);
    }
    // The first spool has been destroyed by now; any room it still held would make the second
    // count smaller.
    SpoolMemory again (disk.path());
    int second = 0;
    while (again.extend (pieceBytes) != nullptr)
        ++second;
    EXPECT_EQ (second, first);
}
