// The Batch Convert panel on a Session without audio: its stored choices, its summaries, its
// status line and the states of its keys, driven by a stand-in conversion.

#include "BatchPanelTesting.h"
#include "look/ControlTesting.h"

#include <optional>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
// Cuts one region out of a rendered picture. A clipped JUCE image still refers to the pixels of
// its source, so createCopy gives the region pixels of its own. The part of an area that lies
// outside the picture is cut off.
juce::Image areaOf (const juce::Image& image, juce::Rectangle<int> area)
{
    return image.getClippedImage (area).createCopy();
}
} // namespace

// Nothing is stored before the panel is built, so the controls show their defaults. The ids of the
// QUALITY box are the rates themselves in kbps, which is why 320 is both the id and the number in
// the text.
TEST_F (PanelTest, FirstUseShowsMp3At320IntoTheConvertedFolder)
{
    auto panel = makePanel();
    EXPECT_EQ (panel->formatBox.getText(), "MP3");
    EXPECT_EQ (panel->qualityBox.getSelectedId(), 320);
    EXPECT_EQ (panel->qualityBox.getText(), "320 kbps");
    EXPECT_TRUE (panel->qualityBox.isVisible());
    EXPECT_EQ (panel->destination,
               juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Spoolbox Converted"));
    EXPECT_FALSE (panel->subfoldersSwitch.getToggleState());
    EXPECT_FALSE (panel->downmixSwitch.getToggleState());
    EXPECT_TRUE (panel->items.empty());
    EXPECT_EQ (panel->statusText(), "Add files or a folder, or drop files here.");
    EXPECT_FALSE (panel->convertKey.isEnabled());
    EXPECT_FALSE (panel->openFolderKey.isVisible());
    EXPECT_FALSE (panel->opusKey.isVisible());
    // The format is written while the panel is built; the rate only when the user picks one.
    EXPECT_EQ (stored().getIntValue ("batchFormat", -1), 3);
    EXPECT_FALSE (stored().containsKey ("batchKbps"));
}

// The settings are written before each makePanel because a panel takes its choices from them while
// it is being built. Every case therefore gets a new panel, while the stored values are simply
// overwritten.
TEST_F (PanelTest, StoredChoicesSelectFormatAndNearestRate)
{
    struct Case
    {
        // The stored format numbers are not the ids of the FORMAT box: MP3 is stored as 3 but is
        // choice 6, and WAV 16-bit is stored as 0 but is choice 1.
        int storedFormat, storedKbps;
        const char* formatText;
        int qualityId; // 0: QUALITY hidden
    };
    // The nearest rate wins: 224 is 32 away from both 192 and 256 and reads as 192, 100 is 4 away
    // from 96, and 500 falls back to 192 because AAC offers nothing closer.
    const Case cases[] = {
        { 3, 320, "MP3", 320 },                  // the first: the face the others are compared with
        { 9, 320, "MP3", 320 },                  // an unknown format reads as MP3
        { 6, 320, "FLAC 16-bit (lossless)", 0 }, // no rate to choose
        { 3, 224, "MP3", 192 },                  // 192 and 256 equally near: the lower
        { 4, 100, "Ogg Vorbis", 96 },
        { 5, 500, "AAC (.m4a)", 192 },
        { 0, 320, "WAV 16-bit", 0 },
    };
    // Filled on the first pass, so the first case is compared with itself and the later ones with
    // it. Moving another case to the front would change what all of them are measured against.
    std::optional<juce::Image> mp3Face;
    for (const auto& c : cases)
    {
        stored().setValue ("batchFormat", c.storedFormat);
        stored().setValue ("batchKbps", c.storedKbps);
        auto panel = makePanel();
        SCOPED_TRACE (juce::String (c.storedFormat) + " " + juce::String (c.storedKbps));
        EXPECT_EQ (panel->formatBox.getText(), c.formatText);
        EXPECT_EQ (panel->qualityBox.isVisible(), c.qualityId != 0);
        if (c.qualityId != 0)
        {
            EXPECT_EQ (panel->qualityBox.getSelectedId(), c.qualityId);
        }
        EXPECT_EQ (stored().getIntValue ("batchKbps"), c.storedKbps); // reading never writes it

        // SAVE INTO and the destination box keep their place; QUALITY's caption goes with the box.
        const auto face = render (*panel);
        // A hidden component keeps its bounds, so both areas can be worked out from the box even
        // for FLAC and WAV. Each starts 16 pixels above the box, where the captions are; the wider
        // one is 42 high and so reaches 26 pixels below the top edge of the box.
        const auto quality = panel->qualityBox.getBounds();
        const juce::Rectangle<int> saveInto (quality.getRight() + 16, quality.getY() - 16, 300, 42);
        const juce::Rectangle<int> qualityCaption (quality.getX(), quality.getY() - 16, 60, 14);
        if (! mp3Face)
            mp3Face = face;
        EXPECT_TRUE (sameImage (areaOf (face, saveInto), areaOf (*mp3Face, saveInto)));
        // Compares two truth values: with a rate to choose the caption area must equal the MP3
        // one, and without a rate it must differ. A caption left standing beside a hidden box
        // fails here.
        EXPECT_EQ (sameImage (areaOf (face, qualityCaption), areaOf (*mp3Face, qualityCaption)), c.qualityId != 0);
    }
}

TEST_F (PanelTest, FormatRoundTripKeepsTheStoredRate)
{
    stored().setValue ("batchKbps", 256);
    auto panel = makePanel();
    // The synchronous notification runs the box's change handler before the call returns, so the
    // stored value can be read on the next lines without a message loop.
    panel->formatBox.setSelectedId (1, juce::sendNotificationSync); // WAV 16-bit
    EXPECT_FALSE (panel->qualityBox.isVisible());
    EXPECT_EQ (stored().getIntValue ("batchFormat"), 0);
    panel->formatBox.setSelectedId (6, juce::sendNotificationSync); // MP3
    EXPECT_EQ (stored().getIntValue ("batchFormat"), 3);
    EXPECT_EQ (panel->qualityBox.getSelectedId(), 256);
    EXPECT_EQ (stored().getIntValue ("batchKbps"), 256);

    // Only a pick in the QUALITY box changes the stored rate; the trip through WAV above left it
    // at 256.
    panel->qualityBox.setSelectedId (128, juce::sendNotificationSync);
    EXPECT_EQ (stored().getIntValue ("batchKbps"), 128);
}

TEST_F (PanelTest, FolderSummaryCountsWhatTheScanFound)
{
    const auto folder = temp.file ("music");
    folder.createDirectory();
    writeTone (folder.getChildFile ("a.wav"));
    writeTone (folder.getChildFile ("b.wav"));
    writeTone (folder.getChildFile ("c.wav"));
    folder.getChildFile ("notes.txt").replaceWithText ("not sound");

    auto panel = makePanel();
    // c.wav goes in alone first, so that the scan of the whole folder meets it a second time. The
    // folder then gives a.wav and b.wav as new, c.wav as already listed and notes.txt as passed
    // over.
    panel->addFiles ({ folder.getChildFile ("c.wav") });
    tickUntilIdle (*panel);
    EXPECT_EQ (panel->statusText(), "Added 1 file.");

    panel->addFiles ({ folder });
    tickUntilIdle (*panel);
    EXPECT_EQ (panel->statusText(),
               "Added 2 files, 1 already on the list, 1 file that is not a sound file was passed over.");
    ASSERT_EQ (panel->items.size(), 3u);
    EXPECT_EQ (panel->getNumRows(), 3);

    // A file that no reader takes is listed and says so.
    folder.getChildFile ("broken.wav").replaceWithText ("RIFF but not really");
    panel->addFiles ({ folder.getChildFile ("broken.wav") });
    tickUntilIdle (*panel);
    // The unreadable file is counted twice in this line: once as added, since it does get a row,
    // and once as not convertible.
    EXPECT_EQ (panel->statusText(), "Added 1 file, 1 can't be converted (it says why).");
    // New files are appended, so the last item is the one just added.
    EXPECT_EQ (panel->items.back().status, batch::ItemStatus::unreadable);
}

TEST_F (PanelTest, AFailedFileIsCountedAndTheNextRunConvertsOnlyIt)
{
    standIn.failing = { "b" };
    for (const char* name : { "a", "b", "c" })
        writeTone (temp.file (juce::String (name) + ".wav"));
    auto panel = makePanel();
    panel->destination = temp.file ("out");
    panel->addFiles ({ temp.file ("a.wav"), temp.file ("b.wav"), temp.file ("c.wav") });
    tickUntilIdle (*panel);

    // Holds the run inside its first file, so that the keys can be checked in the middle of a
    // conversion. Without the hold all three files could be finished before the first check.
    standIn.holdAt = "a";
    panel->startConverting();
    ASSERT_TRUE (eventually ([this] { return standIn.holding.load(); }));
    panel->timerCallback();
    EXPECT_TRUE (panel->cancelKey.isVisible()); // in CONVERT ALL's place
    EXPECT_EQ (panel->cancelKey.getBounds(), panel->convertKey.getBounds());
    EXPECT_FALSE (panel->convertKey.isVisible());
    EXPECT_FALSE (panel->removeKey.isEnabled());
    // Has to come before tickUntilIdle: a run still held at its first file would not become idle.
    standIn.release = true;
    tickUntilIdle (*panel);
    EXPECT_EQ (panel->statusText(), "Converted 2 files, 1 failed. Hover over a file for why.");
    EXPECT_TRUE (panel->convertKey.isVisible());
    EXPECT_TRUE (panel->convertKey.isEnabled());
    EXPECT_FALSE (panel->cancelKey.isVisible());
    EXPECT_TRUE (panel->openFolderKey.isVisible());
    // The failure of b.wav does not end the run; c.wav is still tried after it, in list order.
    EXPECT_EQ (standIn.calls(), juce::StringArray ({ "a.wav", "b.wav", "c.wav" }));

    standIn.failing.clear();
    panel->startConverting();
    tickUntilIdle (*panel);
    // The record of calls goes on from the first run, so the single new entry at the end shows
    // that the finished files were skipped.
    EXPECT_EQ (standIn.calls(), juce::StringArray ({ "a.wav", "b.wav", "c.wav", "b.wav" }));
    // The summary covers the whole list and not just the last run: one file was converted now and
    // two before, which makes three.
    EXPECT_EQ (panel->statusText(), "Converted 3 files.");
    EXPECT_FALSE (panel->convertKey.isEnabled()); // nothing left to do
}

TEST_F (PanelTest, StatusCountsTheConvertibleFilesOnly)
{
    // Stopping at the fourth of five readable files gives a percentage that depends on both the
    // finished files and the progress of the current one.
    standIn.holdAt = "d";
    juce::Array<juce::File> files;
    for (const char* name : { "a", "b", "c", "d", "e" })
    {
        writeTone (temp.file (juce::String (name) + ".wav"));
        files.add (temp.file (juce::String (name) + ".wav"));
    }
    temp.file ("f.wav").replaceWithText ("unreadable");
    files.add (temp.file ("f.wav"));

    auto panel = makePanel();
    panel->destination = temp.file ("out");
    panel->addFiles (files);
    tickUntilIdle (*panel);
    // All six files are on the list, but only five of them count in the "4 of 5" of the running
    // status below.
    EXPECT_EQ (panel->statusText(), "Added 6 files, 1 can't be converted (it says why).");
    panel->startConverting();
    ASSERT_TRUE (eventually ([this] { return standIn.holding.load(); }));
    panel->timerCallback();
    // Three done, the fourth at half, of equally long files: 3.5 of 5.
    EXPECT_EQ (panel->statusText(), "Converting 4 of 5 - 70%");
    EXPECT_EQ (panel->items[3].status, batch::ItemStatus::converting);

    // Adding, removing and clearing are refused while converting.
    EXPECT_FALSE (panel->isInterestedInFileDrag ({ temp.file ("a.wav").getFullPathName() }));
    EXPECT_FALSE (panel->addFilesKey.isEnabled());
    EXPECT_FALSE (panel->formatBox.isEnabled());
    EXPECT_FALSE (panel->clearKey.isEnabled());

    standIn.release = true;
    tickUntilIdle (*panel);
    EXPECT_EQ (panel->statusText(), "Converted 5 files, 1 could not be read. Hover over a file for why.");
}

TEST_F (PanelTest, ARecordingHoldsTheConversionUntilItEnds)
{
    standIn.holdAt = "a";
    writeTone (temp.file ("a.wav"));
    auto panel = makePanel();
    panel->destination = temp.file ("out");
    panel->addFiles ({ temp.file ("a.wav") });
    tickUntilIdle (*panel);
    panel->startConverting();
    ASSERT_TRUE (eventually ([this] { return standIn.holding.load(); }));

    // The reels turn on a tick. This one, before the recording begins, has to move the angle off
    // zero, or the later check that it stands still would prove nothing.
    panel->timerCallback();
    const float spinning = panel->spinAngle;
    EXPECT_GT (spinning, 0.0f);

    // The panel learns of the recording on its next tick, when it passes the state on to the
    // converter as sessionRecording. Changing the transport alone is not enough for the checks
    // below.
    session.setTransport (TransportState::recording);
    panel->timerCallback();
    EXPECT_TRUE (panel->converter.sessionRecording);
    EXPECT_EQ (panel->statusText(),
               "Waiting: Spoolbox is recording. Converting goes on by itself when the recording stops.");
    panel->timerCallback();
    EXPECT_EQ (panel->spinAngle, spinning); // the reels stand

    // The held row stands at the angles 0 and 0.4 whatever the spin.
    auto paintRow = [&panel]
    {
        juce::Image image (juce::Image::ARGB, 900, 104, true);
        juce::Graphics g (image);
        panel->paintListBoxItem (0, g, 900, 104, false);
        return image;
    };
    // Painted at whatever angle the spin had reached, then compared with pictures at 0 and 3.
    // Equal pictures mean that a held row does not use spinAngle.
    const auto held = paintRow();
    panel->spinAngle = 0.0f;
    EXPECT_TRUE (sameImage (paintRow(), held));
    panel->spinAngle = 3.0f;
    EXPECT_TRUE (sameImage (paintRow(), held));

    // A paused recording holds too; a stop lets it go on by itself.
    standIn.release = true;
    session.setTransport (TransportState::recordingPaused);
    panel->timerCallback();
    juce::Thread::sleep (150);
    EXPECT_TRUE (panel->converter.converting);
    session.setTransport (TransportState::stopped);
    panel->timerCallback();
    EXPECT_FALSE (panel->converter.sessionRecording);
    tickUntilIdle (*panel);
    EXPECT_EQ (panel->statusText(), "Converted 1 file.");
}

TEST_F (PanelTest, KeyStatesFollowTheListAndTheRun)
{
    for (const char* name : { "a", "b", "c" })
        writeTone (temp.file (juce::String (name) + ".wav"));
    auto panel = makePanel();
    panel->destination = temp.file ("out");
    EXPECT_FALSE (panel->clearKey.isEnabled());

    panel->addFiles ({ temp.file ("a.wav"), temp.file ("b.wav"), temp.file ("c.wav") });
    // The scan runs beside the test and may be over already, so the busy states are checked only
    // if it is still going.
    if (panel->converter.scanning)
    {
        EXPECT_FALSE (panel->convertKey.isEnabled()); // busy
        EXPECT_FALSE (panel->clearKey.isEnabled());
    }
    EXPECT_TRUE (panel->addFilesKey.isEnabled()); // adding more while scanning is fine
    tickUntilIdle (*panel);
    EXPECT_EQ (panel->statusText(), "Added 3 files.");
    EXPECT_TRUE (panel->convertKey.isEnabled());
    EXPECT_TRUE (panel->clearKey.isEnabled());
    EXPECT_FALSE (panel->removeKey.isEnabled());

    // A selection enables REMOVE at once; the Delete and Backspace keys take the chosen rows off
    // at once, with the focus on the panel or on the list.
    panel->list.selectRow (1);
    // No tick lies between the selection and this check, so the key has to follow the selection
    // itself.
    EXPECT_TRUE (panel->removeKey.isEnabled());
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    ASSERT_EQ (panel->items.size(), 2u);
    // Row 1 was b.wav. With it gone c.wav moves up into its place, so selecting row 1 again below
    // picks c.wav.
    EXPECT_EQ (panel->items[1].source.getFileName(), "c.wav");
    EXPECT_FALSE (panel->removeKey.isEnabled());
    panel->list.selectRow (1);
    EXPECT_TRUE (panel->list.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    ASSERT_EQ (panel->items.size(), 1u);
    EXPECT_EQ (panel->items[0].source.getFileName(), "a.wav");
    // A key the panel has no use for must return false, so that JUCE can offer it to other
    // components.
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress ('x')));
    EXPECT_EQ (panel->statusText(), "Added 3 files."); // a removal keeps the last summary
    // The last message takes precedence in the status line. Once it is empty, the line falls back
    // to the number of files and the next step.
    panel->message.clear();
    EXPECT_EQ (panel->statusText(), "1 file. Choose a format and press CONVERT ALL.");

    panel->startConverting();
    tickUntilIdle (*panel);
    EXPECT_TRUE (panel->openFolderKey.isVisible());
    EXPECT_FALSE (panel->convertKey.isEnabled()); // all done
    // Gone after an addition, and after CLEAR.
    panel->addFiles ({ temp.file ("b.wav") });
    EXPECT_FALSE (panel->openFolderKey.isVisible());
    // a.wav is done by now, so b.wav, removed earlier and now added again, is what gives the next
    // run something to convert.
    tickUntilIdle (*panel);
    panel->startConverting();
    tickUntilIdle (*panel);
    EXPECT_TRUE (panel->openFolderKey.isVisible());
    panel->clearKey.onClick();
    EXPECT_FALSE (panel->openFolderKey.isVisible());
    EXPECT_TRUE (panel->items.empty()); // at once, not on the next tick
    EXPECT_EQ (panel->statusText(), "Add files or a folder, or drop files here.");
}

