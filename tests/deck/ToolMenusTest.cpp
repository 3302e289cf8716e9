// NORMALIZE, REC SETUP and CLEAN UP: the menus' tables, what each id does, and the keys.

#include "deck/ToolMenus.h"

#include "DeckTesting.h"
#include "app/GlobalHotkeys.h"
#include "editor/CleanUpPanel.h"

#include <cmath>

using namespace spoolbox;
using namespace spoolbox::ui;
using namespace spoolbox::testing;

namespace
{

// One row of a menu as the user sees it; a sub-menu's rows follow its title, marked with ">".
// Headers read "# text", separators "-".
struct Row
{
    // Stays 0 for headers, separators and the titles of sub-menus, so several rows of one menu can
    // share it.
    int id = 0;
    juce::String text;
    bool enabled = true, ticked = false;

    // Compares all four fields, so a table check also fails on a wrong tick or a row wrongly
    // enabled, not just on a wrong text.
    bool operator== (const Row&) const = default;
};

// GoogleTest finds this by its name and argument types and uses it to print rows when a comparison
// fails, instead of dumping their bytes.
void PrintTo (const Row& r, std::ostream* os)
{
    *os << "{" << r.id << ", \"" << r.text << "\", " << r.enabled << ", " << r.ticked << "}";
}

// Flattens the menu depth first. A title's own row is pushed before the rows of its sub-menu, and
// each level adds one ">" to the indent, so order and nesting can both be checked in one flat
// list.
std::vector<Row> rowsOf (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    std::vector<Row> rows;
    juce::PopupMenu::MenuItemIterator items (menu);
    while (items.next())
    {
        const auto& item = items.getItem();
        if (item.isSeparator)
            rows.push_back ({ 0, indent + "-", false, false });
        else if (item.isSectionHeader)
            rows.push_back ({ 0, indent + "# " + item.text, false, false });
        else
            rows.push_back ({ item.itemID, indent + item.text, item.isEnabled, item.isTicked });
        if (item.subMenu != nullptr)
            for (auto& sub : rowsOf (*item.subMenu, indent + ">"))
                rows.push_back (sub);
    }
    return rows;
}

// The title rows of REC SETUP's two sub-menus (the rows whose next row is marked).
std::vector<Row> subMenuTitles (const std::vector<Row>& rows)
{
    std::vector<Row> titles;
    // The bound i + 1 keeps the look at the next row inside the vector, also for an empty list.
    // The last row can therefore not count as a title, which is right, as nothing follows it.
    for (size_t i = 0; i + 1 < rows.size(); ++i)
        if (! rows[i].text.startsWith (">") && rows[i + 1].text.startsWith (">"))
            titles.push_back (rows[i]);
    return titles;
}

std::vector<int> tickedIds (const std::vector<Row>& rows)
{
    std::vector<int> ids;
    for (const auto& r : rows)
        if (r.ticked && r.id != 0)
            ids.push_back (r.id);
    return ids;
}

// A take of a quiet 1 kHz tone (peak 0.1), loud enough to measure.
Take::Ptr toneTake (double seconds)
{
    const auto frames = (juce::int64) (seconds * 48000.0);
    auto take = Take::create (48000.0, 1, seconds + 1.0);
    std::vector<float> block (4800);
    for (juce::int64 done = 0; done < frames;)
    {
        // The whole block is filled each time and append is told how much of it counts. For 2 s
        // that is 96,000 frames, exactly 20 blocks of 4800.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 *
                                                (double) (done + (juce::int64) i) / 48000.0);
        const float* channels[1] = { block.data() };
        done += take->append (channels, (int) std::min<juce::int64> ((juce::int64) block.size(), frames - done));
    }
    return take;
}

// The call-out box on the desktop that holds a panel of the type, if any.
template <typename Panel> juce::CallOutBox* boxHolding()
{
    // Looks just at the direct children of each call-out box. The pointer belongs to the desktop's
    // box and is good until that box is deleted, so callers should not keep it across message
    // pumping.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            for (auto* child : box->getChildren())
                if (dynamic_cast<Panel*> (child) != nullptr)
                    return box;
    return nullptr;
}

