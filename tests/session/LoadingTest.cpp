/*
 * Loads real audio files through loadFile(), importFile() and dropFiles(), and checks the tape,
 * status line, unsaved flags and undo steps that result. The files are made on the spot with
 * command line tools such as sox, flac and ffmpeg, which must be installed. Loading goes on after
 * the call has returned: a test first looks at the loading state, lets settle() run the ticks
 * until the session is idle, and then looks at the tape. A drop queues its files, decodes them one
 * after another and changes the tape once at the end, so stopping it or undoing it concerns the
 * whole drop.
 */
#include "model/TimeText.h"
#include "session/SessionFixture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

using namespace spoolbox;
using spoolbox::testing::makeClip;
using spoolbox::testing::makeTake;
using spoolbox::testing::runTool;

namespace
{
// Starts with a space and a dash because it follows the file's name in the message.
const juce::String cantRead = " - it opens WAV, MP3, FLAC, AIFF, Ogg, M4A / AAC and WMA files.";
const juce::String damaged = "Part of the file could not be read; Spoolbox kept what it could.";

class LoadingTest : public spoolbox::testing::SessionTest
{
protected:
    // A sine tone made by sox; extra options go before the output file.
    juce::File tone (const juce::String& name, int rate, int channels, double seconds,
                     const juce::StringArray& extra = {})
    {
        return spoolbox::testing::soxTone (folder.getChildFile (name), rate, channels, seconds, extra);
    }

    // Runs a tool that turns a WAV file into another file.
    juce::File encode (const juce::File& wav, const juce::String& name, juce::StringArray args)
    {
        auto out = folder.getChildFile (name);
        // The markers are replaced wherever they occur in an argument, so no other argument may
        // contain IN or OUT in capitals. The list is taken by value, which leaves the caller's
        // copy alone.
        for (auto& a : args)
            a = a.replace ("IN", wav.getFullPathName()).replace ("OUT", out.getFullPathName());
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns a File.
        EXPECT_EQ (runTool (args), 0) << args.joinIntoString (" ");
        return out;
    }

    // Ten minutes of stereo silence as FLAC: quick to make, long enough to stop while it loads.
    juce::File longFlac()
    {
        auto file = folder.getChildFile ("quiet.flac");
        EXPECT_EQ (runTool ({ "sox", "-n", "-r", "48000", "-c", "2", file.getFullPathName(), "trim", "0", "600" }), 0);
        return file;
    }

    // Short mono files at 48000 Hz named a.wav, b.wav, ...
    std::vector<juce::File> shortFiles (int count)
    {
        std::vector<juce::File> files;
        // Half a second at 48000 Hz is 24000 frames, the length the drop tests expect. Letters
        // limit the count to 26.
        for (int i = 0; i < count; ++i)
            files.push_back (tone (juce::String::charToString ((juce::juce_wchar) ('a' + i)) + ".wav", 48000, 1, 0.5));
        return files;
    }

    // Ticks until the load or import has ended.
    void settle (Session& s) { spoolbox::testing::runUntilIdle (s); }

    // A Session on the given deck whose tape has exactly the given number of tracks, with a
    // one-second take on each of the occupied ones.
    Session& tapeWith (int deck, int tracks, const std::vector<int>& occupied)
    {
        auto& s = open();
        // The deck is chosen before the tape goes in, because a switch to the Advanced deck can
        // add tracks, as the drop cases below show, and the count here must be exact.
        s.setMode (deck);
        TapeState t;
        while ((int) t.tracks.size() < tracks)
            t.addTrack();
        for (int i : occupied)
            t.tracks[(size_t) i].firstClip = makeClip (makeTake (48000), 0, "Old " + juce::String (i));
        s.commit (t, false);
        // The transport state is set to match the new tape, so that a load starts from stopped
        // with audio and from empty without.
        s.setTransport (s.hasAudio() ? TransportState::stopped : TransportState::empty);
        // Leaves an empty stack, so tests can count the steps made by the load itself.
        SessionTestAccess::undoStack (s).clear();
        return s;
    }

    juce::String loadFolderSetting() const { return session->settings().getValue ("loadFolder"); }
};
} // namespace

