/*
 * Checks how a Session turns its tape into audio files, through saveTo and through the drag-out
 * calls, by reading the files and the status line back. The fixture puts noise on a tape, saveTo
 * starts a job, and finish runs the Session until the outcome of that job has arrived. Files are
 * then opened again with JUCE's readers or the FLAC tag reader. The order matters: between saveTo
 * and finish the Session is busy, so tests that edit, cancel or look at the starting tape act in
 * that gap and check results after it.
 */
#include "formats/FlacTags.h"
#include "platform/Places.h"
#include "session/SessionFixture.h"

#include <cmath>
#include <juce_audio_formats/juce_audio_formats.h>

using namespace spoolbox;
using spoolbox::testing::makeClip;

namespace
{
// A take of noise at a steady level, so that every part of it is audible.
Take::Ptr noiseTake (juce::int64 frames, double rate = 48000.0, int channels = 2)
{
    // The last argument is the length of the audio in seconds plus one spare second, so 30000
    // frames at 48000 ask for 1.625 s.
    auto take = Take::create (rate, channels, (double) frames / rate + 1.0);
    std::vector<float> a (4096), b (4096);
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    juce::Random random (11);
    // There is no step in the loop header: done grows by what append returns, so the loop relies
    // on the take accepting frames.
    for (juce::int64 done = 0; done < frames;)
    {
        // The last block is shorter when the length is no multiple of 4096: 30000 frames go in as
        // seven full blocks and one of 1328.
        const int n = (int) std::min<juce::int64> (4096, frames - done);
        for (int i = 0; i < n; ++i)
        {
            // nextFloat gives 0 up to but not including 1, so samples lie between -0.25 and 0.25,
            // well clear of full scale.
            a[(size_t) i] = (random.nextFloat() - 0.5f) * 0.5f;
            b[(size_t) i] = (random.nextFloat() - 0.5f) * 0.5f;
        }
        // Two channel pointers are passed whatever channels says, so this helper suits takes of
        // one or two channels.
        const float* src[2] = { a.data(), b.data() };
        done += take->append (src, n);
    }
    return take;
}

// What a test needs to know of a written file. The defaults double as the answer for a file that
// can't be read: a length of 0 then fails the length checks.
struct FileInfo
{
    bool opened = false;
    double rate = 0.0;
    int channels = 0;
    juce::int64 length = 0;
};

// Opens the file with whichever JUCE format recognises it, so a length from here also shows that
// the file is well-formed enough to read.
FileInfo infoOf (const juce::File& file)
{
    juce::AudioFormatManager formats;
    // A new manager knows no formats; without this call createReaderFor would find no reader for
    // any file.
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    // The values fill FileInfo in the order its fields are declared, so reordering the fields
    // means changing this line too.
    return { true, reader->sampleRate, (int) reader->numChannels, reader->lengthInSamples };
}

// Adds ready-made tapes for both decks to the common Session fixture, along with helpers to wait
// for a job and to list what it wrote.
class SavingTest : public spoolbox::testing::SessionTest
{
protected:
    // Opens a Simple deck whose only track holds the take "Take A" from position 0. The commit is
    // flagged as a change, so takeUnsaved is true until a save succeeds.
    Session& simpleWithTake (juce::int64 frames, double rate = 48000.0)
    {
        auto& s = open();
        TapeState t = *s.tape();
        t.tracks[0].firstClip = makeClip (noiseTake (frames, rate), 0, "Take A");
        s.commit (t, true);
        // A new Session is in the empty state; it is moved to stopped by hand to match the tape
        // that now has audio.
        s.setTransport (TransportState::stopped);
        return s;
    }

