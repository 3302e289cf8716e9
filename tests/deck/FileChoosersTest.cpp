// The deck's file choosers: the names they save under, the questions before replacing files,
// and the desktop's dialog program as it is really started.

#include "deck/FileChoosers.h"

#include "DeckTesting.h"
#include "MenuTesting.h"
#include "deck/DeckMenus.h"
#include "look/Skin.h"

#include <cstdlib>

using namespace spoolbox;
using namespace spoolbox::ui;
using namespace spoolbox::testing;

// The extension check ignores case ("x.WAV" becomes "x.mp3") and looks only at the listed sound
// extensions. In "Mr. Brown" and "Live 12.05.2024" the text after the last dot is not one of them,
// so it stays part of the name and ".mp3" is added behind it. A name that is nothing but ".mp3"
// counts as a name too.
TEST (SaveNames, TheExtensionIsReplacedOnlyWhenItIsASoundExtension)
{
    const juce::File folder ("/tmp/songs");
    const juce::StringArray sound { ".wav", ".mp3", ".flac", ".ogg", ".m4a" };
    const std::pair<const char*, const char*> cases[] = {
        { "song", "song.mp3" },
        { "x.wav", "x.mp3" },
        { "x.WAV", "x.mp3" },
        { "song.mp3", "song.mp3" },
        { "Song.MP3", "Song.mp3" },
        { "Mr. Brown", "Mr. Brown.mp3" },
        { "Live 12.05.2024", "Live 12.05.2024.mp3" },
        { ".mp3", ".mp3.mp3" },
    };
    for (const auto& [typed, saved] : cases)
        EXPECT_EQ (savedFileFor (folder.getChildFile (typed), ".mp3", sound).getFileName(), saved) << typed;

    EXPECT_EQ (tapeFileFor (folder.getChildFile ("Tape v1.2")).getFileName(), "Tape v1.2.spoolbox");
    // A tape extension typed in another case is kept as typed, unlike "Song.MP3" above, whose
    // extension is rewritten in lower case.
    EXPECT_EQ (tapeFileFor (folder.getChildFile ("a.SPOOLBOX")).getFileName(), "a.SPOOLBOX");
}

TEST (SaveNames, PatternsInBothCasesAndTheirExtensions)
{
    // Each pattern comes out in lower case first and then in upper case, whatever case it was
    // given in, and the closing semicolon adds no empty pattern.
    EXPECT_EQ (withBothCases ("*.wav;*.Mp3;"), "*.wav;*.WAV;*.mp3;*.MP3");
    // The two spellings of one extension count once, so a list that went through withBothCases
    // gives back plain lower-case extensions.
    EXPECT_EQ (patternExtensions ("*.wav;*.WAV;*.aiff"), (juce::StringArray { ".wav", ".aiff" }));
    // An empty text means there is nothing to ask, which is the case when no file would be
    // replaced.
    EXPECT_EQ (replaceQuestion ({}, juce::File ("/x")), "");
    EXPECT_EQ (replaceQuestion ({ juce::File ("/x/a.mp3") }, juce::File ("/x")),
               "a.mp3 already exists in /x. Replace it?");
    // One file is asked about by name; from two on the question gives their number.
    EXPECT_EQ (replaceQuestion ({ juce::File ("/x/a"), juce::File ("/x/b") }, juce::File ("/x")),
               "2 of the files already exist in /x. Replace them?");
}

namespace
{
// Catches the deck's own questions instead of showing them, and points the save folder at an empty
// folder of the test. The dialogs are still the recorded ones of the base class, so a test opens
// one, answers it with choose() and then looks at the files and at the questions.
class ChooserTest : public RecordedChoosersTest
{
protected:
    void SetUp() override
    {
        RecordedChoosersTest::SetUp();
        // A skip in the base class only ends the base SetUp(), so it has to be checked again here
        // before the session is touched.
        if (IsSkipped())
            return;
        session->setConfirm (
            [this] (const juce::String& q, std::function<void()> yes)
            {
                // Each question is recorded whatever the answer is. A "no" is simply that yes() is
                // never called, so with sayYes left at false nothing may be replaced.
                questions.add (q);
                if (sayYes)
                    yes();
            });
        music = folder.getChildFile ("music");
        music.createDirectory();
        // The save dialogs start in the folder kept under this setting.
        session->settings().setValue ("saveFolder", music.getFullPathName());
    }