TEST_F (LoadingTest, EveryFormatLoadsAsATakeWithItsRateChannelsAndLength)
{
    const auto mono44 = tone ("m44.wav", 44100, 1, 1.5, { "-b", "16" });
    const auto stereo44 = tone ("s44.wav", 44100, 2, 1.5, { "-b", "16" });
    const auto stereo48 = tone ("s48.wav", 48000, 2, 1.5, { "-b", "16" });

    struct Case
    {
        juce::File file;
        double rate;
        int channels;
        juce::int64 frames;
        juce::int64 tolerance; // lossy codecs may pad their ends
        juce::String status;
    };
    // Frames are seconds times rate: 1.5 * 44100 = 66150 and 1.5 * 32000 = 48000. The capitals in
    // Loud.WAV and song.Opus check that extensions match in any case, and the six channels of
    // surround.flac must come out as two.
    const Case cases[] = {
        { mono44, 44100, 1, 66150, 0, "Loaded m44.wav: 00:01.5, 44.1 kHz mono." },
        { tone ("Loud.WAV", 48000, 2, 1.5, { "-t", "wav" }), 48000, 2, 72000, 0,
          "Loaded Loud.WAV: 00:01.5, 48 kHz stereo." },
        { tone ("stereo.aiff", 32000, 2, 1.5), 32000, 2, 48000, 0, "Loaded stereo.aiff: 00:01.5, 32 kHz stereo." },
        { encode (stereo48, "stereo.flac", { "flac", "--silent", "-f", "-o", "OUT", "IN" }), 48000, 2, 72000, 0,
          "Loaded stereo.flac: 00:01.5, 48 kHz stereo." },
        { tone ("surround.flac", 48000, 6, 1.5), 48000, 2, 72000, 0, "Loaded surround.flac: 00:01.5, 48 kHz stereo." },
        { encode (mono44, "mono.ogg", { "oggenc", "-Q", "-o", "OUT", "IN" }), 44100, 1, 66150, 0,
          "Loaded mono.ogg: 00:01.5, 44.1 kHz mono." },
        { encode (mono44, "mono.mp3", { "ffmpeg", "-v", "error", "-y", "-i", "IN", "-c:a", "libmp3lame", "OUT" }),
          44100, 1, 66150, 4000, "Loaded mono.mp3: 00:01.5, 44.1 kHz mono." },
        // Opus always decodes at 48000 Hz, with the encoder's pre-skip removed.
        { encode (stereo44, "song.Opus", { "opusenc", "--quiet", "IN", "OUT" }), 48000, 2, 72000, 0,
          "Loaded song.Opus: 00:01.5, 48 kHz stereo." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        auto& s = open();
        s.loadFile (c.file);
        // loadFile() returns while the file is still being read, so this is checked before
        // settle() lets the load end.
        EXPECT_EQ (s.state(), TransportState::loading);
        EXPECT_EQ (s.statusText(), "Loading " + c.file.getFileName() + "...");
        settle (s);

        ASSERT_EQ (s.state(), TransportState::stopped);
        const auto& clip = s.tape()->tracks[0].firstClip;
        ASSERT_NE (clip.take, nullptr);
        EXPECT_EQ (clip.take->sampleRate, c.rate);
        EXPECT_EQ (clip.take->numChannels, c.channels);
        // With a tolerance of 0 this is an exact comparison; the MP3 alone is given room for
        // padding.
        EXPECT_NEAR ((double) clip.take->frames(), (double) c.frames, (double) c.tolerance);
        // The clip's edit spans the whole take, so its end has to be set from the frames really
        // decoded.
        EXPECT_EQ (clip.edit, EditState (clip.take->frames()));
        EXPECT_EQ (clip.takeName, c.file.getFileNameWithoutExtension());
        EXPECT_EQ (s.tape()->rate, c.rate);
        EXPECT_EQ (s.statusText(), c.status);
        EXPECT_FALSE (s.statusIsWarning());
        EXPECT_FALSE (s.takeUnsaved()); // a loaded take counts as saved on the Simple deck
        EXPECT_EQ (s.undoStack().size(), 1u);
    }
}

TEST_F (LoadingTest, ControlCharactersOfAFileNameStayOutOfTheTakeName)
{
    // Legal in a Linux file name, not in a tape.xml.
    juce::String name ("bell");
    name += (juce::juce_wchar) 7;
    name += "\tand";
    name += (juce::juce_wchar) 0x1b;
    const auto file = tone (name + ".wav", 48000, 1, 0.5);
    // A file system may refuse such a name; failing here tells that apart from a fault in loading.
    ASSERT_TRUE (file.existsAsFile());
    auto& s = open();
    s.loadFile (file);
    settle (s);
    ASSERT_FALSE (s.tape()->tracks.empty());
    // The two control characters in the middle, a bell and a tab, come out as one space, and the
    // escape at the end disappears.
    EXPECT_EQ (s.tape()->tracks[0].firstClip.takeName, "bell and");
}

TEST_F (LoadingTest, AdvancedLoadFillsTheSelectedTrackAtThePlayheadAndUndoes)
{
    const auto file = tone ("piano.wav", 44100, 2, 1.0);
    auto& s = tapeWith (Session::advancedDeck, 3, { 0 });
    // Copies the tape itself and not just the handle, so that the undone tape can be compared by
    // value.
    const auto before = *s.tape();
    s.selectTrack (1);
    SessionTestAccess::playhead (s) = 96000;
    s.loadFile (file);
    settle (s);

    const auto& clip = s.tape()->tracks[1].firstClip;
    ASSERT_NE (clip.take, nullptr);
    // The offset is the playhead in the tape's frames and is not converted to the file's 44100 Hz;
    // the trim end below counts the take's own frames.
    EXPECT_EQ (clip.offset, 96000);
    EXPECT_EQ (clip.edit.trimOut, 44100);
    EXPECT_EQ (s.tape()->rate, 48000.0); // track 1 holds audio at the tape's rate
    EXPECT_EQ (s.statusText(), "Loaded piano.wav onto Track 2: 00:01.0, 44.1 kHz stereo.");
    // On this deck the loaded take is one part of an arrangement, and it counts as unsaved, unlike
    // a load on the Simple deck.
    EXPECT_TRUE (s.takeUnsaved());
    EXPECT_EQ (loadFolderSetting(), folder.getFullPathName());

    s.undo();
    EXPECT_EQ (*s.tape(), before);
}

TEST_F (LoadingTest, RefusedFilesAndStatesChangeNothing)
{
    auto text = folder.getChildFile ("notes.txt");
    text.replaceWithText ("not audio");
    auto empty = folder.getChildFile ("empty.wav");
    // A proper WAV header with no frames after it: the file can be opened, so it gets a message of
    // its own instead of the unreadable one.
    ASSERT_EQ (runTool ({ "sox", "-n", "-r", "48000", "-c", "1", empty.getFullPathName(), "trim", "0", "0" }), 0);

    for (const auto& [file, status] : { std::pair { text, "Spoolbox can't read notes.txt" + cantRead },
                                        { empty, juce::String ("empty.wav holds no audio.") } })
    {
        auto& s = tapeWith (Session::simpleDeck, 1, { 0 });
        const auto before = s.tape();
        s.loadFile (file);
        EXPECT_EQ (s.statusText(), status);
        EXPECT_TRUE (s.statusIsWarning());
        // Compares handles: a refused file must leave the very same tape in place, not an equal
        // copy.
        EXPECT_EQ (s.tape(), before);
        EXPECT_EQ (s.state(), TransportState::stopped);
        EXPECT_TRUE (s.undoStack().empty());
    }

    const auto files = shortFiles (1);
    for (auto busy :
         { TransportState::recording, TransportState::recordingPaused, TransportState::loading, TransportState::busy })
    {
        for (int deck : { Session::simpleDeck, Session::advancedDeck })
        {
            auto& s = tapeWith (deck, 1, {});
            SessionTestAccess::state (s) = busy;
            s.loadFile (files[0]);
            EXPECT_EQ (s.statusText(), "Stop first, then LOAD.");
            s.importFile (files[0]);
            EXPECT_EQ (s.statusText(), "Stop first, then LOAD.");
            EXPECT_FALSE (s.statusIsWarning());
            s.dropFiles (files, 0, 0.0);
            EXPECT_EQ (s.statusText(), "Stop first, then drop your audio files.");
            EXPECT_FALSE (s.statusIsWarning());
            EXPECT_EQ (s.state(), busy);
            // A refusal comes before any reading, so the loader's thread must not have been
            // started.
            EXPECT_FALSE (SessionTestAccess::takeLoader (s).isThreadRunning());
            // The forced state is taken back before the next round opens its session.
            SessionTestAccess::state (s) = TransportState::empty;
        }
    }

    auto& s = tapeWith (Session::advancedDeck, 3, {});
    s.setStatus ("before", false);
    s.dropFiles ({}, 0, 0.0);
    EXPECT_EQ (s.statusText(), "before");
    // One file more than a drop may hold. The drop is refused as a whole, not shortened to the
    // first 16, so the queue checked below stays empty.
    s.dropFiles (std::vector<juce::File> (17, files[0]), 0, 0.0);
    EXPECT_EQ (s.statusText(), "Drop up to 16 audio files at a time.");
    EXPECT_TRUE (s.statusIsWarning());
    EXPECT_EQ (s.state(), TransportState::empty);
    EXPECT_TRUE (SessionTestAccess::filesToImport (s).empty());
    EXPECT_FALSE (SessionTestAccess::importRunning (s));
}

TEST_F (LoadingTest, UnsavedSimpleTakeIsAskedAboutAndALoadedTakeIsNot)
{
    const auto files = shortFiles (2);
    auto& s = tapeWith (Session::simpleDeck, 1, { 0 });
    SessionTestAccess::takeUnsaved (s) = true;
    juce::StringArray questions;
    std::function<void()> answerYes;
    s.setConfirm (
        [&] (const juce::String& q, std::function<void()> yes)
        {
            // The callback is kept instead of being called, which leaves the question open and
            // lets the test show that nothing is loaded before the answer.
            questions.add (q);
            answerYes = std::move (yes);
        });

    s.loadFile (files[0]);
    ASSERT_EQ (questions.size(), 1);
    EXPECT_EQ (questions[0], "Load a.wav?\n\n\"Old 0\" has not been saved.");
    EXPECT_EQ (s.state(), TransportState::stopped);
    EXPECT_EQ (s.tape()->tracks[0].firstClip.takeName, "Old 0");

    answerYes();
    EXPECT_EQ (s.state(), TransportState::loading);
    settle (s);
    EXPECT_EQ (s.tape()->tracks[0].firstClip.takeName, "a");

    s.loadFile (files[1]);
    // The take loaded from a.wav counts as saved, so replacing it asks no second question.
    EXPECT_EQ (questions.size(), 1);
    settle (s);
    EXPECT_EQ (s.tape()->tracks[0].firstClip.takeName, "b");
    EXPECT_EQ (s.undoStack().size(), 2u);
}

TEST_F (LoadingTest, ImportFillsAnEmptySelectedTrackElseANewOneUpToSixteen)
{
    const auto files = shortFiles (1);
    {
        auto& s = tapeWith (Session::advancedDeck, 3, { 0 });
        // Track index 2 is empty, so the file goes there and the tape keeps its three tracks.
        s.selectTrack (2);
        s.importFile (files[0]);
        settle (s);
        EXPECT_EQ (s.tape()->tracks.size(), 3u);
        EXPECT_EQ (s.tape()->tracks[2].firstClip.takeName, "a");
        EXPECT_EQ (s.selectedTrack(), 2);
    }
    {
        auto& s = tapeWith (Session::advancedDeck, 3, { 0, 1 });
        // The selected track holds a take, so a fourth track is added, although index 2 is still
        // free: an import does not search for a gap.
        s.selectTrack (1);
        s.importFile (files[0]);
        settle (s);
        ASSERT_EQ (s.tape()->tracks.size(), 4u);
        EXPECT_EQ (s.tape()->tracks[1].firstClip.takeName, "Old 1");
        EXPECT_EQ (s.tape()->tracks[3].firstClip.takeName, "a");
        EXPECT_EQ (s.selectedTrack(), 3);
        EXPECT_EQ (s.statusText(), "Loaded a.wav onto Track 4: 00:00.5, 48 kHz mono.");
        s.undo();
        EXPECT_EQ (s.tape()->tracks.size(), 3u);
    }
    {
        std::vector<int> all (16);
        std::iota (all.begin(), all.end(), 0);
        auto& s = tapeWith (Session::advancedDeck, 16, all);
        s.importFile (files[0]);
        EXPECT_EQ (s.statusText(), "A tape can have up to 16 tracks.");
        EXPECT_FALSE (s.statusIsWarning());
        // The limit is checked before loading begins, so the session is still stopped without any
        // settle().
        EXPECT_EQ (s.state(), TransportState::stopped);
    }
    {
        // On the Simple deck, import is a plain LOAD: the take is replaced.
        auto& s = tapeWith (Session::simpleDeck, 1, { 0 });
        s.importFile (files[0]);
        settle (s);
        EXPECT_EQ (s.tape()->tracks.size(), 1u);
        EXPECT_EQ (s.tape()->tracks[0].firstClip.takeName, "a");
    }
}

TEST_F (LoadingTest, DroppedFilesArePlacedOnFreeTracksFromTheDropPoint)
{
    const auto files = shortFiles (3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const juce::String undoes = " Ctrl+Z undoes the import.";
    const juce::String fullTracks = ": the tape already has 16 tracks";

    struct Case
    {
        const char* what;
        int deck, tracks;
        std::vector<int> occupied;
        int files, dropTrack;
        double seconds;
        std::vector<int> placedOn; // tracks a.wav, b.wav, ... land on
        int deckAfter, tracksAfter;
        juce::int64 offset;
        juce::String status;
        bool warning;
    };
    // In the first case the search starts at track 1, skips the occupied 1 and 2, puts a.wav on 3
    // and b.wav on 4, and adds track 5 for c.wav; the free track 0 lies before the drop point and
    // is left alone. Seconds become tape frames: 2.5 * 48000 = 120000. With sixteen tracks a.wav
    // takes the last free one, and the other two are reported by name.
    const Case cases[] = {
        { "occupied tracks are skipped, then a track is added",
          Session::advancedDeck,
          5,
          { 1, 2 },
          3,
          1,
          0.0,
          { 3, 4, 5 },
          Session::advancedDeck,
          6,
          0,
          "Imported 3 audio files." + undoes,
          false },
        { "a negative track starts at the first",
          Session::advancedDeck,
          3,
          { 0 },
          1,
          -4,
          2.5,
          { 1 },
          Session::advancedDeck,
          3,
          120000,
          "Imported 1 audio file." + undoes,
          false },
        { "beyond the last track means a new one",
          Session::advancedDeck,
          3,
          {},
          2,
          99,
          0.0,
          { 3, 4 },
          Session::advancedDeck,
          5,
          0,
          "Imported 2 audio files." + undoes,
          false },
        { "sixteen tracks: what does not fit fails",
          Session::advancedDeck,
          16,
          { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 },
          3,
          0,
          0.0,
          { 15 },
          Session::advancedDeck,
          16,
          0,
          "Imported 1 audio file. b.wav" + fullTracks + "; c.wav" + fullTracks,
          true },
        { "a time that is not a number starts at 0",
          Session::advancedDeck,
          3,
          {},
          1,
          0,
          nan,
          { 0 },
          Session::advancedDeck,
          3,
          0,
          "Imported 1 audio file." + undoes,
          false },
        { "times are kept within a day",
          Session::advancedDeck,
          3,
          {},
          1,
          0,
          1.0e9,
          { 0 },
          Session::advancedDeck,
          3,
          (juce::int64) 86400 * 48000,
          "Imported 1 audio file." + undoes,
          false },
        // The Simple deck stays only for one file onto its own empty track at the start.
        { "Simple: one file at the start stays Simple",
          Session::simpleDeck,
          1,
          {},
          1,
          0,
          0.0,
          { 0 },
          Session::simpleDeck,
          1,
          0,
          "Imported 1 audio file." + undoes,
          false },
        { "Simple: a later start switches",
          Session::simpleDeck,
          1,
          {},
          1,
          0,
          10.0,
          { 0 },
          Session::advancedDeck,
          3,
          480000,
          "Imported 1 audio file." + undoes,
          false },
        { "Simple: two files switch",
          Session::simpleDeck,
          1,
          {},
          2,
          0,
          0.0,
          { 0, 1 },
          Session::advancedDeck,
          3,
          0,
          "Imported 2 audio files." + undoes,
          false },
        { "Simple: a take on track 1 sends the file to a new track 2",
          Session::simpleDeck,
          1,
          { 0 },
          1,
          0,
          0.0,
          { 1 },
          Session::advancedDeck,
          3,
          0,
          "Imported 1 audio file." + undoes,
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& s = tapeWith (c.deck, c.tracks, c.occupied);
        const auto before = *s.tape();
        // The braces build a list of the first c.files files, so a.wav is dropped first and the
        // order matches placedOn.
        s.dropFiles ({ files.begin(), files.begin() + c.files }, c.dropTrack, c.seconds);
        EXPECT_EQ (*s.tape(), before); // nothing changes until every file is decoded
        settle (s);

        EXPECT_EQ (s.mode(), c.deckAfter);
        ASSERT_EQ ((int) s.tape()->tracks.size(), c.tracksAfter);
        for (size_t i = 0; i < c.placedOn.size(); ++i)
        {
            const auto& clip = s.tape()->tracks[(size_t) c.placedOn[i]].firstClip;
            EXPECT_EQ (clip.takeName, files[i].getFileNameWithoutExtension());
            EXPECT_EQ (clip.offset, c.offset);
            EXPECT_EQ (clip.edit.trimOut, 24000);
        }
        for (int i : c.occupied)
            EXPECT_EQ (s.tape()->tracks[(size_t) i].firstClip.takeName, "Old " + juce::String (i));
        EXPECT_EQ (s.tape()->clipCount(), (int) (c.occupied.size() + c.placedOn.size()));
        EXPECT_EQ (s.statusText(), c.status);
        EXPECT_EQ (s.statusIsWarning(), c.warning);
        EXPECT_EQ (s.state(), TransportState::stopped);
        // The first track that received a file becomes the selected one; on the Simple deck the
        // index stays 0.
        EXPECT_EQ (s.selectedTrack(), c.deckAfter == Session::advancedDeck ? c.placedOn[0] : 0);
        // Playhead and cursor both move to where the clips start, also after the time was limited
        // to a day or replaced by 0.
        EXPECT_EQ (s.playhead(), c.offset);
        EXPECT_EQ (s.cursor(), c.offset);
        EXPECT_TRUE (s.tapeUnsaved());

        // One undo step brings back every track as it was.
        ASSERT_EQ (s.undoStack().size(), 1u);
        s.undo();
        // Loops over the tracks there are after the undo, because tracks the import added may be
        // gone again.
        for (int i = 0; i < (int) s.tape()->tracks.size(); ++i)
        {
            const bool wasOccupied = std::find (c.occupied.begin(), c.occupied.end(), i) != c.occupied.end();
            EXPECT_EQ (s.tape()->tracks[(size_t) i].firstClip.take != nullptr, wasOccupied) << "track " << i;
        }
    }
}

TEST_F (LoadingTest, DroppedFilesBeyondTheClipLimitFail)
{
    const auto files = shortFiles (2);
    auto& s = tapeWith (Session::advancedDeck, 3, { 0 });
    TapeState t = *s.tape();
    // One clip is there already and the loop adds 254, from 1 to 254, which makes 255. They start
    // 48000 frames apart and last 100, so they do not overlap.
    for (int i = 1; i < 255; ++i)
        t.tracks[0].furtherClips.push_back (makeClip (makeTake (100), (juce::int64) i * 48000, "More"));
    s.commit (t, false);
    ASSERT_EQ (s.tape()->clipCount(), 255);

    s.dropFiles (files, 0, 0.0);
    settle (s);
    EXPECT_EQ (s.tape()->clipCount(), 256);
    // The first file becomes clip 256 and reaches the limit; the second fails although track index
    // 2 is free.
    EXPECT_EQ (s.tape()->tracks[1].firstClip.takeName, "a");
    EXPECT_EQ (s.tape()->tracks[2].firstClip.take, nullptr);
    EXPECT_EQ (s.statusText(), "Imported 1 audio file. b.wav: the tape already has 256 clips");
    EXPECT_TRUE (s.statusIsWarning());
}

TEST_F (LoadingTest, UnreadableAndDamagedDroppedFilesBecomeFailureLines)
{
    auto files = shortFiles (2);
    auto text = folder.getChildFile ("notes.txt");
    text.replaceWithText ("not audio");
    // A WAV cut off in the middle of its data: decoded in part, so listed as failed and dropped.
    const auto whole = tone ("whole.wav", 48000, 2, 4.0, { "-b", "16" });
    juce::MemoryBlock data;
    whole.loadFileAsData (data);
    auto cut = folder.getChildFile ("cut.wav");
    // Keeps the 44 bytes of header and one second of sound, 48000 frames of 4 bytes, while the
    // header still announces four seconds.
    cut.replaceWithData (data.getData(), 44 + 48000 * 4);

    auto& s = tapeWith (Session::advancedDeck, 3, {});
    s.dropFiles ({ files[0], text, cut, files[1] }, 0, 0.0);
    settle (s);
    EXPECT_EQ (s.statusText(),
               "Imported 2 audio files. Spoolbox can't read notes.txt" + cantRead + "; cut.wav: " + damaged);
    EXPECT_TRUE (s.statusIsWarning());
    EXPECT_EQ (s.tape()->tracks[0].firstClip.takeName, "a");
    // The two failed files between them take up no track, so b.wav lands directly after a.wav.
    EXPECT_EQ (s.tape()->tracks[1].firstClip.takeName, "b");
    EXPECT_EQ (s.tape()->clipCount(), 2);

    // Nothing placed: no undo step, the tape as it was.
    auto& r = tapeWith (Session::advancedDeck, 3, { 0 });
    const auto before = r.tape();
    r.dropFiles ({ text }, 0, 0.0);
    EXPECT_EQ (r.state(), TransportState::stopped); // every file refused at once: finished already
    EXPECT_EQ (r.statusText(), "Imported 0 audio files. Spoolbox can't read notes.txt" + cantRead);
    EXPECT_TRUE (r.statusIsWarning());
    EXPECT_EQ (*r.tape(), *before);
    EXPECT_TRUE (r.undoStack().empty());
}

TEST_F (LoadingTest, FirstImportSetsTheTapeRateAndTheLoadFolder)
{
    const auto file = tone ("cd.wav", 44100, 2, 0.5);
    auto& s = tapeWith (Session::advancedDeck, 3, {});
    // The same file twice is not treated as a duplicate: it becomes two clips on two tracks.
    s.dropFiles ({ file, file }, 0, 10.0);
    EXPECT_EQ (s.statusText(), "Importing cd.wav (1/2)... STOP cancels.");
    settle (s);
    EXPECT_EQ (s.tape()->rate, 44100.0);
    // The tape had no audio, so it takes the file's rate, and the start is worked out with that:
    // 10 s * 44100 = 441000, where 48000 Hz would have given 480000.
    EXPECT_EQ (s.tape()->tracks[0].firstClip.offset, 441000);
    EXPECT_EQ (s.tape()->tracks[1].firstClip.offset, 441000);
    EXPECT_EQ (s.playhead(), 441000);
    EXPECT_EQ (loadFolderSetting(), folder.getFullPathName());
}

TEST_F (LoadingTest, FilesFromTheTakesFolderLeaveTheLoadFolder)
{
    auto& s = open();
    // A known folder is stored first, so the last check can tell whether either way of loading
    // overwrote it.
    s.settings().setValue ("loadFolder", "/music");
    ASSERT_TRUE (s.takesFolder().createDirectory());
    const auto archive = s.takesFolder().getChildFile ("Take 2026-01-01 10.00.00.wav");
    ASSERT_EQ (
        runTool ({ "sox", "-n", "-r", "48000", "-c", "1", archive.getFullPathName(), "synth", "0.2", "sine", "300" }),
        0);
    s.loadFile (archive);
    settle (s);
    // Just the final extension is taken off; the dots within the name stay.
    EXPECT_EQ (s.tape()->tracks[0].firstClip.takeName, "Take 2026-01-01 10.00.00");
    s.dropFiles ({ archive }, 1, 0.0);
    settle (s);
    EXPECT_EQ (s.tape()->tracks[1].firstClip.takeName, "Take 2026-01-01 10.00.00");
    EXPECT_EQ (s.settings().getValue ("loadFolder"), "/music");
}

TEST_F (LoadingTest, StopDuringALoadKeepsWhatWasRead)
{
    const auto file = longFlac();
    auto& s = open();
    s.loadFile (file);
    ASSERT_EQ (s.state(), TransportState::loading);
    // Holds on to the take the loader is filling, to check later that this very take, and not a
    // copy, ends up on the tape.
    const auto take = SessionTestAccess::takeLoader (s).take;
    // Waits until at least one block has been read, so there is something to keep. The count of
    // 5000 short sleeps ends the wait if the loader is stuck.
    for (int i = 0; i < 5000 && take->frames() < Take::blockFrames; ++i)
        juce::Thread::sleep (1);
    s.stop();

    // Read after stop(), when the loader must have ended; the last check of the test confirms that
    // the take no longer grows.
    const auto frames = take->frames();
    EXPECT_GT (frames, 0);
    // Proves that the load was really interrupted. A file read to its end would pass the other
    // checks without testing stop().
    EXPECT_LT (frames, (juce::int64) 600 * 48000);
    EXPECT_EQ (s.state(), TransportState::stopped);
    EXPECT_EQ (s.tape()->tracks[0].firstClip.take, take);
    EXPECT_EQ (s.tape()->tracks[0].firstClip.edit, EditState (frames));
    EXPECT_EQ (s.statusText(),
               "Loaded quiet.flac: " + formatClock ((double) frames / 48000.0, true) + ", 48 kHz stereo.");
    EXPECT_FALSE (s.statusIsWarning());

    // The next ticks find nothing left to do.
    s.timerCallback();
    EXPECT_EQ (s.state(), TransportState::stopped);
    EXPECT_EQ (take->frames(), frames);
}

TEST_F (LoadingTest, StopDuringAnImportLeavesTheTracksUnchanged)
{
    const auto files = shortFiles (2);
    const auto quiet = longFlac();
    // Both tapes are tried because the state to return to differs: stopped when the tape holds
    // audio, empty when it does not.
    for (bool withTake : { true, false })
    {
        SCOPED_TRACE (withTake ? "a tape with a take" : "an empty tape");
        auto& s = tapeWith (Session::advancedDeck, 3, withTake ? std::vector<int> { 0 } : std::vector<int> {});
        const auto before = s.tape();
        s.dropFiles ({ files[0], quiet, files[1] }, 0, 5.0);
        // Wait until the first file is decoded and the second is loading.
        for (int i = 0; i < 5000 && SessionTestAccess::nextImport (s) < 2; ++i)
        {
            juce::Thread::sleep (1);
            // The tick collects a decoded file and starts the next one, so without it the queue
            // would stay at its first file.
            s.timerCallback();
        }
        // The first file is decoded by now but waits outside the tape; it is this finished work
        // that stop() has to throw away.
        ASSERT_EQ (SessionTestAccess::importedSoFar (s).size(), 1u);
        EXPECT_EQ (s.statusText(), "Importing quiet.flac (2/3)... STOP cancels.");
        s.stop();

        EXPECT_EQ (s.statusText(), "Import cancelled. Your tracks are unchanged.");
        EXPECT_FALSE (s.statusIsWarning());
        EXPECT_EQ (s.state(), withTake ? TransportState::stopped : TransportState::empty);
        EXPECT_EQ (*s.tape(), *before);
        EXPECT_TRUE (s.undoStack().empty());
        EXPECT_FALSE (SessionTestAccess::importRunning (s));
        EXPECT_TRUE (SessionTestAccess::filesToImport (s).empty());
        EXPECT_TRUE (SessionTestAccess::importedSoFar (s).empty());
        EXPECT_FALSE (SessionTestAccess::takeLoader (s).isThreadRunning());
        // A late tick must not bring the cancelled import back or place the file that was already
        // decoded.
        s.timerCallback();
        EXPECT_EQ (*s.tape(), *before);
    }
}