    // An Advanced tape of three tracks with audio; the second starts later.
    Session& advancedWithTracks()
    {
        juce::StringPairArray keys;
        keys.set ("view", "advanced");
        // The view key is read when the Session is made, so the settings must be written before
        // open.
        writeSettings (keys);
        auto& s = open();
        TapeState t = *s.tape();
        while (t.tracks.size() < 3)
            t.addTrack();
        t.tracks[0].firstClip = makeClip (noiseTake (48000), 0, "Drums take");
        // This clip ends at 36000 + 24000 = 60000, after the others at 48000 and 13000. It sets
        // the length of the whole tape, which the mix and stem tests expect.
        t.tracks[1].firstClip = makeClip (noiseTake (24000), 36000, "Bass take");
        t.tracks[2].firstClip = makeClip (noiseTake (12000), 1000, "Keys take");
        s.commit (t, true);
        s.setTransport (TransportState::stopped);
        return s;
    }

    // Waits for the job begun by saveTo. Status text, saved flags and files are only worth
    // checking after this.
    void finish (Session& s) { spoolbox::testing::runUntilIdle (s); }

    // Lists the audio files directly in the folder, without subfolders. A side file left behind,
    // such as "x.spoolbox-part.flac", matches the patterns too and would show up in the
    // comparison.
    juce::StringArray filesIn (const juce::File& dir) const
    {
        juce::StringArray names;
        for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, "*.wav;*.flac;*.ogg"))
            names.add (f.getFileName());
        // The order of a directory listing isn't fixed, so the names are sorted. The sort is by
        // character: a space comes before a full stop, which puts "Song - Track 3.wav" ahead of
        // "Song.wav".
        names.sort (false);
        return names;
    }
};
} // namespace

TEST_F (SavingTest, SimpleSaveWritesTheTakeAndNamesIt)
{
    auto& s = simpleWithTake (30000);
    // The "out" folder isn't created here, so the save has to make it.
    const auto target = folder.getChildFile ("out").getChildFile ("Concert.flac");
    SaveOptions o;
    o.format = flac24;
    s.saveTo (target, o, false);
    // The busy state and its message are set before saveTo returns, not when the job gets going.
    EXPECT_EQ (s.state(), TransportState::busy);
    EXPECT_EQ (s.statusText(), "Saving Concert.flac...");
    finish (s);

    EXPECT_EQ (s.statusText(), "Saved Concert.flac in " + target.getParentDirectory().getFullPathName() + ".");
    EXPECT_FALSE (s.statusIsWarning());
    EXPECT_FALSE (s.takeUnsaved());
    // A saved take is renamed after the file, without the extension.
    EXPECT_EQ (s.tape()->tracks[0].firstClip.takeName, "Concert");
    const auto info = infoOf (target);
    EXPECT_EQ (info.length, 30000);
    EXPECT_EQ (info.channels, 2);
    // An exact list, so a leftover side file would fail here.
    EXPECT_EQ (filesIn (target.getParentDirectory()), juce::StringArray { "Concert.flac" });

    // The choices come back for the next save, the FLAC formats included.
    EXPECT_EQ (s.savedOptions().format, flac24);
    EXPECT_EQ (s.saveFolder(), target.getParentDirectory());
}

TEST_F (SavingTest, TheTakeRangeFollowsTrimPitchAndReverb)
{
    auto& s = simpleWithTake (48000);
    TapeState t = *s.tape();
    t.tracks[0].firstClip.edit.trimIn = 1000;
    t.tracks[0].firstClip.edit.trimOut = 41000;
    t.tracks[0].mix.mix = 0.3f;
    t.tracks[0].mix.decay = 2.0f;
    t.tracks[0].mix.preDelay = 20.0f;
    s.commit (t, true);
    // Reverb rings on past the trimmed end: 2.0 s of decay times 1.1 plus 20 ms of pre-delay is
    // 2.22 s, or about 106560 frames at 48000.
    const auto tail = (juce::int64) ((2.0 * 1.1 + 20.0 * 0.001) * 48000.0);
    EXPECT_EQ (s.takeRange(), (juce::Range<juce::int64> { 1000, 41000 + tail }));

    const auto target = folder.getChildFile ("tail.wav");
    s.saveTo (target, {}, false);
    finish (s);
    // The file starts at the trim, so its length is 41000 + tail - 1000.
    EXPECT_EQ (infoOf (target).length, 40000 + tail);

    // Twice the speed: half the positions.
    t.tracks[0].mix.mix = 0.0f;
    t.tracks[0].firstClip.clipSpeed = 2.0f;
    t.tracks[0].firstClip.edit.trimIn = 1001;
    s.commit (t, true);
    // Positions are divided by the speed and rounded down: 1001 / 2 gives 500 and 41000 / 2 gives
    // 20500. With the reverb mix at 0 no tail is added.
    EXPECT_EQ (s.takeRange(), (juce::Range<juce::int64> { 500, 20500 }));
}