    // Answers the open dialog with a file of the music folder (empty: cancel).
    void choose (const juce::String& name)
    {
        // Taking the answer also empties the list, so a dialog can be answered only once. The
        // ASSERT below leaves only this helper, not the test that called it.
        auto a = newestAnswer();
        ASSERT_TRUE (a != nullptr);
        a (name.isEmpty() ? juce::File() : music.getChildFile (name));
        // The save or load started by the answer goes on after the call returns; the files and the
        // session may be checked only once it is idle.
        runUntilIdle (*session);
    }

    SaveOptions mp3At (int kbps)
    {
        SaveOptions o;
        o.format = mp3;
        o.kbps = kbps;
        return o;
    }

    juce::StringArray questions;
    // False is the default, so a test that expects a replacement after a question has to ask for
    // it.
    bool sayYes = false;
    juce::File music;
};
} // namespace

TEST_F (ChooserTest, TypedNamesSaveInTheRowsFormat)
{
    holdSeconds (1.0);
    deck->chooseSaveFile (mp3At (192), false);
    ASSERT_EQ (requests.size(), 1u);
    // The suggested name is made of the save folder, the take's name and the extension of the
    // chosen format.
    EXPECT_EQ (requests[0].start, music.getChildFile ("Take 1.mp3"));
    choose ("song");
    const auto song = music.getChildFile ("song.mp3");
    ASSERT_TRUE (song.existsAsFile());
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (song));
    ASSERT_NE (reader, nullptr);
    // MP3 is stored in whole frames and can carry padding, so the length is compared to within a
    // tenth of a second and not to the sample.
    EXPECT_NEAR ((double) reader->lengthInSamples / reader->sampleRate, 1.0, 0.1);

    for (const auto& [typed, saved] : { std::pair { "x.wav", "x.mp3" }, std::pair { "Mr. Brown", "Mr. Brown.mp3" } })
    {
        deck->chooseSaveFile (mp3At (192), false);
        choose (typed);
        EXPECT_TRUE (music.getChildFile (saved).existsAsFile()) << saved;
    }
    // This file would appear if the part after the dot in "Mr. Brown" were taken for an extension
    // and cut off.
    EXPECT_FALSE (music.getChildFile ("Mr.mp3").exists());
    // None of the final files existed before, so there was nothing to ask.
    EXPECT_TRUE (questions.isEmpty());
}

// The dialog can only ask about the name that was typed. When the deck adds an extension, the
// final file is another one, and the deck has to ask about that itself.
TEST_F (ChooserTest, AnExistingFinalFileIsAskedAbout)
{
    holdSeconds (1.0);
    const auto song = music.getChildFile ("song.mp3");
    song.replaceWithText ("old bytes");
    deck->chooseSaveFile (mp3At (128), false);
    choose ("song");
    EXPECT_EQ (questions,
               juce::StringArray { "song.mp3 already exists in " + music.getFullPathName() + ". Replace it?" });
    // sayYes is false here, so the question was answered with no and the old file must be
    // untouched.
    EXPECT_EQ (song.loadFileAsString(), "old bytes");

    // The dialog asked about the very file itself: no second question.
    questions.clear();
    deck->chooseSaveFile (mp3At (128), false);
    choose ("song.mp3");
    EXPECT_TRUE (questions.isEmpty());
    // sayYes is still false, so the file can only have been replaced because no question stood in
    // the way.
    EXPECT_NE (song.loadFileAsString(), "old bytes");
}

