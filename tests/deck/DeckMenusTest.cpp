// The COLORS, SAVE, LOAD, EJECT and ALBUM menus on both decks, read item by item, and what their
// items do.

#include "deck/DeckMenus.h"

#include "DeckTesting.h"
#include "MenuTesting.h"
#include "look/Skin.h"

using namespace spoolbox;
using namespace spoolbox::ui;
using namespace spoolbox::testing;

namespace
{
// The tests read a menu without opening it: functions such as saveMenu() return the menu together
// with an act function, menuRows() flattens the menu into rows, and act (id) does what choosing
// that item would do. File choosers do not appear; the base class collects what was asked for in
// requests. Only the tests that count openMenus() put a real menu on the screen.
class DeckMenusTest : public RecordedChoosersTest
{
protected:
    // The skin list and the current skin are not part of the deck and outlast it, so they are put
    // back here for the next test. The list is read again first, because the index refers to it.
    void TearDown() override
    {
        reloadSkins (skinFolders());
        setCurrentSkin (0);
        RecordedChoosersTest::TearDown();
    }

    // Changes only the session's mode and leaves the tape alone. The menu functions get the kind
    // of deck as an argument of their own, so a test has to keep the two in step.
    void advanced() { SessionTestAccess::mode (*session) = Session::advancedDeck; }

    juce::File takesFolder() { return session->takesFolder(); }
};

// Gives the ids in menu order, so one comparison shows both which items are ticked and that there
// are no others.
std::vector<int> tickedIds (const std::vector<MenuRow>& rows)
{
    std::vector<int> ids;
    for (const auto& r : rows)
        if (r.ticked)
            ids.push_back (r.id);
    return ids;
}
} // namespace

TEST (SaveFormats, ThirteenRowsWithTheirTexts)
{
    const auto& rows = saveFormatChoices();
    // An ASSERT, because the loop below uses the same index in the table of thirteen texts.
    ASSERT_EQ (rows.size(), 13u);
    const char* texts[] = { "WAV  -  24-bit",   "WAV  -  16-bit",   "WAV  -  32-bit float", "MP3  -  320 kbps",
                            "MP3  -  256 kbps", "MP3  -  192 kbps", "MP3  -  128 kbps",     "OGG  -  320 kbps",
                            "OGG  -  192 kbps", "OGG  -  128 kbps", "AAC  -  192 kbps",     "AAC  -  160 kbps",
                            "AAC  -  128 kbps" };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ (formatItemText (rows[i]), texts[i]);
        EXPECT_TRUE (rows[i].tags.title.isEmpty());
    }
    // The three WAV rows have no bit rate, which is written as 0.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (rows[(size_t) i].kbps, 0);
}

TEST_F (DeckMenusTest, SaveOnTheSimpleDeckTicksTheRememberedRow)
{
    holdSeconds (2.0);
    auto rows = menuRows (saveMenu (*deck, false).menu);
    EXPECT_TRUE (rows.front().header);
    EXPECT_EQ (rows.front().text, "Save the take, with your edits, as");
    // On this menu an item's id is its row in the format list plus one, which leaves 0 free for a
    // menu closed without a choice.
    EXPECT_EQ (itemIds (rows), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 }));
    EXPECT_EQ (separatorCount (rows), 5);
    EXPECT_EQ (tickedIds (rows), std::vector<int> { 1 });

    // The tick is worked out from the settings when the menu is built, so the menu has to be built
    // again. MP3 at 192 is the sixth row, hence id 6.
    session->settings().setValue ("saveFormat", mp3);
    session->settings().setValue ("mp3Kbps", 192);
    rows = menuRows (saveMenu (*deck, false).menu);
    EXPECT_EQ (tickedIds (rows), std::vector<int> { 6 });
    EXPECT_EQ (find (rows, 6).text, "MP3  -  192 kbps");
}