TEST_F (PanelTest, DropsAndChoosersAddFilesAndRememberTheFolder)
{
    const auto folder = temp.file ("in");
    folder.getChildFile ("sub").createDirectory();
    writeTone (folder.getChildFile ("a.wav"));
    writeTone (folder.getChildFile ("sub/b.wav"));

    auto panel = makePanel();
    juce::Array<juce::File> answer;
    int flags = 0;
    // Takes the place of the real file dialog and answers before it returns, so the results can be
    // checked right after chooseFiles. It holds answer by reference: each new value becomes the
    // next choice, and an empty array stands for a cancelled dialog.
    panel->launchChooser = [&] (juce::FileChooser&, int f, std::function<void (const juce::Array<juce::File>&)> done)
    {
        flags = f;
        done (answer);
    };

    // Nothing chosen: nothing stored, nothing added.
    panel->chooseFiles (false);
    EXPECT_NE (flags & juce::FileBrowserComponent::canSelectMultipleItems, 0);
    EXPECT_FALSE (stored().containsKey ("batchSourceFolder"));
    EXPECT_FALSE (panel->converter.scanning);

    // The state is set silently and the handler then called by hand, so it runs exactly once.
    panel->subfoldersSwitch.setToggleState (true, juce::dontSendNotification);
    panel->subfoldersSwitch.onClick();
    EXPECT_TRUE (stored().getBoolValue ("batchSubfolders"));
    answer = { folder };
    panel->chooseFiles (true);
    EXPECT_NE (flags & juce::FileBrowserComponent::canSelectDirectories, 0);
    EXPECT_EQ (stored().getValue ("batchSourceFolder"), folder.getFullPathName());
    tickUntilIdle (*panel);
    // One file lies in the folder and one in sub, so a count of 2 is reached only if the scan
    // obeyed the subfolders switch.
    EXPECT_EQ (panel->items.size(), 2u);

    answer = { temp.file ("elsewhere") };
    panel->chooseDestination();
    EXPECT_EQ (panel->destination, temp.file ("elsewhere"));
    EXPECT_EQ (stored().getValue ("batchFolder"), temp.file ("elsewhere").getFullPathName());

    // A drop of a file already listed is counted as such; the hover comes and goes.
    panel->fileDragEnter ({}, 0, 0);
    EXPECT_TRUE (panel->dragHover);
    panel->filesDropped ({ folder.getChildFile ("a.wav").getFullPathName() }, 10, 10);
    EXPECT_FALSE (panel->dragHover);
    tickUntilIdle (*panel);
    EXPECT_EQ (panel->statusText(), "Added 0 files, 1 already on the list.");
}