TEST_F (ChooserTest, ACancelChangesNothingAndTheDeckKeepsTheFocus)
{
    holdSeconds (1.0);
    window->host.toFront (true);
    deck->chooseSaveFile (mp3At (320), false);
    choose ("");
    EXPECT_EQ (music.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 0);
    // A cancelled dialog must not mark the take as saved, or closing the program would no longer
    // ask about it.
    EXPECT_TRUE (session->takeUnsaved());
    // A window that is not showing cannot hold the keyboard focus, so the focus counts only where
    // the test window really is on screen.
    EXPECT_TRUE (deck->hasKeyboardFocus (false) || ! window->host.isShowing());
}

TEST_F (ChooserTest, AlbumsAskOnceBeforeReplacingSongs)
{
    holdSeconds (60.0);
    // The divider at 20 s cuts the 60 s take into two songs, which gives the two album files
    // prepared below.
    session->addDivider (20 * 48000);
    // The album gets a folder of its own, named after the take, inside the folder that is chosen.
    const auto album = music.getChildFile ("Take 1");
    album.createDirectory();
    album.getChildFile ("01 - Track 01.wav").replaceWithText ("one");
    album.getChildFile ("02 - Track 02.wav").replaceWithText ("two");
    deck->chooseAlbumFolder (SaveOptions());
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].kind, ChooserRequest::Kind::folder);
    // The answer is the music folder itself, the parent of the album. choose() cannot give it,
    // because an empty name there means cancel.
    newestAnswer() (music);
    runUntilIdle (*session);
    EXPECT_EQ (questions,
               juce::StringArray { "2 of the files already exist in " + album.getFullPathName() + ". Replace them?" });
    // The question was answered with no, so the songs stay as they were.
    EXPECT_EQ (album.getChildFile ("01 - Track 01.wav").loadFileAsString(), "one");

    sayYes = true;
    deck->chooseAlbumFolder (SaveOptions());
    newestAnswer() (music);
    runUntilIdle (*session);
    // The count went from one to two: one question for each attempt, not one for each song.
    EXPECT_EQ (questions.size(), 2);
    // The old file held three letters, so a size above 1000 bytes shows that sound was written
    // over it.
    EXPECT_GT (album.getChildFile ("01 - Track 01.wav").getSize(), 1000);
}

TEST_F (ChooserTest, StemsAskOnceBeforeReplacingTracks)
{
    holdSeconds (2.0);
    // The tape is copied, changed and handed back through commit(); the second track is what makes
    // the save write more than one stem.
    TapeState tape = *session->tape();
    tape.addTrack().firstClip = makeClip (makeTake (48000), 0, "Second");
    session->commit (tape, true);
    SessionTestAccess::mode (*session) = Session::advancedDeck;
    // Asking the session for the names keeps the test from spelling out how stems are named. The
    // three files are all created beforehand so that each of them would be replaced.
    const auto files = session->filesSaveWrites (music.getChildFile ("Mix.wav"), true);
    ASSERT_EQ (files.size(), 3u);
    for (const auto& f : files)
        f.replaceWithText ("old");
    deck->chooseSaveFile (SaveOptions(), true);
    choose ("Mix.wav");
    // Three files exist, but the question counts two: Mix.wav was chosen in the dialog, which has
    // already asked about that very file.
    EXPECT_EQ (questions,
               juce::StringArray { "2 of the files already exist in " + music.getFullPathName() + ". Replace them?" });
    EXPECT_EQ (files[1].loadFileAsString(), "old");
}