TEST_F (DeckMenusTest, SaveOnTheAdvancedDeckHasTheMixStemsAndTape)
{
    holdSeconds (2.0);
    advanced();
    const auto rows = menuRows (saveMenu (*deck, true).menu);
    EXPECT_EQ (rows.front().text, "Save");
    // Both submenus list the same thirteen formats. The stems add 100 to the id, so 101 is the
    // same format as 1, and 300 is the whole tape.
    std::vector<int> expected;
    for (int i = 1; i <= 13; ++i)
        expected.push_back (i);
    for (int i = 101; i <= 113; ++i)
        expected.push_back (i);
    expected.push_back (300);
    EXPECT_EQ (itemIds (rows), expected);
    EXPECT_EQ (find (rows, 101).parent, "The mix and each track on its own (stems), as");
    EXPECT_EQ (find (rows, 13).parent, "The mix, as");
    EXPECT_EQ (find (rows, 300).text, "The whole tape, to open again later (.spoolbox)...");
    // One remembered format ticks its row in both lists.
    EXPECT_EQ (tickedIds (rows), (std::vector<int> { 1, 101 }));
}

TEST_F (DeckMenusTest, SaveItemsOpenTheirChoosers)
{
    holdSeconds (2.0);
    // Id 6 is MP3 at 192, so the proposed name must end in .mp3.
    saveMenu (*deck, false).act (6);
    advanced();
    auto act = saveMenu (*deck, true).act;
    // 113 - 100 = 13, the last row, AAC at 128, which is saved with the ending .m4a.
    act (113);
    act (300);
    // 0 is what JUCE reports for a menu closed without a choice, and 14 is one past the last
    // format. Neither may open a chooser, so three requests remain from the four calls that came
    // before and these two would add none.
    act (0);
    act (14);
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[0].title, "Save the take");
    EXPECT_EQ (requests[0].start.getFileName(), "Take 1.mp3");
    EXPECT_EQ (requests[0].patterns, "*.mp3;*.MP3");
    EXPECT_EQ (requests[0].kind, ChooserRequest::Kind::saveFile);
    EXPECT_EQ (requests[1].title, "Save the mix and each track");
    EXPECT_EQ (requests[1].start.getFileName(), "New tape.m4a");
    EXPECT_EQ (requests[2].title, "Save the whole tape");
    EXPECT_EQ (requests[2].start.getFileName(), "New tape.spoolbox");
    EXPECT_EQ (requests[2].patterns, "*.spoolbox;*.SPOOLBOX");
}

TEST_F (DeckMenusTest, SaveDoesNotOpenWithoutAudioOrWhileRecording)
{
    deck->showSaveMenu();
    EXPECT_EQ (openMenus(), 0);
    holdSeconds (2.0);
    // There is audio by now, so only the transport state can be what holds the menu back.
    SessionTestAccess::state (*session) = TransportState::recordingPaused;
    deck->showSaveMenu();
    EXPECT_EQ (openMenus(), 0);
    SessionTestAccess::state (*session) = TransportState::stopped;
    deck->showSaveMenu();
    // The menu opens through the message loop, so messages must run before it can be counted.
    pumpMessages();
    EXPECT_EQ (openMenus(), 1);
    // A menu left open would be counted by whichever test comes next.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages();
}