class ToolMenusTest : public DeckTest
{
protected:
    // A menu closes itself at once while no window of the program has the keyboard (another
    // program is in front): give the deck's window the focus first.
    void SetUp() override
    {
        DeckTest::SetUp();
        deck->grabKeyboardFocus();
        pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 3000);
    }

    void TearDown() override
    {
        // Menus are closed and the messages pumped while the deck and the session still exist, so
        // that the menus' answers arrive before the base class takes both down.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages();
        DeckTest::TearDown();
    }

    // Whether a menu (a modal window) opens soon.
    static bool menuShows()
    {
        // A menu shown asynchronously counts as a modal component once it is up, so the count
        // tells that one is open but not which one.
        return pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 5000);
    }

    // Reads the session anew at each call, so a test can change a setting and call again. The
    // false stands for the deck that is not the Advanced one; tests of the Advanced deck pass true
    // themselves.
    std::vector<Row> recSetupRows() { return rowsOf (recSetupMenu (recSetupFacts (*session), false)); }
};

} // namespace

TEST_F (ToolMenusTest, NormalizeMatchesItsTableOnBothDecks)
{
    const std::vector<Row> expected = {
        { 0, "# Normalize", false, false },
        { 1, "The loudest moment to -1 dBFS  (N)", true, false },
        { 0, "-", false, false },
        { 0, "# As loud as it will be played (LUFS)", false, false },
        { 2, "-14 LUFS  -  Spotify, YouTube, TikTok, Tidal", true, false },
        { 3, "-16 LUFS  -  Apple Music, podcasts", true, false },
        { 4, "-23 LUFS  -  broadcast (EBU R128)", true, false },
        { 0, "-", false, false },
        { 5, "Measure the loudness, change nothing", true, false },
    };
    EXPECT_EQ (rowsOf (normalizeMenu (false)), expected);
    EXPECT_EQ (rowsOf (normalizeMenu (true)), expected);
}

TEST_F (ToolMenusTest, EachNormalizeIdMakesItsSessionCall)
{
    const struct
    {
        int id;
        const char* statusStart;
        const char* statusHolds;
        bool gainChanges;
    } cases[] = {
        { 1, "Volume 19.0 dB: the loudest moment is now at -1 dBFS.", "", true },
        { 2, "Loudness ", "-14.0 LUFS now", true },
        { 3, "Loudness ", "-16.0 LUFS now", true },
        { 4, "Loudness ", "-23.0 LUFS now", true },
        { 5, "Loudness ", "as SAVE writes it", false },
    };
    for (const auto& c : cases)
    {
        holdTake (*session, toneTake (2.0));
        // Read after the new take is held, so the comparison below covers this one choice and not
        // what the case before it did to the gain.
        const float before = gain();
        normalizeChosen (*session, c.id);
        // The status and the gain are read once the session has finished its work, since the
        // result need not be there when normalizeChosen returns.
        runUntilIdle (*session);
        EXPECT_TRUE (session->statusText().startsWith (c.statusStart)) << c.id << ": " << session->statusText();
        EXPECT_TRUE (session->statusText().contains (c.statusHolds)) << c.id << ": " << session->statusText();
        EXPECT_EQ (gain() != before, c.gainChanges) << c.id;
    }

    // Id 0 is what a JUCE menu answers when it is closed without a choice; the others are not in
    // the table. Neither the status line nor the undo history may show a trace of them.
    const auto status = session->statusText();
    const auto steps = undoDepth();
    for (int ignored : { 0, 6, 19, -1 })
        normalizeChosen (*session, ignored);
    EXPECT_EQ (session->statusText(), status);
    EXPECT_EQ (undoDepth(), steps);
}

TEST_F (ToolMenusTest, NormalizeWithoutATakeOpensNoMenu)
{
    deck->showNormalizeMenu();
    pumpMessages();
    // dismissAllActiveMenus returns whether there was a menu to close, so false here proves that
    // none had opened.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_EQ (session->statusText(), "Record or load a take first.");
    EXPECT_FALSE (session->statusIsWarning());

    holdSeconds (3.0);
    // The tick lets the deck take notice of the new take before the key is checked and pressed.
    // triggerClick posts its click as a message, so the menu appears while menuShows pumps.
    deck->tick (0.02);
    ASSERT_TRUE (deck->normalizeKey.isEnabled());
    deck->normalizeKey.triggerClick();
    EXPECT_TRUE (menuShows()) << "the key drops the menu";
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
}

