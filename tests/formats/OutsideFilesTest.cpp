/*
 * Checks that opening a path from outside ends in a plain refusal or in a take no longer than the
 * file's real content. The path tests create a pipe or a folder under a familiar extension and run
 * the sound loader, the tag reader or the project reader on another thread, so that a hang becomes
 * a test failure and does not stall the run. The remaining tests write damaged sound files, a WAV
 * with inflated sizes and an MP3 cut to 100 bytes, and look at what the loader reports.
 */
#include "common/Fixtures.h"
#include "formats/ProjectFile.h"
#include "formats/TagReading.h"
#include "formats/TakeLoader.h"
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace spoolbox;
using spoolbox::testing::TempFolder;

// Paths that are not regular files (pipes, folders) named like the files the program opens, and
// WAV headers that claim far more than the file holds. None may block, spin, or make the program
// allocate beyond the file's real content.

namespace
{
enum class Kind
{
    fifo,
    folder
};

// Reports a failure to create the path but still returns it. The path lies in the given folder, so
// that folder has to outlive its use.
juce::File make (const TempFolder& dir, const juce::String& name, Kind kind)
{
    const auto path = dir.file (name);
    if (kind == Kind::fifo)
        EXPECT_EQ (::mkfifo (path.getFullPathName().toRawUTF8(), 0600), 0);
    else
        EXPECT_TRUE (path.createDirectory().wasOk());
    return path;
}

// Runs the call and returns its result; when it has not returned after a while (it waits in the
// open of a pipe), a writer opens the pipe so that the call can end, and the test fails.
template <typename Call> auto withoutBlocking (const juce::File& path, Call&& call)
{
    // The explicit launch policy matters: a deferred call would not start until get() and would
    // then block this thread, with no time limit at all.
    auto result = std::async (std::launch::async, std::forward<Call> (call));
    if (result.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
    {
        ADD_FAILURE() << "blocked on " << path.getFullPathName();
        // Without O_NONBLOCK this open could itself wait for a reader. With it, the open fails at
        // once when no one is reading, and for a folder it fails as well, hence the check of fd.
        const int fd = ::open (path.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
    }
    // Waits for the call to end even after a reported failure, so the variables that the lambdas
    // capture by reference stay alive while it runs.
    return result.get();
}

struct PathCase
{
    const char* name;
    Kind kind;
};

// The same name occurs as a pipe and as a folder, for x.wav and x.mp3, so each case needs a folder
// of its own.
const PathCase soundPaths[] = {
    { "x.wav", Kind::fifo }, { "x.mp3", Kind::fifo },   { "x.flac", Kind::fifo },
    { "x.m4a", Kind::fifo }, { "x.mp3", Kind::folder }, { "x.wav", Kind::folder },
};

juce::String expectedRefusal (const PathCase& c)
{
    return c.kind == Kind::fifo ? juce::String (c.name) +
                                      " is not a regular file (it is a pipe or a device), so Spoolbox does not read it."
                                : juce::String (c.name) + " is a folder, not a file.";
}
} // namespace

TEST (OutsideFiles, CheckTellsWhatAPathIs)
{
    TempFolder dir;
    const auto file = dir.file ("a.wav");
    ASSERT_TRUE (file.replaceWithText ("x"));
    EXPECT_EQ (checkOutsideFile (file), FileKind::readable);
    EXPECT_EQ (checkOutsideFile (dir.file ("none.wav")), FileKind::missing);
    EXPECT_EQ (checkOutsideFile (make (dir, "p.wav", Kind::fifo)), FileKind::special);
    EXPECT_EQ (checkOutsideFile (make (dir, "d.wav", Kind::folder)), FileKind::folder);
    // A device that delivers zeros without end counts as special, just like a pipe.
    EXPECT_EQ (checkOutsideFile (juce::File ("/dev/zero")), FileKind::special);
    EXPECT_EQ (refusalFor (FileKind::denied, "a.wav"),
               "Spoolbox may not read a.wav - its permissions do not allow it.");
    // With an empty name the sentence starts with "It" in place of the file name.
    EXPECT_EQ (refusalFor (FileKind::folder, {}), "It is a folder, not a file.");

    // Reading a file without the right to needs a user other than root.
    ::chmod (file.getFullPathName().toRawUTF8(), 0);
    if (::geteuid() != 0)
    {
        EXPECT_EQ (checkOutsideFile (file), FileKind::denied);
    }
}

TEST (OutsideFiles, TheLoaderRefusesPipesAndFolders)
{
    for (const auto& c : soundPaths)
    {
        SCOPED_TRACE (c.name);
        TempFolder dir;
        const auto path = make (dir, c.name, c.kind);
        TakeLoader loader;
        EXPECT_EQ (withoutBlocking (path, [&] { return loader.load (path); }), expectedRefusal (c));
        // The tag reader has no message to give; for such a path it returns empty tags.
        EXPECT_TRUE (withoutBlocking (path, [&] { return readTags (path, {}); }).isEmpty());
    }
}

TEST (OutsideFiles, TheProjectReaderRefusesPipesAndFolders)
{
    for (const auto kind : { Kind::fifo, Kind::folder })
    {
        TempFolder dir;
        const auto path = make (dir, "x.spoolbox", kind);
        TapeState tape;
        const auto result = withoutBlocking (path, [&] { return TapeFile::open (path, tape, {}); });
        EXPECT_EQ (result, expectedRefusal ({ "x.spoolbox", kind }));
    }
}

TEST (OutsideFiles, WavHeadersThatClaimTooMuch)
{
    // A 4.8 KB 16-bit stereo file whose sizes claim gigabytes: the take holds what the file holds.
    constexpr int frames = 1200;
    // Builds a WAV whose sizes are free to lie, while the audio is the same 1200 frames of 4 bytes
    // each time. A negative rf64Frames leaves out the ds64 chunk; otherwise its 28 bytes hold
    // three 64-bit sizes and an empty table count.
    const auto wav = [] (const char* riff, juce::uint32 riffSize, juce::uint32 dataSize, juce::int64 rf64Frames)
    {
        juce::MemoryOutputStream out;
        out.write (riff, 4);
        out.writeInt ((int) riffSize);
        out.write ("WAVE", 4);
        if (rf64Frames >= 0)
        {
            out.write ("ds64", 4);
            out.writeInt (28);
            out.writeInt64 (rf64Frames * 4 + 36);
            out.writeInt64 (rf64Frames * 4);
            out.writeInt64 (rf64Frames);
            out.writeInt (0);
        }
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (2);
        out.writeInt (44100);
        out.writeInt (44100 * 4);
        out.writeShort (4);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) dataSize);
        for (int i = 0; i < frames * 2; ++i)
            out.writeShort ((short) (1000 + i % 7));
        return out.getMemoryBlock();
    };
    struct Case
    {
        const char* label;
        juce::MemoryBlock bytes;
    };
    // 0xFFFFFFFF reads as -1 in a signed 32-bit value, while 0x7ffffff0 stays positive and simply
    // claims about 2 GiB. In an RF64 file the 32-bit sizes only point to the ds64 chunk, which
    // here claims 2^40 frames of 4 bytes.
    const Case cases[] = {
        { "data size 0xFFFFFFFF", wav ("RIFF", 0xffffffffu, 0xffffffffu, -1) },
        { "RIFF size of 2 GiB", wav ("RIFF", 0x80000000u, 0x7ffffff0u, -1) },
        { "RIF64 claiming 2^40 frames", wav ("RF64", 0xffffffffu, 0xffffffffu, juce::int64 (1) << 40) },
    };
    TempFolder dir;
    const auto file = dir.file ("claims.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        TakeLoader loader;
        ASSERT_EQ (loader.load (file), "");
        // The bound takes the header for audio too, so it lies slightly above the real length:
        // 4844 / 4 = 1211 frames for the plain files and 4880 / 4 = 1220 with a ds64.
        EXPECT_LE (loader.framesToRead, file.getSize() / 4);
        // load() returns while a thread is still reading, so the take and its error may be looked
        // at only after that thread has ended.
        ASSERT_TRUE (loader.waitForThreadToExit (20000));
        EXPECT_EQ (loader.take->frames(), frames);
        EXPECT_EQ (loader.takeError(), "Part of the file could not be read; Spoolbox kept what it could.");
    }
}

TEST (OutsideFiles, AnMp3CutShortHoldsNoAudio)
{
    TempFolder dir;
    const auto mp3 = dir.file ("cut.mp3");
    ASSERT_EQ (spoolbox::testing::runTool ({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                             "sine=frequency=440:duration=1:sample_rate=44100", "-c:a", "libmp3lame",
                                             mp3.getFullPathName() }),
               0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (mp3.loadFileAsData (bytes));
    // Keeps the start of a properly encoded file, so the name and the first bytes still look like
    // an MP3.
    ASSERT_TRUE (mp3.replaceWithData (bytes.getData(), 100));
    TakeLoader loader;
    const auto refusal = loader.load (mp3);
    // Either refusal will do, as the cut file may be turned down when it is opened or when its
    // length turns out to be nothing. It must not end in a complaint about the sample rate.
    EXPECT_TRUE (refusal == "cut.mp3 holds no audio." || refusal.startsWith ("Spoolbox can't read cut.mp3 - it opens"))
        << refusal;
    EXPECT_FALSE (refusal.contains ("sample rate"));
}