TEST_F (DeckMenusTest, LoadShowsEarlierTakesWithTheirLengths)
{
    auto rows = menuRows (loadMenu (*deck, false).menu);
    EXPECT_EQ (find (rows, 1).text, "Open a sound file...\tCtrl+O");
    // With no takes in the folder, a disabled line holds the place of the list.
    EXPECT_EQ (find (rows, 99).text, "(none yet)");
    EXPECT_FALSE (find (rows, 99).enabled);
    EXPECT_EQ (find (rows, 99).parent, "Earlier takes");
    EXPECT_EQ (itemIds (rows), (std::vector<int> { 1, 99, 2, 5, 98 }));
    EXPECT_FALSE (find (rows, 98).enabled);

    takesFolder().createDirectory();
    // 192 seconds is 3 minutes 12, which checks that the length is split into minutes and seconds.
    const auto older = writeWav (takesFolder().getChildFile ("Take 2026-01-01 10-00-00.wav"), 192.0);
    const auto newer = writeWav (takesFolder().getChildFile ("Take 2026-01-02 10-00-00.wav"), 3.0);
    // The two files are written within moments of each other, so the older one is dated back to
    // make the order certain. The newer take comes first and gets id 100, the next one 101.
    older.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2));
    rows = menuRows (loadMenu (*deck, false).menu);
    EXPECT_EQ (find (rows, 100).text, "Take 2026-01-02 10-00-00    00:03");
    EXPECT_EQ (find (rows, 101).text, "Take 2026-01-01 10-00-00    03:12");
    EXPECT_TRUE (find (rows, 100).enabled);

    loadMenu (*deck, false).act (100);
    // Loading goes on in the background, so the take can be read only after the session is idle
    // again.
    EXPECT_EQ (session->state(), TransportState::loading);
    runUntilIdle (*session);
    EXPECT_EQ (session->selectedTake()->frames(), 3 * 48000);
}

TEST_F (DeckMenusTest, LoadOnTheAdvancedDeckNamesTheTrack)
{
    advanced();
    auto rows = menuRows (loadMenu (*deck, true).menu);
    EXPECT_EQ (itemIds (rows), (std::vector<int> { 3, 1, 4, 99, 2, 5, 98 }));
    EXPECT_EQ (find (rows, 1).text, "Load a sound file onto Track 1 (at the playhead)...");
    EXPECT_EQ (find (rows, 99).parent, "Earlier takes, onto Track 1");
    EXPECT_TRUE (find (rows, 4).enabled);

    // Works on a copy and hands that to the session. Sixteen tracks is the limit: item 4 needs
    // room for one more and is switched off there.
    TapeState full = *session->tape();
    while (full.tracks.size() < 16)
        full.addTrack();
    session->commit (full, false);
    rows = menuRows (loadMenu (*deck, true).menu);
    EXPECT_FALSE (find (rows, 4).enabled);

    auto act = loadMenu (*deck, true).act;
    act (3);
    act (4);
    int batch = 0;
    // Set after the menu's act function was made. It still has to be found, so the deck's callback
    // is looked up when the item is chosen.
    deck->onBatchConvert = [&batch] { ++batch; };
    act (5);
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].title, "Open a tape");
    EXPECT_EQ (requests[1].title, "Load a sound file");
    EXPECT_TRUE (requests[1].patterns.startsWith ("*.wav;*.WAV;*.mp3;*.MP3;"));
    EXPECT_EQ (batch, 1);
}

TEST_F (DeckMenusTest, EjectScrapsAtOnceOnTheSimpleDeckAndAsksOnTheAdvanced)
{
    holdSeconds (2.0);
    // The simple deck has nothing to ask, so its menu is empty, and showing it scraps the take
    // directly.
    EXPECT_TRUE (menuRows (ejectMenu (*deck, false).menu).empty());
    deck->showEjectMenu();
    EXPECT_EQ (openMenus(), 0);
    EXPECT_FALSE (session->hasAudio());

    // Brings the scrapped take back, both to prove that it can be undone and to have audio for the
    // advanced deck.
    session->undo();
    ASSERT_TRUE (session->hasAudio());
    advanced();
    auto m = ejectMenu (*deck, true);
    const auto rows = menuRows (m.menu);
    EXPECT_EQ (rows.front().text, "EJECT");
    EXPECT_EQ (find (rows, 1).text, "Scrap Track 1's take (Take 1)");
    EXPECT_TRUE (find (rows, 1).enabled);
    EXPECT_TRUE (find (rows, 2).enabled);
    // Item 9 is a note to the user and cannot be chosen.
    EXPECT_FALSE (find (rows, 9).enabled);
    EXPECT_EQ (find (rows, 9).text, "Ctrl+Z brings it back");

    session->selectTrack (0);
    m.act (1);
    EXPECT_FALSE (session->tape()->hasAudio());
}