TEST_F (ChooserTest, LoadAndOpenCheckWhatWasChosen)
{
    deck->chooseFileToLoad (false);
    ASSERT_EQ (requests.size(), 1u);
    // No load folder has been stored yet, so the dialog starts in the user's music folder.
    EXPECT_EQ (requests[0].start, juce::File::getSpecialLocation (juce::File::userMusicDirectory));
    choose ("missing.wav");
    // A chosen file that does not exist leaves the deck empty.
    EXPECT_EQ (session->state(), TransportState::empty);

    writeWav (music.getChildFile ("two.wav"), 2.0);
    deck->chooseFileToLoad (false);
    choose ("two.wav");
    // Two seconds at 48000 frames a second, 96000 frames.
    EXPECT_EQ (session->selectedTake()->frames(), 2 * 48000);
    EXPECT_EQ (requests.size(), 2u);

    // While the session is busy no dialog may open, so the number of requests stays at two. The
    // state is set by hand and has to be put back before the next dialog is tried.
    SessionTestAccess::state (*session) = TransportState::busy;
    deck->chooseFileToLoad (false);
    EXPECT_EQ (requests.size(), 2u);
    SessionTestAccess::state (*session) = TransportState::stopped;

    // Tapes remember a folder of their own, separate from the one for sound files.
    session->settings().setValue ("tapeFolder", music.getFullPathName());
    deck->chooseTapeToOpen();
    EXPECT_EQ (requests.back().start, music);
    EXPECT_EQ (requests.back().title, "Open a tape");
}

// The answer can arrive after the deck has been destroyed. It must notice that and do nothing,
// though the session it would have saved from is still alive.
TEST_F (ChooserTest, ALateAnswerFindsTheDeckGone)
{
    holdSeconds (1.0);
    deck->chooseSaveFile (mp3At (192), false);
    window.reset();
    deck.reset();
    newestAnswer() (music.getChildFile ("late"));
    runUntilIdle (*session);
    EXPECT_FALSE (music.getChildFile ("late.mp3").exists());
}

// ---------------------------------------------------------------------------------------------
// The desktop's dialog program itself: a zenity that records its arguments and answers.
namespace
{
// Runs the real launcher against a small shell script named zenity that is placed first on PATH.
// The script writes down its arguments and prints a prepared reply, so both directions of the
// exchange can be checked without a person at the screen.
class DialogProgramTest : public ChooserTest
{
protected:
    void SetUp() override
    {
        ChooserTest::SetUp();
        if (IsSkipped())
            return;
        // Replaces the recording launcher installed by the base class, so requests and
        // newestAnswer() stay empty in these tests.
        deck->launchChooser = launchNativeChooser;
        bin = folder.getChildFile ("bin");
        bin.createDirectory();
        argsFile = folder.getChildFile ("zenity-args");
        answerFile = folder.getChildFile ("zenity-answer");
        const auto script = bin.getChildFile ("zenity");
        // One argument goes on each line of the arguments file, then the reply is printed to
        // standard output, where zenity prints the chosen path. The text is written without a byte
        // order mark and with plain newlines, because the system needs "#!" as the very first
        // bytes and a carriage return would become part of the interpreter's name.
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                    argsFile.getFullPathName() + "'\ncat '" + answerFile.getFullPathName() + "'\n",
                                false, false, "\n");
        // Without execute permission the search along PATH would pass over the script.
        script.setExecutePermission (true);
        // Kept as a copy, because the text getenv() points to may change with the setenv() below.
        oldPath = std::getenv ("PATH");
        ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }
    void TearDown() override
    {
        // TearDown() also runs when SetUp() was skipped. oldPath is empty then, and PATH was never
        // changed.
        if (oldPath.isNotEmpty())
            ::setenv ("PATH", oldPath.toRawUTF8(), 1);
        ChooserTest::TearDown();
    }

