/*
 * Checks the WAV archive from three sides: the bytes of its header, the refusal to touch an
 * existing file, and what is left on disk after the recording process is killed. For the last, the
 * test program starts itself again with a filter that picks one ArchiveKillChild test and a flag
 * that names the shared folder. The child records marked audio there and logs its progress until
 * the parent kills it. The parent then compares the log with the archive.
 */
#include "engine/ArchiveWriter.h"

#include "FakeInput.h"
#include "RecorderFixture.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
// Builds the value byte by byte, lowest first, so the result does not depend on the byte order or
// alignment of the machine. The caller must leave four bytes from `at`.
juce::uint32 le32 (const std::vector<juce::uint8>& h, size_t at)
{
    return (juce::uint32) h[at] | ((juce::uint32) h[at + 1] << 8) | ((juce::uint32) h[at + 2] << 16) |
           ((juce::uint32) h[at + 3] << 24);
}
juce::uint64 le64 (const std::vector<juce::uint8>& h, size_t at)
{
    return le32 (h, at) | ((juce::uint64) le32 (h, at + 4) << 32);
}
std::string tag (const std::vector<juce::uint8>& h, size_t at)
{
    return std::string (h.begin() + (long) at, h.begin() + (long) at + 4);
}

// Passes the folder from parent to child; its presence is also what tells a child run from a
// normal one.
const char* childFlag = "--spoolbox-kill-child=";

// Gives an empty File when the flag is absent, which the child tests take as the sign to skip
// themselves.
juce::File childFolder()
{
    for (const auto& a : ::testing::internal::GetArgvs())
        if (juce::String (a).startsWith (childFlag))
            return juce::File (juce::String (a).fromFirstOccurrenceOf (childFlag, false, false));
    return {};
}
} // namespace

TEST (ArchiveWriter, HeaderSizesAndTheSwitchToRf64)
{
    // 1000 frames of two 4-byte floats make 8000 data bytes. The RIFF size leaves out the first 8
    // bytes of the file, hence headerBytes - 8.
    const auto small = ArchiveWriter::header (48000, 2, 1000);
    EXPECT_EQ (tag (small, 0), "RIFF");
    EXPECT_EQ (le32 (small, 4), (juce::uint32) (ArchiveWriter::headerBytes - 8 + 8000));
    // JUNK fills bytes 12 to 47, the same place where the large header has its ds64 chunk, so fmt
    // and data keep their offsets in both forms.
    EXPECT_EQ (tag (small, 12), "JUNK");
    EXPECT_EQ (tag (small, 48), "fmt ");
    EXPECT_EQ (le32 (small, 60), 48000u);
    EXPECT_EQ (le32 (small, 64), 48000u * 8);
    EXPECT_EQ (tag (small, 86), "data");
    EXPECT_EQ (le32 (small, 90), 8000u);

    // 600,000,000 * 8 = 4,800,000,000 bytes, more than the 4,294,967,295 a 32-bit size can hold.
    // Both 32-bit sizes are then all ones, and the real ones stand in ds64 as 64-bit values,
    // followed by the frame count.
    const juce::int64 frames = 600'000'000; // 4.8 GB of stereo float
    const auto large = ArchiveWriter::header (48000, 2, frames);
    EXPECT_EQ (tag (large, 0), "RF64");
    EXPECT_EQ (le32 (large, 4), 0xFFFFFFFFu);
    EXPECT_EQ (tag (large, 12), "ds64");
    EXPECT_EQ (le64 (large, 20), (juce::uint64) ArchiveWriter::headerBytes - 8 + (juce::uint64) frames * 8);
    EXPECT_EQ (le64 (large, 28), (juce::uint64) frames * 8);
    EXPECT_EQ (le64 (large, 36), (juce::uint64) frames);
    EXPECT_EQ (le32 (large, 90), 0xFFFFFFFFu);
}

TEST (ArchiveWriter, NeverOpensAFileThatExists)
{
    TempFolder temp;
    const auto file = temp.file ("Take.wav");
    ASSERT_TRUE (file.replaceWithText ("keep me"));
    EXPECT_EQ (ArchiveWriter::create (file, 48000, 2), nullptr);
    EXPECT_EQ (file.loadFileAsString(), "keep me");
}

namespace
{
// Runs in a child process that ArchiveKill kills: hands `push` block k (480 frames, 10 ms) in real
// time and notes, every 20 ms, how many frames the take holds.
void recordUntilKilled (LoopbackRecorder& recorder, const juce::File& folder,
                        const std::function<void (juce::int64 block)>& push)
{
    std::atomic<bool> done { false };
    // Blocks are fed on a thread of their own, so the log goes on at its own pace while push runs.
    std::thread feeder (
        [&]
        {
            const double start = juce::Time::getMillisecondCounterHiRes();
            for (juce::int64 k = 0; k < 2000 && ! done; ++k)
            {
                // Each block is timed from the common start, not from the block before, so
                // oversleeping does not add up: block 100 is due at 1000 ms whatever happened
                // earlier.
                while (juce::Time::getMillisecondCounterHiRes() < start + (double) k * 10.0)
                    juce::Thread::sleep (1);
                push (k);
            }
        });

    std::FILE* progress = std::fopen (folder.getChildFile ("progress").getFullPathName().toRawUTF8(), "w");
    ASSERT_NE (progress, nullptr);
    for (int i = 0; i < 1000; ++i)
    {
        std::fprintf (progress, "%.1f %lld\n", juce::Time::getMillisecondCounterHiRes(),
                      (long long) recorder.take->frames());
        // Without the flush, lines still in the stdio buffer would be lost with the killed
        // process.
        std::fflush (progress);
        juce::Thread::sleep (20);
    }
    done = true;
    feeder.join();
}
} // namespace