TEST_F (SavingTest, ASimpleSaveOfOneNamedSongCarriesItsNames)
{
    auto& s = simpleWithTake (20000);
    SongInfo song;
    song.title = "Night Drive";
    song.artist = "The Tapes";
    // The space after the last escape matters: a hex escape takes in every hex digit that follows
    // it.
    static constexpr char cover[] = "\xff\xd8\xff\xe0 not really a JPEG";
    // The size less one leaves out the terminating zero, so the comparison below sees just these
    // bytes.
    song.cover.append (cover, sizeof (cover) - 1);
    // A single entry stands for the whole take as one song, the case in which a Simple save uses
    // the song's names.
    SessionTestAccess::songNameEntries (s) = { song };

    SaveOptions o;
    o.format = flac16;
    // These dialog tags must lose against the song entry. The genre is set here but not in the
    // song, to show whether the two sources get merged.
    o.tags.title = "From the dialog";
    o.tags.genre = "Dialog genre";
    const auto target = folder.getChildFile ("song.flac");
    s.saveTo (target, o, false);
    finish (s);
    const auto tags = readFlacTags (target);
    EXPECT_EQ (tags.title, "Night Drive");
    EXPECT_EQ (tags.artist, "The Tapes");
    // Empty, not "Dialog genre": the song's tags replace the dialog's as a whole, gaps included.
    EXPECT_EQ (tags.genre, "");
    EXPECT_EQ (tags.cover, song.cover);
}

TEST_F (SavingTest, EditsWhileSavingStayUnsaved)
{
    auto& s = simpleWithTake (200000);
    s.saveTo (folder.getChildFile ("busy.wav"), {}, false);
    // The edit must be committed before finish. The job then ends with a tape that is no longer
    // the one it started from, and so may not mark the take as saved.
    TapeState edited = *s.tape();
    edited.tracks[0].firstClip.edit.gain = -3.0f;
    s.commit (edited, true);
    finish (s);
    EXPECT_TRUE (s.statusText().startsWith ("Saved busy.wav")) << s.statusText();
    EXPECT_TRUE (s.takeUnsaved());
    EXPECT_EQ (s.tape()->tracks[0].firstClip.edit.gain, -3.0f); // the edit is kept
}

TEST_F (SavingTest, AFinishedJobLetsGoOfTheTapeItStartedWith)
{
    auto& s = simpleWithTake (30000);
    s.saveTo (folder.getChildFile ("kept.wav"), {}, false);
    // A weak pointer watches the starting tape without owning it; a shared one would itself keep
    // the tape alive.
    std::weak_ptr<const TapeState> started = SessionTestAccess::tapeAtJobStart (s);
    // Shows that the Session does hold the tape during the job, without which the null check after
    // finish would prove nothing.
    ASSERT_FALSE (started.expired());
    finish (s);
    EXPECT_EQ (SessionTestAccess::tapeAtJobStart (s), nullptr);
    EXPECT_FALSE (s.takeUnsaved());
}