TEST_F (PanelTest, TooltipsGiveThePathsAndTheMessage)
{
    auto panel = makePanel();
    // The items are put on the list directly, without a scan, so these paths need not exist on the
    // disk.
    batch::Item waiting;
    waiting.source = juce::File ("/music/in/a.wav");
    batch::Item done = waiting;
    done.status = batch::ItemStatus::done;
    done.output = juce::File ("/music/out/a.mp3");
    done.message = "Resampled 96 kHz to 48 kHz (MP3 takes 32, 44.1 or 48 kHz)";
    panel->items = { waiting, done };
    EXPECT_EQ (panel->getTooltipForRow (0), "/music/in/a.wav");
    // A tooltip is built from up to three lines: the source, the output after an arrow and the
    // message. The waiting item has neither output nor message, so its tooltip is the source path
    // alone.
    EXPECT_EQ (panel->getTooltipForRow (1),
               "/music/in/a.wav\n-> /music/out/a.mp3\nResampled 96 kHz to 48 kHz (MP3 takes 32, 44.1 or 48 kHz)");
    // With two items, 2 is the first row past the end and -1 lies before the start. Both give an
    // empty text.
    EXPECT_EQ (panel->getTooltipForRow (2), "");
    EXPECT_EQ (panel->getTooltipForRow (-1), "");
}