    // Opens a dialog, lets the script answer with the reply and returns the arguments it was
    // started with. An empty reply acts as a cancel.
    juce::StringArray runDialog (const std::function<void()>& open, const juce::String& reply)
    {
        // Arguments left from an earlier dialog would otherwise pass for those of this one.
        argsFile.deleteFile();
        // The reply has to be in place before open(), since the script may read it at once.
        answerFile.replaceWithText (reply);
        open();
        // While the dialog program runs, the cover is the modal component of the deck; its removal
        // is the sign that the answer has arrived.
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), deck->chooserCover.get());
        EXPECT_TRUE (pumpUntil ([this] { return deck->chooserCover == nullptr; }, 20000));
        juce::StringArray lines;
        lines.addLines (argsFile.loadFileAsString().trimEnd());
        // Even a bare dialog has arguments, so no lines means the script did not run. The failure
        // then shows the script and PATH to tell why.
        if (lines.isEmpty())
            ADD_FAILURE() << "zenity was not started: " << bin.getChildFile ("zenity").loadFileAsString() << " PATH "
                          << std::getenv ("PATH");
        return lines;
    }

    juce::File bin, argsFile, answerFile;
    juce::String oldPath;
};
} // namespace

TEST_F (DialogProgramTest, SaveDialogGetsItsArgumentsAndItsAnswerIsSaved)
{
    holdSeconds (1.0);
    const auto args = runDialog ([this] { deck->chooseSaveFile (mp3At (192), false); },
                                 music.getChildFile ("song").getFullPathName());
    // Each argument is compared as a whole, so "--filename=Take 1.mp3" also shows that the
    // suggested name is passed without its folder.
    for (const auto* expected : { "--file-selection", "--save", "--confirm-overwrite", "--title=Save the take",
                                  "--filename=Take 1.mp3", "--file-filter=*.mp3 *.MP3" })
        EXPECT_TRUE (args.contains (expected)) << expected << " in " << args.joinIntoString (" | ");
    // runDialog() returns when the cover is gone, but the save that the answer started may still
    // be running.
    runUntilIdle (*session);
    EXPECT_TRUE (music.getChildFile ("song.mp3").existsAsFile());
}

TEST_F (DialogProgramTest, OpenAndFolderDialogs)
{
    writeWav (music.getChildFile ("one.wav"), 1.0);
    session->settings().setValue ("loadFolder", music.getFullPathName());
    auto args =
        runDialog ([this] { deck->chooseFileToLoad (false); }, music.getChildFile ("one.wav").getFullPathName());
    EXPECT_FALSE (args.contains ("--save"));
    EXPECT_TRUE (args.contains ("--title=Load a sound file"));
    // The filter is looked up as the argument right after the title, and only its beginning is
    // compared because more patterns may follow.
    EXPECT_TRUE (
        args[args.indexOf ("--title=Load a sound file") + 1].startsWith ("--file-filter=*.wav *.WAV *.mp3 *.MP3"));
    runUntilIdle (*session);
    EXPECT_EQ (session->selectedTake()->frames(), 48000);

    // The divider at half a second cuts the one-second take into two songs.
    session->addDivider (24000);
    // The empty reply cancels the dialog; only its arguments are of interest here.
    args = runDialog ([this] { deck->chooseAlbumFolder (SaveOptions()); }, "");
    EXPECT_TRUE (args.contains ("--directory"));
    EXPECT_TRUE (args.contains ("--title=Where to put the album folder \"one\" (WAV 24-bit)"));
}