TEST_F (DeckMenusTest, AlbumRowsAndDividers)
{
    // With no take the key answers in the status line instead of opening a menu.
    deck->showAlbumMenu();
    EXPECT_EQ (session->statusText(), "Record or load a take first, then ALBUM finds the songs in it.");
    EXPECT_EQ (openMenus(), 0);

    holdSeconds (60.0);
    // Without dividers both decks show the same: one track, nothing to clear and nothing to save
    // as an album.
    for (const bool adv : { false, true })
    {
        auto rows = menuRows (albumMenu (*deck, adv).menu);
        EXPECT_EQ (rows.front().text, "Album: 1 track");
        EXPECT_FALSE (find (rows, 5).enabled);
        EXPECT_FALSE (submenu (rows, "Save as an album, one file per song, as").enabled);
        // Album ids count from 100, one lower than the stems of the SAVE menu: 100 is the first
        // format and 112 the thirteenth.
        EXPECT_EQ (find (rows, 100).text, "WAV  -  24-bit");
        EXPECT_EQ (find (rows, 112).text, "AAC  -  128 kbps");
        EXPECT_TRUE (tickedIds (rows).empty());
    }

    // Item 4 puts a divider at the playhead, so it is placed well inside the 60 seconds. One
    // divider makes two tracks.
    SessionTestAccess::playhead (*session) = 20 * 48000;
    albumMenu (*deck, false).act (4);
    ASSERT_EQ (session->albumDividers().size(), 1u);
    auto rows = menuRows (albumMenu (*deck, false).menu);
    EXPECT_EQ (rows.front().text, "Album: 2 tracks");
    EXPECT_TRUE (find (rows, 5).enabled);
    EXPECT_TRUE (submenu (rows, "Save as an album, one file per song, as").enabled);

    // 110 - 100 = 10, the eleventh row, AAC at 192, as the chooser's title confirms.
    albumMenu (*deck, false).act (110);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].kind, ChooserRequest::Kind::folder);
    EXPECT_EQ (requests[0].title, "Where to put the album folder \"Take 1\" (AAC 192 kbps)");

    albumMenu (*deck, false).act (5);
    EXPECT_TRUE (session->albumDividers().empty());
    EXPECT_EQ (session->statusText(), "The dividers are gone: one track.");
    // One past the last album format. The count stays at the one request from before.
    albumMenu (*deck, false).act (113);
    EXPECT_EQ (requests.size(), 1u);
}

TEST_F (DeckMenusTest, ColorsListsTheSkinsAndPicksOne)
{
    auto rows = menuRows (skinMenu (*deck).menu);
    EXPECT_EQ (rows.front().text, "Colors");
    // The row holds the name and a description. Only the part before the dash is compared.
    EXPECT_EQ (find (rows, 1).text.upToFirstOccurrenceOf ("  -  ", false, false), skinAt (0).name);
    EXPECT_EQ (tickedIds (rows), std::vector<int> { currentSkinIndex() + 1 });
    EXPECT_FALSE (find (rows, 1002).enabled);
    EXPECT_EQ (find (rows, 1002).text,
               "A color file is a small text file (.tapecolors), with an optional .png picture over the face");
    EXPECT_EQ (find (rows, 1000).text, "Save these colors as a file to change...");

    int looks = 0;
    deck->onLookChanged = [&looks] { ++looks; };
    // Ids are the skin's index plus one, so 3 picks index 2. The choice is kept by name in the
    // settings, and the callback must come exactly once.
    skinMenu (*deck).act (3);
    EXPECT_EQ (currentSkinIndex(), 2);
    EXPECT_EQ (session->settings().getValue ("skinName"), skinAt (2).name);
    EXPECT_EQ (looks, 1);

    // Writes the current skin as a file of the user's own and adds it to the list, so the menu is
    // built again to show it.
    ASSERT_TRUE (saveOwnSkinCopy (*deck).existsAsFile());
    rows = menuRows (skinMenu (*deck).menu);
    bool ownHeader = false;
    for (const auto& r : rows)
        ownHeader = ownHeader || (r.header && r.text == "Your color files");
    EXPECT_TRUE (ownHeader);
    // The copy goes to the end of the list. Its index is skinCount() - 1, so its id is
    // skinCount(), and index 2 still means the skin it was made from.
    EXPECT_EQ (find (rows, skinCount()).text, skinAt (2).name + " (mine)  -  Edited from " + skinAt (2).name);
}