TEST_F (PanelTest, OpenOutputFolderSaysWhenXdgOpenCannotStart)
{
    const auto empty = temp.file ("no-programs");
    empty.createDirectory();
    // With PATH pointing at an empty folder no xdg-open can be found, so the failure comes about
    // the same way on a machine that has it installed.
    const ScopedEnvironment path ("PATH", empty.getFullPathName());
    auto panel = makePanel();

    panel->destination = temp.file ("gone");
    panel->openOutputFolder(); // a folder that is not there: nothing happens
    EXPECT_EQ (panel->statusText(), "Add files or a folder, or drop files here.");

    // This folder does exist, so the call gets as far as starting the program.
    panel->destination = temp.path();
    panel->openOutputFolder();
    EXPECT_EQ (panel->statusText(), "Spoolbox couldn't open the folder: xdg-open could not be started.");
}

TEST_F (PanelTest, ConvertingAskedForDuringTheScanStartsWhenItEnds)
{
    const auto folder = temp.file ("many");
    folder.createDirectory();
    // Forty files make it likely, though not certain, that the scan is still running when the
    // conversion is asked for. The names are padded to two digits, t00 to t39.
    for (int i = 0; i < 40; ++i)
        writeTone (folder.getChildFile ("t" + juce::String (i).paddedLeft ('0', 2) + ".wav"), 0.05);
    auto panel = makePanel();
    panel->destination = temp.file ("out");
    panel->addFiles ({ folder });
    panel->startConvertingWhenScanned();
    // Read at once, before any tick can change it. It tells which of two valid courses this run of
    // the test took, and the expected status at the end depends on it.
    const bool waited = panel->startWhenScanned;
    if (waited) // the scan was still running: nothing starts before it ends
    {
        EXPECT_FALSE (panel->converter.converting);
        // Only waits for the scan and gives the panel no tick, so the start can be pinned to the
        // single tick that follows.
        ASSERT_TRUE (eventually ([&panel] { return ! panel->converter.scanning.load(); }));
        panel->timerCallback(); // the scan summary, then the start
        EXPECT_FALSE (panel->startWhenScanned);
    }
    tickUntilIdle (*panel);
    EXPECT_EQ (standIn.calls().size(), 40);
    // A scan and a run that both end before one tick leave the scan's summary.
    EXPECT_EQ (panel->statusText(), waited ? "Converted 40 files." : "Added 40 files.");
}