// ---------------------------------------------------------------------------------------------
// Own copies of a skin, and the colors folder opened by the desktop.
TEST_F (ChooserTest, OwnSkinCopiesAreNumberedAndLongNamesEnd)
{
    setCurrentSkin (0);
    const auto first = saveOwnSkinCopy (*deck);
    // Saving a copy also selects it. Without going back to the first skin, the second call would
    // copy the copy.
    setCurrentSkin (0);
    const auto second = saveOwnSkinCopy (*deck);
    EXPECT_EQ (first.getFileName(), skinAt (0).name + " (mine).tapecolors");
    EXPECT_EQ (second.getFileName(), skinAt (0).name + " (mine 2).tapecolors");
    EXPECT_EQ (currentSkin().name, skinAt (0).name + " (mine 2)");
    EXPECT_TRUE (session->statusText().startsWith ("Saved " + second.getFileName() + " - open it in a text editor"));

    Skin longOne = skinAt (0);
    longOne.name = juce::String::repeatedString ("x", 200);
    longOne.builtIn = false;
    // Copies are written to the last of the skin folders.
    const auto colours = skinFolders().back();
    ASSERT_TRUE (writeSkinFile (longOne, colours.getChildFile ("long.tapecolors")));
    reloadSkins (skinFolders());
    ASSERT_TRUE (selectSkinByName (longOne.name));
    EXPECT_TRUE (saveOwnSkinCopy (*deck).existsAsFile());
    // The first copy is now the current skin, so the long one is selected again before it is
    // copied a second time.
    ASSERT_TRUE (selectSkinByName (longOne.name));
    const auto copy2 = saveOwnSkinCopy (*deck);
    // The name is cut to 100 characters before the number is added, so the number survives however
    // long the original name is.
    EXPECT_EQ (copy2.getFileName(), juce::String::repeatedString ("x", 100) + " (mine 2).tapecolors");

    // The numbers end at 999.
    for (int m = 3; m <= 999; ++m)
        colours.getChildFile (skinAt (1).name + " (mine " + juce::String (m) + ").tapecolors").replaceWithText ("{}");
    // The first copy carries no number and the second is "2", so with these two and the loop above
    // every name up to 999 is taken.
    colours.getChildFile (skinAt (1).name + " (mine).tapecolors").replaceWithText ("{}");
    colours.getChildFile (skinAt (1).name + " (mine 2).tapecolors").replaceWithText ("{}");
    setCurrentSkin (1);
    // With no name left the function gives back an empty file, and the session shows a warning
    // that names the folder.
    EXPECT_EQ (saveOwnSkinCopy (*deck), juce::File());
    EXPECT_TRUE (session->statusIsWarning());
    EXPECT_EQ (session->statusText(), "The color file could not be written in " + colours.getFullPathName());
    reloadSkins (skinFolders());
}

TEST_F (ChooserTest, TheColorsFolderReachesTheDesktopAsOneArgument)
{
    // The folder name holds spaces, both kinds of quotes and a command substitution. Passed
    // through a shell unquoted, it would be split or the command would run.
    const auto odd = folder.getChildFile ("data \"quoted\" $(touch x) 'single'");
    ::setenv ("XDG_DATA_HOME", odd.getFullPathName().toRawUTF8(), 1);
    const auto bin = folder.getChildFile ("bin");
    bin.createDirectory();
    const auto record = folder.getChildFile ("xdg-open-args");
    const auto script = bin.getChildFile ("xdg-open");
    // The script records the number of its arguments and the first one. It writes to a ".part"
    // file and renames it at the end, so the record is complete as soon as the test sees it.
    script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + record.getFullPathName() + ".part'\nmv '" +
                                record.getFullPathName() + ".part' '" + record.getFullPathName() + "'\n",
                            false, false, "\n");
    script.setExecutePermission (true);
    const juce::String oldPath (std::getenv ("PATH"));
    ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    skinMenu (*deck).act (1001);
    // The desktop's program runs as a process of its own, so the test has to wait for its record.
    const bool recorded = eventually ([&] { return record.existsAsFile(); });
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    // Asserted only after PATH has been put back, because a failing ASSERT leaves the test at once
    // and later tests would inherit the changed PATH.
    ASSERT_TRUE (recorded);
    juce::StringArray lines;
    lines.addLines (record.loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], "1");
    EXPECT_EQ (lines[1], skinFolders().back().getFullPathName());
    EXPECT_TRUE (skinFolders().back().isDirectory());
    // A shell that expanded the folder name would have run "touch x" and left this file behind.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("x").exists());
    EXPECT_FALSE (folder.getChildFile ("x").exists());
}
