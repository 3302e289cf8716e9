/*
 * Writes files through writeFileSafely, which fills a side file next to the target, lets an
 * optional check look at it, and only then replaces the target. The tests follow that path through
 * success, a failing writer, a failing check and targets that cannot be files. After a failure the
 * old content must still be there and the side file gone.
 */
#include "platform/SafeWrite.h"

#include "common/Fixtures.h"

#include <gtest/gtest.h>

using namespace spoolbox;

namespace
{
// Gives each test a fresh folder. temp is declared before folder because members are initialised
// in that order and folder is taken from it.
class SafeWrite : public ::testing::Test
{
protected:
    static std::function<bool (juce::OutputStream&)> text (const juce::String& s)
    {
        // The text is captured by value, so the writer stays valid after the caller's temporary
        // string is gone. The flags ask for neither UTF-16 nor a byte order mark.
        return [s] (juce::OutputStream& out) { return out.writeText (s, false, false, nullptr); };
    }

    spoolbox::testing::TempFolder temp;
    const juce::File& folder = temp.path();
};
} // namespace

TEST_F (SafeWrite, ReplacesTheTargetAndLeavesNoSideFile)
{
    // The folders "deep/er" do not exist yet; the write has to create them.
    const auto target = folder.getChildFile ("deep/er/Song.txt");
    ASSERT_TRUE (writeFileSafely (target, text ("first, and longer")));
    ASSERT_TRUE (writeFileSafely (target, text ("second")));
    EXPECT_EQ (target.loadFileAsString(), "second"); // truncated, not appended
    EXPECT_EQ (sideFileFor (target), folder.getChildFile ("deep/er/Song.spoolbox-part.txt"));
    EXPECT_FALSE (sideFileFor (target).exists());

    // A stale side file from an earlier crash is overwritten, not appended to.
    sideFileFor (target).replaceWithText ("stale stale stale stale");
    ASSERT_TRUE (writeFileSafely (target, text ("third")));
    EXPECT_EQ (target.loadFileAsString(), "third");
}

TEST_F (SafeWrite, AFailedWriteOrCheckKeepsTheOldTarget)
{
    const auto target = folder.getChildFile ("keep.txt");
    ASSERT_TRUE (target.replaceWithText ("old"));

    // The failure comes after some bytes were written, so a write straight into the target would
    // have damaged it.
    auto halfThenFail = [] (juce::OutputStream& out)
    {
        out.writeText ("half", false, false, nullptr);
        return false;
    };
    EXPECT_FALSE (writeFileSafely (target, halfThenFail));
    EXPECT_FALSE (writeFileSafely (target, text ("new"), [] (const juce::File&) { return false; }));
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_FALSE (sideFileFor (target).exists());

    bool sawSide = false;
    EXPECT_TRUE (writeFileSafely (target, text ("new"),
                                  [&] (const juce::File& side)
                                  {
                                      // The check sees the complete new text under the side file's
                                      // name.
                                      sawSide = side == sideFileFor (target) && side.loadFileAsString() == "new";
                                      return true;
                                  }));
    EXPECT_TRUE (sawSide);
    EXPECT_EQ (target.loadFileAsString(), "new");
}

TEST_F (SafeWrite, RefusesWhatCannotBeAFile)
{
    EXPECT_FALSE (writeFileSafely (juce::File(), text ("x")));
    EXPECT_FALSE (writeFileSafely (folder, text ("x")));
    const auto blocker = folder.getChildFile ("blocker");
    blocker.replaceWithText ("I am a file");
    // The parent is a file, so no folder can be made there, and that file must not be replaced to
    // make room.
    EXPECT_FALSE (writeFileSafely (blocker.getChildFile ("below.txt"), text ("x")));
    EXPECT_EQ (blocker.loadFileAsString(), "I am a file");
}
