/*
 * Checks a Converter from outside: which files a scan lists, how rows are removed, and what start,
 * cancel, a recording hold and destruction do to them. Scans and conversions run on while the test
 * does, so a test calls addSources or start, polls until the scanning and converting flags are
 * both down, and only then reads the final rows and counts. The tests of cancelling, holding and
 * ending use a FakeConversion, which makes a file last as long as the test needs. The last test
 * converts real audio and looks at the files that come out.
 */
#include "batch/Converter.h"

#include "BatchTestTools.h"
#include "platform/FileIdentity.h"

#include <mutex>
#include <unistd.h>

using namespace spoolbox;
namespace st = spoolbox::testing;
using namespace spoolbox::batch;
using spoolbox::testing::TempFolder;

namespace
{
// Polls every 2 ms and gives up with false after timeoutMs. The condition is tried before the
// clock, so one that already holds passes without a sleep; it may run thousands of times and
// should be cheap.
bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

// A tenth of a second of 16-bit stereo silence.
void writeSmallWav (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // 4800 frames of 4 bytes are 19200 bytes, 0.1 s at 48 kHz. The size in the header equals the
    // bytes that follow, so the file does not count as cut off.
    st::writeBytesTo (file, st::wavBytes (2, 48000, 16, 4800 * 4, 4800 * 4));
}

juce::StringArray names (const std::vector<Item>& items, const juce::File& root)
{
    juce::StringArray list;
    for (const auto& item : items)
        list.add (item.source.getRelativePathFrom (root));
    return list;
}

bool idle (const Converter& c)
{
    return ! c.scanning && ! c.converting;
}

// Relies on scanning being set by the time addSources returns, or the first poll would find the
// converter idle too early. An ASSERT in a helper ends only the helper, so after a timeout the
// calling test still goes on.
void addAndWait (Converter& c, const juce::Array<juce::File>& sources, bool subfolders = true)
{
    c.addSources (sources, subfolders);
    ASSERT_TRUE (waitUntil ([&] { return idle (c); }));
}

// Stands in for convertFile: reports progress in `steps` blocks a few milliseconds apart; files
// whose name begins with "fail" fail.
struct FakeConversion
{
    std::atomic<int> steps { 20 };
    std::mutex mutex;
    juce::StringArray converted;

    // The function returned keeps a pointer to this object, so the FakeConversion has to outlive
    // the Converter. The tests declare it first, and locals are destroyed in reverse order.
    Converter::ConvertFunction function()
    {
        return [this] (const juce::File& source, const Settings& settings, const TakenTest&, const Progress& progress)
        {
            {
                std::scoped_lock sl (mutex);
                // Noted before the first block, so a file cancelled halfway is in the list too,
                // and one converted twice is there twice.
                converted.add (source.getFileName());
            }
            Outcome outcome;
            // Read once per call: a new value of steps counts from the next file on, not for the
            // one under way.
            const int n = steps;
            for (int k = 1; k <= n; ++k)
            {
                juce::Thread::sleep (2);
                // A stop reaches the fake only as a false from progress, so it is noticed at the
                // end of a block.
                if (! progress ((double) k / n))
                {
                    outcome.cancelled = true;
                    outcome.error = "Cancelled.";
                    return outcome;
                }
            }
            if (source.getFileName().startsWith ("fail"))
                outcome.error = "It went wrong.";
            else
            {
                outcome.output = settings.destination.getChildFile (source.getFileNameWithoutExtension() + ".mp3");
                outcome.notes = "Tags kept";
            }
            return outcome;
        };
    }

    juce::StringArray calls()
    {
        std::scoped_lock sl (mutex);
        return converted;
    }
};
} // namespace