TEST_F (DeckMenusTest, LateMenuActionsFindTheDeckGone)
{
    holdSeconds (60.0);
    // The functions are taken while the deck lives and called after it is gone, as happens when a
    // menu's answer comes late. They may not hold on to the deck in a way that outlasts it
    // unnoticed.
    std::vector<std::function<void (int)>> acts { saveMenu (*deck, false).act, loadMenu (*deck, false).act,
                                                  albumMenu (*deck, false).act, skinMenu (*deck).act };
    advanced();
    acts.push_back (ejectMenu (*deck, true).act);
    // The window goes first, because it still shows the deck.
    window.reset();
    deck.reset();
    // Every function gets every id, including ones its own menu does not have. Since eject is
    // among them, the audio still being there shows that it did nothing.
    for (auto& act : acts)
        for (const int id : { 1, 2, 3, 4, 5, 6, 100, 300, 1000 })
            act (id);
    EXPECT_TRUE (session->hasAudio());
    EXPECT_TRUE (requests.empty());
}

TEST_F (DeckMenusTest, KeysOpenTheMenusAndTheLoadDialog)
{
    const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier);
    // One tick sets which keys are enabled. With an empty deck SAVE and EJECT have nothing to work
    // on, while LOAD, COLORS and ALBUM stay usable.
    deck->tick (0.0);
    EXPECT_FALSE (deck->saveKey.isEnabled());
    EXPECT_FALSE (deck->ejectKey.isEnabled());
    EXPECT_TRUE (deck->loadKey.isEnabled());
    EXPECT_TRUE (deck->colorsKey.isEnabled());
    EXPECT_TRUE (deck->albumKey.isEnabled());

    EXPECT_TRUE (deck->keyPressed (juce::KeyPress ('o', ctrl, 0)));
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Load a sound file");

    holdSeconds (2.0);
    EXPECT_TRUE (deck->saveKey.isEnabled());
    EXPECT_TRUE (deck->ejectKey.isEnabled());
    EXPECT_TRUE (deck->keyPressed (juce::KeyPress ('s', ctrl, 0)));
    // Returns true only if a menu was open, so this both proves that Ctrl+S opened one and closes
    // it again.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    pumpMessages();
    EXPECT_EQ (openMenus(), 0);
}

TEST_F (DeckMenusTest, AnEarlierTakeOnTheAdvancedDeckCanBeUndone)
{
    holdSeconds (2.0);
    advanced();
    // The earlier take is loaded onto the selected track, here the one that already holds the
    // two-second take.
    session->selectTrack (0);
    takesFolder().createDirectory();
    writeWav (takesFolder().getChildFile ("Take 2026-01-01 10-00-00.wav"), 3.0);
    loadMenu (*deck, true).act (100);
    runUntilIdle (*session);
    // The loaded take replaced the clip. One undo must bring back the old one with its length and
    // its name, not just clear the track.
    ASSERT_EQ (session->tape()->tracks[0].firstClip.take->frames(), 3 * 48000);
    session->undo();
    EXPECT_EQ (session->tape()->tracks[0].firstClip.take->frames(), 2 * 48000);
    EXPECT_EQ (session->tape()->tracks[0].firstClip.takeName, "Take 1");
}