TEST_F (ToolMenusTest, RecSetupTitlesFollowThePreRollAndTheStop)
{
    const struct
    {
        double preRoll, stop;
        const char* preRollTitle;
        const char* stopTitle;
        std::vector<int> ticked; // of the sub-menus' rows
    } cases[] = {
        { 0.0, 0.0, "The tape was already rolling: off", "Stop by itself: never", { 10, 20 } },
        { 10.0,
          3.0,
          "The tape was already rolling: the 10 s before REC",
          "Stop by itself: after 3 s of silence",
          { 11, 21 } },
        { 60.0,
          300.0,
          "The tape was already rolling: the 1 min before REC",
          "Stop by itself: after 5 min of silence",
          { 13, 25 } },
        { 45.0,
          45.0,
          "The tape was already rolling: the 45 s before REC",
          "Stop by itself: after 45 s of silence",
          {} },
    };
    // The titles give whole minutes as minutes: 60 s reads "1 min" and 300 s "5 min", while 45 s
    // stays in seconds. No row offers 45 s, so the title still tells the length and is ticked, but
    // no row below it is.
    for (const auto& c : cases)
    {
        session->setAlreadyRolling (c.preRoll);
        session->setStopAfterSilence (c.stop);
        // Song naming has a ticked row of its own; switched off, it stays out of the list of
        // ticked ids compared below.
        session->setNameSongs (false);
        const auto rows = recSetupRows();
        const auto titles = subMenuTitles (rows);
        ASSERT_EQ (titles.size(), 2u);
        EXPECT_EQ (titles[0].text, c.preRollTitle);
        EXPECT_EQ (titles[0].ticked, c.preRoll > 0.0);
        EXPECT_EQ (titles[1].text, c.stopTitle);
        EXPECT_EQ (titles[1].ticked, c.stop > 0.0);
        auto ticked = tickedIds (rows);
        // The tick of the system-wide keys follows a setting that these cases do not touch, so its
        // id is taken out before the lists are compared.
        ticked.erase (std::remove (ticked.begin(), ticked.end(), (int) recSetupIds::systemWideKeys), ticked.end());
        EXPECT_EQ (ticked, c.ticked) << c.preRoll << " s, " << c.stop << " s";
    }
}

TEST_F (ToolMenusTest, RecSetupMatchesItsTableForAnOutputOnBothDecks)
{
    // Song naming and the system-wide keys are not set here, yet the table expects both ticked: it
    // relies on the values a fresh session starts with.
    session->setAlreadyRolling (30.0);
    session->setStopAfterSilence (10.0);
    session->setSplitAtSilence (true);
    session->setAutoRecord (true);
    const std::vector<Row> expected = {
        { 0, "# REC setup", false, false },
        { 0, "The tape was already rolling: the 30 s before REC", true, true },
        { 10, ">Off: REC starts when it is pressed", true, false },
        { 11, ">Keep the 10 s before REC", true, false },
        { 12, ">Keep the 30 s before REC", true, true },
        { 13, ">Keep the 1 min before REC", true, false },
        { 0, ">-", false, false },
        { 19,
          ">Spoolbox listens to the selected system audio while it waits, keeping only those seconds in memory. After "
          "half an hour without input it stops, so the PC can sleep.",
          false, false },
        { 1, "Name and split the songs from what is playing (Spotify, YouTube, a player...)", true, true },
        { 2, "Split into songs at the silences when it stops", true, true },
        { 0, "-", false, false },
        { 3, "Wait for the sound to start (AUTO REC)", true, true },
        { 0, "Stop by itself: after 10 s of silence", true, true },
        { 20, ">Never: STOP stops it", true, false },
        { 21, ">After 3 s of silence", true, false },
        { 22, ">After 10 s of silence", true, true },
        { 23, ">After 30 s of silence", true, false },
        { 24, ">After 1 min of silence", true, false },
        { 25, ">After 5 min of silence", true, false },
        { 0, "-", false, false },
        { 4, "REC, PAUSE and MARK from any program: Ctrl+Alt+Shift+R, P and M", true, true },
    };
    EXPECT_EQ (recSetupRows(), expected);

    session->setMode (Session::advancedDeck);
    // Set once more after the change of deck, so that the tick on row 3 does not depend on what
    // the change does to AUTO REC.
    session->setAutoRecord (true);
    EXPECT_EQ (rowsOf (recSetupMenu (recSetupFacts (*session), true)), expected);
}