TEST (Converter, ScansFoldersInNaturalOrderAndListsEachFileOnce)
{
    TempFolder temp;
    const auto root = temp.file ("music");
    for (const auto* name :
         { "Track 10.wav", "Track 2.wav", "track 1.WAV", "sub/Track 3.flac", "sub/deep/x.mp3", ".hidden.wav" })
        writeSmallWav (root.getChildFile (name));
    // Leftovers of unfinished outputs, told by spoolbox-part- and eight hex digits in any case.
    // They are passed over without a trace: neither among the 7 added nor among the 2 that are not
    // audio.
    root.getChildFile ("Track 1.spoolbox-part-1a2b3c4d.mp3").replaceWithText ("unfinished");
    root.getChildFile ("b.SPOOLBOX-PART-00000000.wav").replaceWithText ("unfinished");
    root.getChildFile ("notes.txt").replaceWithText ("words");
    root.getChildFile ("cover.jpg").replaceWithText ("picture");
    root.getChildFile ("sub/noise.ape").replaceWithText ("not readable");
    // A link from inside root back to root: a scan that followed it unchecked would go round and
    // round. It adds nothing to alreadyListed either.
    ASSERT_TRUE (root.createSymbolicLink (root.getChildFile ("sub/deep/loop"), false));
    // Links sort after what they lead to, so the rows keep the names of the files themselves.
    root.getChildFile ("zz").createDirectory();
    ASSERT_TRUE (root.getChildFile ("Track 2.wav").createSymbolicLink (root.getChildFile ("zz/alias.wav"), false));
    ASSERT_EQ (::link (root.getChildFile ("Track 10.wav").getFullPathName().toRawUTF8(),
                       root.getChildFile ("zz/hard.wav").getFullPathName().toRawUTF8()),
               0);

    Converter converter;
    addAndWait (converter, { root });
    // Numbers compare as numbers, so 2 comes before 10, and case is ignored. Folders sort among
    // the files by name: sub/deep comes before sub/noise.ape.
    EXPECT_EQ (names (converter.items(), root),
               (juce::StringArray { ".hidden.wav", "sub/deep/x.mp3", "sub/noise.ape", "sub/Track 3.flac", "track 1.WAV",
                                    "Track 2.wav", "Track 10.wav" }));
    auto counts = converter.scanCounts();
    EXPECT_EQ (counts.added, 7);
    EXPECT_EQ (counts.alreadyListed, 2); // the symbolic and the hard link
    EXPECT_EQ (counts.notAudio, 2);
    EXPECT_EQ (counts.unreadable, 3); // the APE file and the two small stand-ins that are not real MP3 and FLAC
    EXPECT_EQ (converter.counts().unreadable, 3);
    EXPECT_EQ (converter.counts().toDo, 4);

    // The same folder again, and one file through another spelling of its path: nothing new.
    addAndWait (converter, { root, juce::File (root.getFullPathName() + "/sub/../Track 2.wav") });
    // scanCounts tells of the latest scan alone. Root gives its 7 rows and 2 links again, and the
    // other spelling of Track 2.wav makes 10.
    counts = converter.scanCounts();
    EXPECT_EQ (counts.added, 0);
    EXPECT_EQ (counts.alreadyListed, 10);
    EXPECT_EQ (converter.items().size(), 7u);

    // A file given by itself is listed whatever its extension; a missing one is ignored.
    addAndWait (converter, { root.getChildFile ("notes.txt"), root.getChildFile ("missing.wav") });
    const auto items = converter.items();
    ASSERT_EQ (items.size(), 8u);
    EXPECT_EQ (items.back().status, ItemStatus::unreadable);
    EXPECT_TRUE (items.back().message.startsWith ("Spoolbox can't read this file"));

    // Without subfolders only the folder's own files are looked at.
    Converter flat;
    addAndWait (flat, { root }, false);
    EXPECT_EQ (flat.items().size(), 4u);
    EXPECT_EQ (flat.scanCounts().notAudio, 2);
}