TEST (ArchiveKillChild, RecordsAnOutput)
{
    const auto folder = childFolder();
    if (folder == juce::File())
        GTEST_SKIP() << "only run by ArchiveKill";

    FakeBackend backend;
    LoopbackRecorder recorder (backend);
    RecordSource source;
    ASSERT_EQ (recorder.start (source, folder.getChildFile ("Take.wav"), false, {}, 0.0), "");
    auto& stream = backend.stream();
    // The packet starts at frame k * 480, so the markers run on without a gap from block to block.
    recordUntilKilled (recorder, folder,
                       [&] (juce::int64 k) { stream.push (floatPacket (2, 480, 0, marker, k * 480)); });
}

TEST (ArchiveKillChild, RecordsAnInput)
{
    const auto folder = childFolder();
    if (folder == juce::File())
        GTEST_SKIP() << "only run by ArchiveKill";

    auto inputs = std::make_shared<FakeInputs>();
    FakeInputSpec interface;
    interface.name = "Interface";
    inputs->devices = { interface };
    FakeBackend backend;
    LoopbackRecorder recorder (backend);
    // Puts the fake device type in place of a real one. The lambda holds a shared pointer, so the
    // inputs live as long as the recorder may ask for them.
    recorder.inputDeviceType = [inputs] { return std::make_unique<FakeInputType> (inputs); };
    RecordSource source;
    source.kind = RecordSource::kindInput;
    source.device = interface.name;
    source.numChannels = 2;
    ASSERT_EQ (recorder.start (source, folder.getChildFile ("Take.wav"), false, {}, 0.0), "");
    std::vector<std::vector<float>> block (2, std::vector<float> (480));
    recordUntilKilled (recorder, folder,
                       [&] (juce::int64 k)
                       {
                           // Both channels get the marker of the same frame, as the parent expects
                           // the same frame number from either.
                           for (auto& channel : block)
                               for (int i = 0; i < 480; ++i)
                                   channel[(size_t) i] = marker (k * 480 + i, 0);
                           inputs->deliver (block, 0, 480);
                       });
}

// The child records an output or an input; SIGKILL leaves the archive as its last flush wrote it.
class ArchiveKill : public ::testing::TestWithParam<const char*>
{
};

TEST_P (ArchiveKill, EveryFrameUpToTwoSecondsBeforeTheKillIsThere)
{
    TempFolder temp;
    const auto& folder = temp.path();

    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    ASSERT_TRUE (child.start (juce::StringArray { self.getFullPathName(),
                                                  juce::String ("--gtest_filter=ArchiveKillChild.") + GetParam(),
                                                  childFlag + folder.getFullPathName() },
                              0));
    juce::Thread::sleep (4900);
    const double killedAt = juce::Time::getMillisecondCounterHiRes();
    // Had the child ended by itself, its destructors would have run and the kill would prove
    // nothing.
    ASSERT_TRUE (child.isRunning());
    child.kill(); // SIGKILL: no destructor, no last flush
    child.waitForProcessToFinish (5000);

    // The frames the take held two seconds before the kill.
    juce::int64 captured = -1;
    juce::StringArray lines;
    lines.addLines (folder.getChildFile ("progress").loadFileAsString());
    // Keeps the last entry at least two seconds older than the kill. The times come from two
    // processes, so this relies on a clock they share. The test for a space passes over empty or
    // cut-off lines, which would otherwise read as time 0 and reset the count to 0.
    for (const auto& line : lines)
        if (line.upToFirstOccurrenceOf (" ", false, false).getDoubleValue() <= killedAt - 2000.0 &&
            line.containsChar (' '))
            captured = line.fromFirstOccurrenceOf (" ", false, false).getLargeIntValue();
    // More than one second must have been logged by then, or the comparison below would pass with
    // almost nothing recorded.
    ASSERT_GT (captured, 48000) << "the child recorded too little to tell";

    const auto wav = RecorderTestReader::read (folder.getChildFile ("Take.wav"));
    EXPECT_GE (wav.getNumSamples(), captured);
    // Blocks arrive in real time and the child lived about 4.9 s, so more than 5 s would mean
    // frames that were never fed.
    EXPECT_LE (wav.getNumSamples(), 48000 * 5);
    // The length alone would not show a gap, a repeat or zeros, so each sample must carry its own
    // frame number. The loop stops at the first mismatch to keep the report short.
    for (int f = 0; f < wav.getNumSamples(); ++f)
    {
        if (markerFrame (wav.getSample (0, f)) != f || markerFrame (wav.getSample (1, f)) != f)
        {
            ADD_FAILURE() << "frame " << f << " differs";
            break;
        }
    }
}

// The parameter is both the name of the child test in the filter and the suffix of this test's
// name.
INSTANTIATE_TEST_SUITE_P (Sources, ArchiveKill, ::testing::Values ("RecordsAnOutput", "RecordsAnInput"),
                          [] (const auto& test) { return std::string (test.param); });