TEST_F (PanelTest, KeysAnswerClicksThroughTheWindow)
{
    // Real clicks need a window on a display; without one the test is skipped and not failed.
    if (! MouseWindow::available())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";
    writeTone (temp.file ("a.wav"));
    auto panel = makePanel();
    panel->destination = temp.file ("out");
    int launched = 0;
    panel->launchChooser = [&] (juce::FileChooser&, int, std::function<void (const juce::Array<juce::File>&)> done)
    {
        ++launched;
        done ({ temp.file ("a.wav") });
    };
    MouseWindow window (*panel, 960, 740);
    // getBounds is relative to the parent, so these points are right in the window only for keys
    // that are direct children of the panel.
    const auto centreOf = [] (const juce::Component& c) { return c.getBounds().getCentre().toFloat(); };

    window.click (centreOf (panel->addFilesKey));
    EXPECT_EQ (launched, 1);
    tickUntilIdle (*panel);
    ASSERT_EQ (panel->items.size(), 1u);

    window.click (centreOf (panel->convertKey));
    tickUntilIdle (*panel);
    EXPECT_EQ (panel->statusText(), "Converted 1 file.");
    // No format was chosen, so the default MP3 decides the ending. The test does not create the
    // out folder itself.
    EXPECT_TRUE (temp.file ("out/a.mp3").existsAsFile());

    window.click (centreOf (panel->clearKey));
    EXPECT_TRUE (panel->items.empty());
}