TEST (Converter, FilesOnTwoFileSystemsWithOneInodeNumberAreTwoFiles)
{
    TempFolder temp;
    const auto a = temp.file ("a"), b = temp.file ("b");
    a.createDirectory();
    b.createDirectory();
    if (::geteuid() != 0 || st::runTool ({ "mount", "-t", "tmpfs", "-o", "size=1m", "none", a.getFullPathName() }) != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // Undoes a mount when the test is left, also by a failed ASSERT further down. Both objects are
    // declared after temp, so the folders are unmounted before temp is destroyed.
    struct Unmount
    {
        juce::File folder;
        ~Unmount() { st::runTool ({ "umount", folder.getFullPathName() }); }
    } unmountA { a };
    ASSERT_EQ (st::runTool ({ "mount", "-t", "tmpfs", "-o", "size=1m", "none", b.getFullPathName() }), 0);
    Unmount unmountB { b };

    writeSmallWav (a.getChildFile ("song.wav"));
    writeSmallWav (b.getChildFile ("song.wav"));
    const auto ia = fileIdentity (a.getChildFile ("song.wav")), ib = fileIdentity (b.getChildFile ("song.wav"));
    ASSERT_TRUE (ia && ib);
    // The stage has to be right first: equal inode numbers on different devices, or two rows at
    // the end would prove nothing. A key made of the inode alone would count the second song as
    // already listed.
    ASSERT_EQ (ia->inode, ib->inode) << "fresh tmpfs mounts number their first files alike";
    ASSERT_NE (ia->device, ib->device);

    Converter converter;
    addAndWait (converter, { a, b });
    EXPECT_EQ (converter.items().size(), 2u);
    EXPECT_EQ (converter.scanCounts().alreadyListed, 0);
}

TEST (Converter, RemoveTakesEachRowOnceAndFreesItsKey)
{
    TempFolder temp;
    for (const auto* name : { "1.wav", "2.wav", "3.wav" })
        writeSmallWav (temp.file (name));
    Converter converter;
    addAndWait (converter, { temp.path() });
    ASSERT_EQ (converter.items().size(), 3u);

    temp.file ("3.wav").deleteFile(); // gone before its row is removed: its key is freed all the same
    // The indexes mean the list as it was before the call: 2 is 3.wav and 0 is 1.wav. The second 2
    // must not take another row, and 7 and -1 lie outside the list and are ignored.
    converter.remove ({ 2, 0, 2, 7, -1 });
    ASSERT_EQ (names (converter.items(), temp.path()), (juce::StringArray { "2.wav" }));
    writeSmallWav (temp.file ("3.wav"));

    addAndWait (converter, { temp.path() });
    // Sorting applies within a scan, not to the whole list: 2.wav keeps its place and the new rows
    // go after it.
    EXPECT_EQ (names (converter.items(), temp.path()), (juce::StringArray { "2.wav", "1.wav", "3.wav" }));
    EXPECT_EQ (converter.scanCounts().added, 2);
    EXPECT_EQ (converter.scanCounts().alreadyListed, 1);

    converter.clear();
    EXPECT_TRUE (converter.items().empty());
    addAndWait (converter, { temp.path() });
    EXPECT_EQ (converter.items().size(), 3u);
}

TEST (Converter, CancelThenStartAgainConvertsWhatIsLeft)
{
    TempFolder temp;
    for (const auto* name : { "a.wav", "b.wav", "c.wav", "d.wav", "fail.wav" })
        writeSmallWav (temp.file (name));
    FakeConversion fake;
    Converter converter (fake.function());
    EXPECT_FALSE (converter.cancel()); // idle: nothing to cancel
    addAndWait (converter, { temp.path() });

    Settings settings;
    settings.destination = temp.file ("out");
    fake.steps = 2;
    converter.start (settings);
    ASSERT_TRUE (waitUntil ([&] { return converter.items()[0].status == ItemStatus::done; }));
    fake.steps = 100000; // the second file takes as long as it is let
    ASSERT_TRUE (waitUntil ([&] { return converter.current().has_value() && converter.current()->first == 1; }));
    converter.addSources ({ temp.file ("a.wav") }, false); // refused while converting
    EXPECT_FALSE (converter.scanning);
    // The call that asks for the stop is expected to return false, and the repeat, with the
    // request still pending, true. False therefore does not mean that nothing is being cancelled.
    EXPECT_FALSE (converter.cancel());
    EXPECT_TRUE (converter.cancel());
    ASSERT_TRUE (waitUntil ([&] { return idle (converter); }));

    auto items = converter.items();
    EXPECT_EQ (items[0].status, ItemStatus::done);
    EXPECT_EQ (items[0].message, "Tags kept");
    EXPECT_EQ (items[0].output, temp.file ("out/a.mp3"));
    EXPECT_EQ (items[1].status, ItemStatus::cancelled);
    EXPECT_EQ (items[1].message, "Cancelled: nothing was left of it.");
    for (size_t i = 2; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].status, ItemStatus::cancelled) << i;
        EXPECT_EQ (items[i].message, "Not converted: the batch was cancelled.") << i;
    }
    EXPECT_EQ (converter.counts().cancelled, 4);
    // The request has to be down again once the batch has ended, or it could stop the next start.
    EXPECT_FALSE (converter.cancelRequested);
    EXPECT_EQ (fake.calls(), (juce::StringArray { "a.wav", "b.wav" }));

    // Again: the done row stays done, the others are converted, the failing one fails.
    fake.steps = 2;
    converter.start (settings);
    ASSERT_TRUE (waitUntil ([&] { return idle (converter); }));
    items = converter.items();
    // The first two names are from the cancelled batch. b.wav comes again because a cancelled row
    // is converted from its beginning, while a.wav is done and left out.
    EXPECT_EQ (fake.calls(), (juce::StringArray { "a.wav", "b.wav", "b.wav", "c.wav", "d.wav", "fail.wav" }));
    EXPECT_EQ (items[4].status, ItemStatus::failed);
    EXPECT_EQ (items[4].message, "It went wrong.");
    const auto counts = converter.counts();
    EXPECT_EQ (counts.done, 4);
    EXPECT_EQ (counts.failed, 1);
    EXPECT_EQ (counts.toDo, 0);
    // A failed row counts as finished here, so progress reaches 1 although one row is not done.
    EXPECT_DOUBLE_EQ (converter.progress(), 1.0);

    // Once more: only the failed row is tried again.
    converter.start (settings);
    ASSERT_TRUE (waitUntil ([&] { return idle (converter); }));
    EXPECT_EQ (fake.calls().size(), 7);
    EXPECT_EQ (fake.calls()[6], "fail.wav");
}