TEST_F (SavingTest, StopCancelsWithoutTouchingTheTarget)
{
    // Two minutes of audio, 5760000 frames, give the save enough work that stop arrives before it
    // is done.
    auto& s = simpleWithTake (48000 * 120);
    const auto target = folder.getChildFile ("keep.flac");
    // The target already exists, so the test can tell a save that writes beside it from one that
    // opens and empties it first.
    target.replaceWithText ("an earlier file");
    SaveOptions o;
    o.format = flac16;
    s.saveTo (target, o, false);
    s.stop();
    finish (s);
    EXPECT_EQ (s.statusText(), "Saving was cancelled.");
    EXPECT_FALSE (s.statusIsWarning());
    EXPECT_EQ (s.state(), TransportState::stopped);
    EXPECT_EQ (target.loadFileAsString(), "an earlier file");
    // The new audio goes to this side name first; a cancelled job has to remove it.
    EXPECT_EQ (filesIn (folder).contains ("keep.spoolbox-part.flac"), false);
    EXPECT_TRUE (s.takeUnsaved());
}

TEST_F (SavingTest, AFailingSaveWarnsAndLeavesNoSideFile)
{
    auto& s = simpleWithTake (10000);
    // A plain file stands where the target's folder would be, so the folder can't be made.
    const auto blocker = folder.getChildFile ("not a folder");
    blocker.replaceWithText ("x");
    s.saveTo (blocker.getChildFile ("a.wav"), {}, false);
    finish (s);
    EXPECT_EQ (s.statusText(), "The folder could not be made: " + blocker.getFullPathName());
    EXPECT_TRUE (s.statusIsWarning());
    EXPECT_TRUE (s.takeUnsaved());

    // A side name that cannot be written (a folder is in the way).
    const auto target = folder.getChildFile ("b.wav");
    // create also makes the missing parent folders, so the side name becomes a folder with a file
    // in it, which can't be opened for writing.
    folder.getChildFile ("b.spoolbox-part.wav").getChildFile ("inside").create();
    s.saveTo (target, {}, false);
    finish (s);
    EXPECT_EQ (s.statusText(), "The file could not be created there: " + folder.getFullPathName());
    EXPECT_TRUE (s.statusIsWarning());
    EXPECT_FALSE (target.exists());
}

TEST_F (SavingTest, StemsFollowMuteAndSoloAndLineUpWithTheMix)
{
    auto& s = advancedWithTracks();
    TapeState t = *s.tape();
    // The characters a file name may not hold are dropped, not replaced: the stem is called "Drums
    // leftright".
    t.tracks[0].name = "Drums: left/right?";
    // The muted track gets no stem, so two remain. It still counts for the length, as its clip is
    // the one that reaches 60000.
    t.tracks[1].mix.mute = true;
    s.commit (t, true);

    const auto target = folder.getChildFile ("Song.wav");
    s.saveTo (target, {}, true);
    finish (s);
    EXPECT_EQ (s.statusText(), "Saved the mix and 2 tracks: Song.wav in " + folder.getFullPathName() + ".");
    EXPECT_EQ (filesIn (folder),
               (juce::StringArray { "Song - Drums leftright.wav", "Song - Track 3.wav", "Song.wav" }));
    const auto mixLength = infoOf (target).length;
    EXPECT_EQ (mixLength, 60000);
    // Stems are as long as the mix even where their own audio ends sooner, here at 13000, so they
    // line up when loaded together from position 0.
    EXPECT_EQ (infoOf (folder.getChildFile ("Song - Track 3.wav")).length, mixLength);
    EXPECT_EQ (infoOf (folder.getChildFile ("Song - Drums leftright.wav")).length, mixLength);
    EXPECT_TRUE (s.savedStems());

    // Only soloed tracks become stems; without stems the kind is "mix".
    t.tracks[1].mix.mute = false;
    t.tracks[1].mix.solo = true;
    s.commit (t, true);
    // A folder of its own keeps the files of the first save out of the listing.
    const auto soloFolder = folder.getChildFile ("solo");
    s.saveTo (soloFolder.getChildFile ("Solo.wav"), {}, true);
    finish (s);
    EXPECT_EQ (filesIn (soloFolder), (juce::StringArray { "Solo - Track 2.wav", "Solo.wav" }));
    s.saveTo (soloFolder.getChildFile ("Plain.wav"), {}, false);
    finish (s);
    EXPECT_EQ (s.statusText(), "Saved the mix: Plain.wav in " + soloFolder.getFullPathName() + ".");
    EXPECT_FALSE (s.savedStems());
}