TEST (BatchChoices, ChooserPatternsInBothCasesAndFormatIds)
{
    juce::StringArray patterns;
    patterns.addTokens (ui::chooserPatterns(), ";", "");
    for (const char* p : { "*.wav", "*.WAV", "*.flac", "*.FLAC", "*.mp3", "*.MP3", "*.m4a", "*.M4A" })
        EXPECT_TRUE (patterns.contains (p)) << p;
    // Each source pattern has to appear in lower and in upper case. The exact count also catches a
    // stray extra pattern, which the contains checks above would miss.
    EXPECT_EQ (patterns.size(), 2 * juce::StringArray::fromTokens (batch::sourcePatterns(), ";", "").size());

    // FORMAT ids 1..8 and the formats they stand for, both ways; out-of-range ids read safely.
    const int formats[] = { wav16, wav24, wav32Float, flac16, flac24, mp3, ogg, aac };
    // The ids start at 1 because a JUCE combo box uses 0 for "nothing selected", hence the id - 1
    // into the array.
    for (int id = 1; id <= 8; ++id)
    {
        EXPECT_EQ (ui::saveFormatOfChoice (id), formats[id - 1]);
        EXPECT_EQ (ui::choiceOfSaveFormat (formats[id - 1]), id);
    }
    // Ids below and above the range give the first and the last format, while an unknown format
    // gives choice 6, MP3.
    EXPECT_EQ (ui::saveFormatOfChoice (0), wav16);
    EXPECT_EQ (ui::saveFormatOfChoice (12), aac);
    EXPECT_EQ (ui::choiceOfSaveFormat (-1), 6);
    EXPECT_TRUE (ui::opusCodecPage().startsWith ("https://"));
}