TEST (Converter, HoldsStillWhileTheSessionRecords)
{
    TempFolder temp;
    writeSmallWav (temp.file ("a.wav"));
    writeSmallWav (temp.file ("b.wav"));
    FakeConversion fake;
    fake.steps = 200;
    Converter converter (fake.function());
    addAndWait (converter, { temp.path() });

    converter.start ({});
    ASSERT_TRUE (waitUntil ([&] { return converter.current() && converter.current()->second > 0.0; }));
    converter.sessionRecording = true;
    juce::Thread::sleep (120); // at most one block finishes after the flag is set
    const auto held = converter.current();
    const int reports = converter.progressCounter;
    ASSERT_TRUE (held.has_value());
    juce::Thread::sleep (300);
    // The fake knows nothing of sessionRecording, so the hold can only come about inside the
    // progress call it makes after each block.
    EXPECT_EQ (converter.current(), held);
    EXPECT_EQ (converter.progressCounter, reports);
    EXPECT_LT (held->second, 1.0);
    EXPECT_NEAR (converter.progress(), held->second / 2.0, 1.0e-9); // two rows of the same length

    converter.sessionRecording = false; // goes on by itself
    ASSERT_TRUE (waitUntil ([&] { return idle (converter); }));
    EXPECT_EQ (converter.counts().done, 2);

    // A cancel also ends a hold.
    fake.steps = 100000;
    converter.clear();
    addAndWait (converter, { temp.path() });
    converter.start ({});
    ASSERT_TRUE (waitUntil ([&] { return converter.current() && converter.current()->second > 0.0; }));
    converter.sessionRecording = true;
    converter.cancel();
    // 100000 blocks of 2 ms take over three minutes a file, far beyond the 10 s wait, so only the
    // cancel can bring the converter to idle. sessionRecording is still true at this point.
    ASSERT_TRUE (waitUntil ([&] { return idle (converter); }));
    EXPECT_EQ (converter.counts().cancelled, 2);
}

TEST (Converter, EndsWhileHeldOrBusy)
{
    TempFolder temp;
    writeSmallWav (temp.file ("a.wav"));
    FakeConversion fake;
    fake.steps = 1000000;
    auto converter = std::make_unique<Converter> (fake.function());
    addAndWait (*converter, { temp.path() });
    converter->start ({});
    ASSERT_TRUE (waitUntil ([&] { return converter->current().has_value(); }));
    converter->sessionRecording = true;
    const auto before = juce::Time::getMillisecondCounter();
    // The conversion would need more than half an hour and is held besides, so the destructor has
    // to end both the hold and the file.
    converter.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 2000u);
}

TEST (Converter, ConvertsAListIntoOneFolderWithoutReusingNames)
{
    TempFolder temp;
    for (const auto* folder : { "a", "b", "c" })
        temp.file (folder).createDirectory();
    ASSERT_TRUE (st::writeWav (temp.file ("a/song.wav"), 44100, 2, 30000, st::toneMix));
    ASSERT_TRUE (st::writeWav (temp.file ("b/song.wav"), 44100, 1, 30000, st::toneMix));
    st::writeLevelsWav (temp.file ("c/surround.wav"), 6, 0x3F);
    Converter converter;
    addAndWait (converter, { temp.file ("a"), temp.file ("b"), temp.file ("c") });
    ASSERT_EQ (converter.items().size(), 3u);

    Settings settings;
    settings.format = flac16;
    settings.destination = temp.file ("out");
    converter.start (settings);
    ASSERT_TRUE (waitUntil ([&] { return idle (converter); }, 15000));
    auto items = converter.items();
    EXPECT_EQ (items[0].output, temp.file ("out/song.flac"));
    // Both sources are called song, and the second gets a number instead of writing over the
    // first. The single channel probed below shows that it came from b/song.wav, the mono one.
    EXPECT_EQ (items[1].output, temp.file ("out/song (2).flac"));
    EXPECT_EQ (items[2].status, ItemStatus::failed);
    EXPECT_TRUE (items[2].message.startsWith ("It has 6 channels.")) << items[2].message;
    EXPECT_EQ (st::probedStream (st::ffprobe (items[1].output))["channels"].toString(), "1");

    settings.mixDownToStereo = true;
    converter.start (settings);
    ASSERT_TRUE (waitUntil ([&] { return idle (converter); }, 15000));
    items = converter.items();
    EXPECT_EQ (items[2].status, ItemStatus::done) << items[2].message;
    EXPECT_EQ (items[2].message, "6 channels (5.1) mixed down to stereo");
    EXPECT_EQ (converter.counts().done, 3);
    // Three files: the done rows were not converted again under new numbers, and the refused
    // attempt left nothing behind.
    EXPECT_EQ (temp.file ("out").getNumberOfChildFiles (juce::File::findFiles), 3);
}
