// A recording whose takes folder fills up, against the private sound server of
// scripts/with-test-services: the take records on, and the status line says so at once and
// after STOP.

#include "DeviceSessionFixture.h"

using namespace spoolbox;
using namespace spoolbox::testing;

TEST_F (DeviceSessionTest, AFullTakesFolderIsToldAtOnceAndAfterStop)
{
    NEED_SERVER();
    PrivateSink sink ("Disk_Full_Test");
    auto& s = openWithAudio (sink);

    // A takes folder on a disk of 256 KiB: about 0.7 s of the archive's stereo float.
    const auto takes = s.takesFolder();
    ASSERT_TRUE (takes.createDirectory());
    if (runTool ({ "mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", takes.getFullPathName() }) != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    struct Unmount
    {
        juce::File folder;
        ~Unmount() { runTool ({ "umount", "-l", folder.getFullPathName() }); }
    } unmount { takes };

    s.record();
    ASSERT_EQ (s.state(), TransportState::recording) << s.statusText();
    const juce::String full = "The disk of the takes folder is full: the archive copy of this take stopped at ";
    ASSERT_TRUE (eventually (
        [&]
        {
            s.timerCallback();
            return s.statusText().startsWith (full);
        },
        20000))
        << s.statusText();
    EXPECT_TRUE (s.statusIsWarning());
    EXPECT_TRUE (s.statusText().endsWith (". Save the take before you quit.")) << s.statusText();
    EXPECT_EQ (s.state(), TransportState::recording);

    recordFor (s, 0.5); // the take goes on
    const auto take = s.recorder().take;
    s.stop();
    EXPECT_GT (take->frames(), (juce::int64) (take->sampleRate * 0.8)); // more than the disk held
    EXPECT_TRUE (s.statusText().startsWith (full)) << s.statusText();
    EXPECT_TRUE (s.statusText().contains (". Save the take before you quit. Recorded ")) << s.statusText();
    EXPECT_TRUE (s.statusIsWarning());
}