TEST_F (ToolMenusTest, AnInputSourceDisablesSongNamingAndSaysWhy)
{
    RecordSource input;
    input.kind = RecordSource::kindInput;
    input.device = "USB interface";
    session->setSource (input);
    session->setNameSongs (true);
    // The two pre-rolls differ on purpose: with an input as the source the title must show 10 s,
    // and 1 min would mean that the value for system audio was used.
    SessionTestAccess::inputPreRoll (*session) = 10.0;
    SessionTestAccess::alreadyRolling (*session) = 60.0;

    const auto rows = recSetupRows();
    const auto naming = std::find_if (rows.begin(), rows.end(), [] (const Row& r) { return r.id == 1; });
    ASSERT_NE (naming, rows.end());
    EXPECT_FALSE (naming->enabled);
    EXPECT_FALSE (naming->ticked);
    // Guards the read of naming[1]: the explaining note has to be the row right after the disabled
    // one.
    ASSERT_NE (naming + 1, rows.end());
    EXPECT_EQ (naming[1],
               (Row { 5, "Mic/interface takes use silence splitting or MARK, not player song names.", false, false }));
    EXPECT_EQ (subMenuTitles (rows)[0].text, "The tape was already rolling: the 10 s before REC")
        << "the input's own pre-roll";
    EXPECT_TRUE (std::any_of (rows.begin(), rows.end(),
                              [] (const Row& r)
                              { return r.id == 19 && r.text.startsWith (">Input standby is off until you choose"); }));

    // The id is passed straight to the handler, past the disabled row, so the handler itself must
    // refuse it. The setting stays on although the menu shows it unticked.
    recSetupChosen (*session, recSetupIds::nameSongs);
    EXPECT_TRUE (session->nameSongs()) << "the disabled row does nothing";
}

TEST_F (ToolMenusTest, TheSystemWideKeysRowNamesTheKeysTakenOrWhyNone)
{
    const struct
    {
        bool wanted;
        const char* registered;
        const char* why;
        const char* text;
    } cases[] = {
        { true, "REC Ctrl+Alt+Shift+R, PAUSE Ctrl+Alt+Shift+F10, MARK Ctrl+Alt+Shift+M", "",
          "REC, PAUSE and MARK from any program: REC Ctrl+Alt+Shift+R, PAUSE Ctrl+Alt+Shift+F10, MARK "
          "Ctrl+Alt+Shift+M" },
        { true, "", "", "REC, PAUSE and MARK from any program: Ctrl+Alt+Shift+R, P and M" },
        { false, "", "a Wayland session", "REC, PAUSE and MARK from any program: Ctrl+Alt+Shift+R, P and M" },
        { true, "", "a Wayland session",
          "REC, PAUSE and MARK from any program: Ctrl+Alt+Shift+R, P and M (none could be taken: a Wayland "
          "session)" },
        { true, "", "other programs hold them",
          "REC, PAUSE and MARK from any program: Ctrl+Alt+Shift+R, P and M (none could be taken: other programs "
          "hold them)" },
    };
    for (const auto& c : cases)
    {
        // The facts are filled in by hand, so each mix of wish, keys and reason can be tried
        // without asking the system for keys. Keys that were taken are listed by name; a reason
        // appears when keys were wanted and none was taken, so the third case, not wanted, leaves
        // it out.
        RecSetupFacts facts;
        facts.systemWideKeys = c.wanted;
        facts.registeredKeys = c.registered;
        facts.keysNotTakenWhy = c.why;
        const auto rows = rowsOf (recSetupMenu (facts, false));
        // The tick follows the wish alone, even when no key could be taken.
        EXPECT_EQ (rows.back(), (Row { 4, c.text, true, c.wanted }));
    }

    // This list is static and shared by the whole program, so it is cleared at the end; otherwise
    // menus built by later tests would show this key.
    GlobalHotkeys::registeredKeys = "REC Ctrl+Alt+Shift+R";
    EXPECT_EQ (recSetupRows().back().text, "REC, PAUSE and MARK from any program: REC Ctrl+Alt+Shift+R");
    GlobalHotkeys::registeredKeys.clear();
}