TEST_F (SavingTest, StemsOfTracksWithOneNameDoNotOverwriteEachOther)
{
    auto& s = advancedWithTracks();
    TapeState t = *s.tape();
    for (auto& track : t.tracks)
        track.name = "Guitar";
    // The question mark is dropped, so this name clashes only after clean-up. Comparing the raw
    // track names would miss it and one stem would replace another.
    t.tracks[2].name = "Guitar?"; // the same once made a legal file name
    s.commit (t, true);
    const auto out = folder.getChildFile ("stems");
    s.saveTo (
        out.getChildFile ("Mix.flac"),
        []
        {
            SaveOptions o;
            o.format = flac16;
            return o;
        }(),
        true);
    finish (s);
    // The first of the equal names stays plain and the others are numbered from 2.
    EXPECT_EQ (filesIn (out), (juce::StringArray { "Mix - Guitar (2).flac", "Mix - Guitar (3).flac",
                                                   "Mix - Guitar.flac", "Mix.flac" }));
    EXPECT_EQ (s.statusText(), "Saved the mix and 3 tracks: Mix.flac in " + out.getFullPathName() + ".");
}

TEST_F (SavingTest, SavedChoicesComeBack)
{
    auto& s = simpleWithTake (1000);
    // Without any saved keys these are the defaults, which the later checks must differ from to
    // mean something.
    EXPECT_EQ (s.savedOptions().format, wav24);
    EXPECT_EQ (s.savedOptions().kbps, 320);
    EXPECT_FALSE (s.savedStems());
    EXPECT_EQ (s.saveFolder(),
               juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Spoolbox"));

    SaveOptions o;
    o.format = ogg;
    o.kbps = 160;
    s.saveTo (folder.getChildFile ("a.ogg"), o, false);
    finish (s);
    o.format = flac16;
    o.kbps = 96; // not kept: FLAC has no bit rate
    s.saveTo (folder.getChildFile ("a.flac"), o, false);
    finish (s);
    EXPECT_EQ (s.savedOptions().format, flac16);
    EXPECT_EQ (s.savedOptions().kbps, 160);

    // A new Session reads the choices from the settings file. It replaces the one s refers to, so
    // from here on the test goes through session.
    open();
    EXPECT_EQ (session->savedOptions().format, flac16);
    juce::StringPairArray keys;
    keys.set ("saveFormat", "12");
    keys.set ("saveFolder", "relative/path");
    writeSettings (keys);
    open();
    // A saved number outside the known formats, here 12, is brought back to 7 instead of being
    // used as it is.
    EXPECT_EQ (session->savedOptions().format, 7);
    // A relative folder is refused and the default folder is used in its place.
    EXPECT_EQ (session->saveFolder().getFileName(), "Spoolbox");
}

TEST_F (SavingTest, DragOutWritesNamedWavFilesInTheDragFolder)
{
    auto& s = advancedWithTracks();
    SessionTestAccess::tapeName (s) = "Demo";
    juce::String error;
    const auto drag = userDataFolder().getChildFile ("Drag");

    // The first drag renders the file as a job; once it is ready the next hands it over at once.
    const auto dragged = [&s, &error] (int track)
    {
        auto file = s.dragOutMix (track, error);
        if (file == juce::File() && error.isEmpty())
        {
            spoolbox::testing::runUntilIdle (s);
            file = s.dragOutMix (track, error);
        }
        return file;
    };

    // Track -1 asks for the mix; tracks are counted from 0.
    const auto mix = dragged (-1);
    EXPECT_EQ (error, "");
    EXPECT_EQ (mix, drag.getChildFile ("Demo (mix).wav"));
    EXPECT_EQ (infoOf (mix).length, 60000);
    EXPECT_EQ (juce::String (infoOf (mix).channels), "2");

    const auto track = dragged (1);
    EXPECT_EQ (track, drag.getChildFile ("Track 2 - Bass take.wav"));
    // A dragged track begins at its own clip: 24000 frames, without the 36000 of silence that a
    // stem would have in front.
    EXPECT_EQ (infoOf (track).length, 24000);

    TapeState t = *s.tape();
    t.tracks[2].clearClips();
    s.commit (t, true);
    EXPECT_EQ (dragged (2), juce::File());
    // The message counts tracks from 1, so index 2 is "Track 3".
    EXPECT_EQ (error, "Track 3 has nothing on it.");

    // A second drag of the same mix, after a change, replaces the file.
    error.clear();
    // A track number past the end also means the mix. The error has to be cleared first, since the
    // helper runs the job only while it is empty.
    EXPECT_EQ (dragged (99), mix);
    EXPECT_EQ (error, "");
}

TEST_F (SavingTest, DragOutOfTheHighlightIsNamedByItsTimes)
{
    auto& s = simpleWithTake (48000 * 100);
    juce::String error;
    EXPECT_EQ (s.dragOutSelection (error), juce::File());
    EXPECT_EQ (error, "Select a part of the take first.");

    // 83.4 s is written as 1m23.4s in the file name, and 95 s as 1m35.0s.
    SessionTestAccess::highlightStart (s) = (juce::int64) (83.4 * 48000);
    SessionTestAccess::highlightEnd (s) = 95 * 48000;
    error.clear();
    const auto drag = userDataFolder().getChildFile ("Drag");
    // Unlike dragOutMix, this returns the finished file from the first call, with no job to wait
    // for.
    const auto first = s.dragOutSelection (error);
    EXPECT_EQ (error, "");
    EXPECT_EQ (first, drag.getChildFile ("Take A 1m23.4s - 1m35.0s.wav"));
    EXPECT_EQ (infoOf (first).length, s.highlightEnd() - s.highlightStart());
    const auto second = s.dragOutSelection (error);
    // The same highlight dragged twice gets a new name ending in 2, where a repeated mix replaces
    // its file.
    EXPECT_EQ (second, drag.getChildFile ("Take A 1m23.4s - 1m35.0s2.wav"));
    EXPECT_TRUE (first.existsAsFile());
}

// A folder that nobody may write to, root included: a read-only file system.
TEST_F (SavingTest, AReadOnlyFolderWarnsAndLeavesNoSideFile)
{
    auto& s = simpleWithTake (10000);
    const auto readOnly = folder.getChildFile ("read-only");
    readOnly.createDirectory();
    // Mounting needs rights that many machines don't give, so a failure skips the test instead of
    // failing it.
    if (spoolbox::testing::runTool (
            { "mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", readOnly.getFullPathName() }) != 0)
        GTEST_SKIP() << "no read-only file system can be mounted here";
    s.saveTo (readOnly.getChildFile ("a.flac"), {}, false);
    finish (s);
    EXPECT_EQ (s.statusText(), "The file could not be created there: " + readOnly.getFullPathName());
    EXPECT_TRUE (s.statusIsWarning());
    EXPECT_EQ (readOnly.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // The checks above are EXPECT, which carry on after a failure, so the unmount is reached. An
    // ASSERT would return early and leave the mount behind.
    spoolbox::testing::runTool ({ "umount", readOnly.getFullPathName() });
}
