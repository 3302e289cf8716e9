/*
 * Builds real files, symbolic links and hard links in a temporary folder and checks that a file is
 * recognised by what it is, not by the path that leads to it. The same links then form a small
 * tree with a cycle, which the listing has to walk to an end.
 */
#include "platform/FileIdentity.h"

#include "common/Fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace spoolbox;
namespace st = spoolbox::testing;

namespace
{
// The second argument is where the link appears. A failed assertion here ends only this helper,
// not the test that called it.
void link (const juce::File& target, const juce::File& at)
{
    ASSERT_TRUE (target.createSymbolicLink (at, false)) << at.getFullPathName();
}

// Sorting makes the result independent of the order in which the disk returns entries.
juce::StringArray relativeNames (const juce::Array<juce::File>& files, const juce::File& root)
{
    juce::StringArray names;
    for (const auto& f : files)
        names.add (f.getRelativePathFrom (root));
    names.sort (false);
    return names;
}
} // namespace

TEST (FileIdentity, OneFileThroughEveryPathAndTwoFilesApart)
{
    st::TempFolder temp;
    const auto a = temp.file ("a.wav"), b = temp.file ("b.wav");
    ASSERT_TRUE (a.replaceWithText ("a"));
    ASSERT_TRUE (b.replaceWithText ("b"));
    link (a, temp.file ("link.wav"));
    // The global qualifier picks the system call for a hard link rather than the symbolic helper
    // above.
    ASSERT_EQ (::link (a.getFullPathName().toRawUTF8(), temp.file ("hard.wav").getFullPathName().toRawUTF8()), 0);

    const auto id = fileIdentity (a);
    ASSERT_TRUE (id.has_value());
    EXPECT_EQ (fileIdentity (temp.file ("link.wav")), id);
    EXPECT_EQ (fileIdentity (temp.file ("hard.wav")), id);
    // No folder "sub" exists here, so this path leads to the file only once its dots are resolved
    // as text.
    EXPECT_EQ (fileIdentity (juce::File (temp.path().getFullPathName() + "/./sub/../a.wav")), id);
    EXPECT_NE (fileIdentity (b), id);
    EXPECT_FALSE (fileIdentity (temp.file ("missing.wav")).has_value());
    // The link itself exists, but identity belongs to what it points at, and that is missing.
    link (temp.file ("missing.wav"), temp.file ("dangling.wav"));
    EXPECT_FALSE (fileIdentity (temp.file ("dangling.wav")).has_value());
}

TEST (FileIdentity, ListingFollowsLinksAndEndsInCycles)
{
    st::TempFolder temp;
    const auto root = temp.file ("root");
    ASSERT_TRUE (root.getChildFile ("sub/deeper").createDirectory());
    ASSERT_TRUE (temp.file ("outside").createDirectory());
    root.getChildFile ("top.wav").replaceWithText ("1");
    root.getChildFile (".hidden.wav").replaceWithText ("2");
    root.getChildFile ("sub/mid.wav").replaceWithText ("3");
    root.getChildFile ("sub/deeper/low.wav").replaceWithText ("4");
    temp.file ("outside/far.wav").replaceWithText ("5");
    link (root, root.getChildFile ("sub/deeper/back-to-root")); // a cycle
    link (root.getChildFile ("sub"), root.getChildFile ("sub-again"));
    link (temp.file ("outside"), root.getChildFile ("elsewhere"));
    link (root.getChildFile ("top.wav"), root.getChildFile ("top-link.wav"));
    link (temp.file ("nothing"), root.getChildFile ("dangling.wav"));

    const auto all = relativeNames (listFilesFollowingLinks (root, true, {}), root);
    // Every folder is entered once, whichever link reaches it first; links to files are listed.
    EXPECT_EQ (all.size(), 6) << all.joinIntoString (", ");
    for (const auto* name : { ".hidden.wav", "top.wav", "top-link.wav", "elsewhere/far.wav" })
        EXPECT_TRUE (all.contains (name)) << name << " in " << all.joinIntoString (", ");
    EXPECT_TRUE (all.contains ("sub/mid.wav") || all.contains ("sub-again/mid.wav"));

    // Without recursion, links to folders are neither entered nor listed.
    const auto flat = relativeNames (listFilesFollowingLinks (root, false, {}), root);
    EXPECT_EQ (flat, (juce::StringArray { ".hidden.wav", "top-link.wav", "top.wav" }));

    int asked = 0;
    // The third question is answered with "stop", so at most two files can have been collected by
    // then.
    const auto stopped = listFilesFollowingLinks (root, true, [&] { return ++asked > 2; });
    EXPECT_LE (stopped.size(), 2);
    // A root that is a file gives an empty list, not the file itself.
    EXPECT_TRUE (listFilesFollowingLinks (root.getChildFile ("top.wav"), true, {}).isEmpty());
}