TEST_F (ToolMenusTest, EachRecSetupIdMakesItsSessionCall)
{
    const struct
    {
        int id;
        double preRoll, stop; // -1: unchanged
    } lengths[] = {
        { 11, 10.0, -1.0 }, { 13, 60.0, -1.0 }, { 12, 30.0, -1.0 }, { 10, 0.0, -1.0 },   { 21, -1.0, 3.0 },
        { 22, -1.0, 10.0 }, { 23, -1.0, 30.0 }, { 24, -1.0, 60.0 }, { 25, -1.0, 300.0 }, { 20, -1.0, 0.0 }
    };
    for (const auto& c : lengths)
    {
        // Each case changes one of the two lengths; the old values are kept to show that the other
        // one stays as it was.
        const double preRollBefore = session->alreadyRolling(), stopBefore = session->recSetup().stopAfterSilence;
        recSetupChosen (*session, c.id);
        EXPECT_DOUBLE_EQ (session->alreadyRolling(), c.preRoll >= 0.0 ? c.preRoll : preRollBefore) << c.id;
        EXPECT_DOUBLE_EQ (session->recSetup().stopAfterSilence, c.stop >= 0.0 ? c.stop : stopBefore) << c.id;
    }
    // The last pre-roll case was id 10, so 0 must be saved. The default of -1 tells a saved 0 from
    // a key that was not written.
    EXPECT_DOUBLE_EQ (session->settings().getDoubleValue ("alreadyRolling", -1.0), 0.0);

    const bool naming = session->nameSongs(), splitting = session->splitAtSilence();
    const bool waiting = session->autoRecord(), keys = session->globalHotkeysSetting();
    recSetupChosen (*session, recSetupIds::nameSongs);
    recSetupChosen (*session, recSetupIds::splitAtSilence);
    recSetupChosen (*session, recSetupIds::autoRecord);
    recSetupChosen (*session, recSetupIds::systemWideKeys);
    EXPECT_EQ (session->nameSongs(), ! naming);
    EXPECT_EQ (session->splitAtSilence(), ! splitting);
    EXPECT_EQ (session->autoRecord(), ! waiting);
    EXPECT_EQ (session->recSetup().waitForSound, ! waiting);
    EXPECT_EQ (session->globalHotkeysSetting(), ! keys);
    // The old value is the default here, so a setting that was not saved gives the old value back
    // and fails the check.
    EXPECT_EQ (session->settings().getBoolValue ("globalHotkeys", keys), ! keys);
    EXPECT_EQ (session->settings().getBoolValue ("splitAtSilence", splitting), ! splitting);

    // The notes and unknown ids change nothing.
    const auto facts = recSetupFacts (*session);
    // 14 and 26 lie just past the ends of the two groups of lengths, 10 to 13 and 20 to 25; 5 and
    // 19 are the notes' own ids.
    for (int ignored : { 0, 5, 19, 14, 26, 99, -4 })
        recSetupChosen (*session, ignored);
    // Comparing two whole menus catches a change in any setting they show, without naming each
    // one.
    EXPECT_EQ (rowsOf (recSetupMenu (recSetupFacts (*session), false)), rowsOf (recSetupMenu (facts, false)));
}

TEST_F (ToolMenusTest, CleanUpOpensThePanelOnlyWithATake)
{
    deck->tick (0.02);
    // The key stays enabled without a take: pressing it is answered in the status line, and no
    // panel opens.
    EXPECT_TRUE (deck->cleanUpKey.isEnabled());
    window->click (centreOf (deck->cleanUpKey));
    pumpMessages();
    EXPECT_EQ (boxHolding<CleanUpPanel>(), nullptr);
    EXPECT_EQ (session->statusText(), "Record or load a take first, then CLEAN UP.");
    EXPECT_FALSE (session->statusIsWarning());

    holdSeconds (3.0);
    window->click (centreOf (deck->cleanUpKey));
    pumpMessages();
    auto* box = boxHolding<CleanUpPanel>();
    ASSERT_NE (box, nullptr);
    box->dismiss();
    // The box need not be gone when dismiss returns, so the test pumps messages until the desktop
    // no longer holds it.
    EXPECT_TRUE (pumpUntil ([] { return boxHolding<CleanUpPanel>() == nullptr; }, 5000));
}

TEST_F (ToolMenusTest, RecSetupKeyDropsTheMenuAndALateAnswerForAGoneDeckDoesNothing)
{
    deck->tick (0.02);
    deck->recSetupKey.triggerClick();
    EXPECT_TRUE (menuShows()) << "the key drops the menu";
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    pumpMessages();

    const bool splitting = session->splitAtSilence();
    auto answer = whileDeckLives (*deck, [] (DeckBase& d, int id) { recSetupChosen (d.session, id); });
    // 0 is the answer of a menu closed without a choice and must leave the setting alone even
    // while the deck lives.
    answer (0);
    EXPECT_EQ (session->splitAtSilence(), splitting);
    answer (recSetupIds::splitAtSilence);
    EXPECT_EQ (session->splitAtSilence(), ! splitting) << "while the deck lives the answer acts";

    // The deck goes while its menus are open; their answers come later.
    auto late = whileDeckLives (*deck, [] (DeckBase& d, int id) { recSetupChosen (d.session, id); });
    holdSeconds (3.0);
    deck->showRecSetupMenu();
    deck->showNormalizeMenu();
    pumpMessages();
    // The window shows the deck, so it goes first. The session stays alive, which lets the checks
    // below see whether a late answer still reached it.
    window.reset();
    deck.reset();
    pumpMessages();
    // The menus are closed after the deck is gone, so their own answers also arrive late, besides
    // the two given by hand below.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages();
    late (recSetupIds::splitAtSilence);
    late (recSetupIds::systemWideKeys);
    EXPECT_EQ (session->splitAtSilence(), ! splitting);
    EXPECT_TRUE (session->globalHotkeysSetting());
}
