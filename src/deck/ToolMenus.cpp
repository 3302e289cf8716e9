/*
 * Builds the normalize and REC setup menus and carries out the row that was picked. recSetupFacts
 * gathers plain values from the Session, recSetupMenu turns them into rows and ticks, and
 * recSetupChosen maps the picked id back to a Session call. The menus are shown asynchronously, so
 * the answer goes through whileDeckLives, which drops it if the deck is gone by then. Menu and
 * handler read the same Choice tables, so a length added to a table gets both its row and its
 * effect.
 */
#include "ToolMenus.h"

#include "DeckBase.h"
#include "SessionReads.h"
#include "app/GlobalHotkeys.h"
#include "editor/CleanUpPanel.h"
#include "look/ApproximatelyEqual.h"
#include "model/TimeText.h"

namespace spoolbox::ui
{

namespace
{

// A row's menu id and its length, where 0 seconds marks the "off" or "never" row.
struct Choice
{
    int id;
    double seconds;
};

constexpr Choice preRollChoices[] = { { recSetupIds::preRollOff, 0.0 },
                                      { recSetupIds::preRoll10, 10.0 },
                                      { recSetupIds::preRoll30, 30.0 },
                                      { recSetupIds::preRoll60, 60.0 } };

constexpr Choice stopChoices[] = { { recSetupIds::neverStop, 0.0 },    { recSetupIds::stopAfter3, 3.0 },
                                   { recSetupIds::stopAfter10, 10.0 }, { recSetupIds::stopAfter30, 30.0 },
                                   { recSetupIds::stopAfter60, 60.0 }, { recSetupIds::stopAfter300, 300.0 } };

// A stored length ticks a row of the same length, or the "off" row when it is 0 or less.
bool ticks (double stored, double row)
{
    // A stored 0 or -1 ticks the off row, and 30 ticks the 30 s row. A stored 45 matches no row,
    // so nothing is ticked.
    return row <= 0.0 ? stored <= 0.0 : approximatelyEqual (stored, row);
}

juce::PopupMenu preRollMenu (const RecSetupFacts& f)
{
    juce::PopupMenu menu;
    for (const auto& c : preRollChoices)
        menu.addItem (c.id,
                      c.seconds <= 0.0 ? juce::String ("Off: REC starts when it is pressed")
                                       : "Keep the " + describeDuration (c.seconds) + " before REC",
                      true, ticks (f.preRoll, c.seconds));
    menu.addSeparator();
    // The closing false disables the row, so the note can be read but not picked. Its wording
    // follows the kind of source.
    menu.addItem (recSetupIds::preRollNote,
                  f.inputSource ? "Input standby is off until you choose a length. It ends after the take, STOP, a "
                                  "source/mode change or closing Spoolbox."
                                : "Spoolbox listens to the selected system audio while it waits, keeping only those "
                                  "seconds in memory. After half an hour without input it stops, so the PC can sleep.",
                  false);
    return menu;
}

juce::PopupMenu stopMenu (const RecSetupFacts& f)
{
    juce::PopupMenu menu;
    for (const auto& c : stopChoices)
        menu.addItem (c.id,
                      c.seconds <= 0.0 ? juce::String ("Never: STOP stops it")
                                       : "After " + describeDuration (c.seconds) + " of silence",
                      true, ticks (f.stopAfterSilence, c.seconds));
    return menu;
}

// Registered keys are listed as they are. Without any, the fixed combination is named, and the
// reason for the failure is added only if the setting is on, so someone who left it off is not
// told of one.
juce::String systemWideKeysText (const RecSetupFacts& f)
{
    juce::String text = "REC, PAUSE and MARK from any program: ";
    if (f.registeredKeys.isNotEmpty())
        return text + f.registeredKeys;
    text << "Ctrl+Alt+Shift+R, P and M";
    if (f.systemWideKeys && f.keysNotTakenWhy.isNotEmpty())
        text << " (none could be taken: " << f.keysNotTakenWhy << ")";
    return text;
}

} // namespace

// A snapshot for one opening of the menu; the ticks do not follow later changes. The last two
// values come from GlobalHotkeys and not from the session passed in.
RecSetupFacts recSetupFacts (const Session& session)
{
    RecSetupFacts f;
    f.inputSource = session.shownSource().kind == RecordSource::kindInput;
    f.preRoll = alreadyRollingSeconds (session);
    f.stopAfterSilence = session.recSetup().stopAfterSilence;
    f.nameSongs = session.nameSongs();
    f.splitAtSilence = session.splitAtSilence();
    // The same field that recSetupChosen inverts for this row, so tick and toggle agree.
    f.autoRecord = session.recSetup().waitForSound;
    f.systemWideKeys = session.globalHotkeysSetting();
    f.registeredKeys = GlobalHotkeys::registeredKeys;
    f.keysNotTakenWhy = GlobalHotkeys::noneTakenBecause;
    return f;
}

juce::PopupMenu normalizeMenu (bool /* the same table on both decks */)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Normalize");
    // The levels in these labels are only text. The LUFS targets that take effect are passed in
    // normalizeChosen, so a changed figure has to be changed in both places.
    menu.addItem (normalizeIds::peak, "The loudest moment to -1 dBFS  (N)");
    menu.addSeparator();
    menu.addSectionHeader ("As loud as it will be played (LUFS)");
    menu.addItem (normalizeIds::lufs14, "-14 LUFS  -  Spotify, YouTube, TikTok, Tidal");
    menu.addItem (normalizeIds::lufs16, "-16 LUFS  -  Apple Music, podcasts");
    menu.addItem (normalizeIds::lufs23, "-23 LUFS  -  broadcast (EBU R128)");
    menu.addSeparator();
    menu.addItem (normalizeIds::measure, "Measure the loudness, change nothing");
    return menu;
}

juce::PopupMenu recSetupMenu (const RecSetupFacts& f, bool /* the same table on both decks */)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("REC setup");
    const juce::String rolling = "The tape was already rolling";
    // The parent row names the current length and is ticked when it is above 0, so the setting can
    // be read without opening the submenu.
    menu.addSubMenu (f.preRoll > 0.0 ? rolling + ": the " + describeDuration (f.preRoll) + " before REC"
                                     : rolling + ": off",
                     preRollMenu (f), true, juce::Image(), f.preRoll > 0.0);
    // For an input source the row is disabled and unticked, but the stored setting is left as it
    // is and shows again with another kind of source.
    menu.addItem (recSetupIds::nameSongs,
                  "Name and split the songs from what is playing (Spotify, YouTube, a player...)", ! f.inputSource,
                  ! f.inputSource && f.nameSongs);
    if (f.inputSource)
        menu.addItem (recSetupIds::inputNote,
                      "Mic/interface takes use silence splitting or MARK, not player song names.", false);
    menu.addItem (recSetupIds::splitAtSilence, "Split into songs at the silences when it stops", true,
                  f.splitAtSilence);
    menu.addSeparator();
    menu.addItem (recSetupIds::autoRecord, "Wait for the sound to start (AUTO REC)", true, f.autoRecord);
    const juce::String stop = "Stop by itself";
    menu.addSubMenu (f.stopAfterSilence > 0.0
                         ? stop + ": after " + describeDuration (f.stopAfterSilence) + " of silence"
                         : stop + ": never",
                     stopMenu (f), true, juce::Image(), f.stopAfterSilence > 0.0);
    menu.addSeparator();
    // The tick shows the setting, not its success: it can be on while the text says that no key
    // could be taken.
    menu.addItem (recSetupIds::systemWideKeys, systemWideKeysText (f), true, f.systemWideKeys);
    return menu;
}

void normalizeChosen (Session& session, int id)
{
    switch (id)
    {
    case normalizeIds::peak:
        session.normalize();
        break;
    case normalizeIds::lufs14:
        session.normalizeLoudness (-14.0f);
        break;
    case normalizeIds::lufs16:
        session.normalizeLoudness (-16.0f);
        break;
    case normalizeIds::lufs23:
        session.normalizeLoudness (-23.0f);
        break;
    case normalizeIds::measure:
        session.measureLoudness();
        break;
    // An id that belongs to no row changes nothing.
    default:
        break;
    }
}

// The two length tables are searched first, and a match ends the function; only then come the
// on/off rows. This relies on the ids being distinct across both tables and the toggles.
void recSetupChosen (Session& session, int id)
{
    for (const auto& c : preRollChoices)
        if (c.id == id)
            return session.setAlreadyRolling (c.seconds);
    for (const auto& c : stopChoices)
        if (c.id == id)
            return session.setStopAfterSilence (c.seconds);

    // Asked again and not taken from the facts, since the source may have changed while the menu
    // was open. It backs up the disabled row in recSetupMenu.
    const bool input = session.shownSource().kind == RecordSource::kindInput;
    if (id == recSetupIds::nameSongs && ! input)
        session.setNameSongs (! session.nameSongs());
    else if (id == recSetupIds::splitAtSilence)
        session.setSplitAtSilence (! session.splitAtSilence());
    else if (id == recSetupIds::autoRecord)
        session.setAutoRecord (! session.recSetup().waitForSound);
    else if (id == recSetupIds::systemWideKeys)
        session.setGlobalHotkeys (! session.globalHotkeysSetting());
}

// Makes a menu callback that may outlive the deck. The weak reference turns null when the deck is
// deleted, and id 0 is what JUCE reports for a menu closed without a choice; either way act is not
// called. act gets the deck as an argument, so it should not capture the deck or its members
// itself.
std::function<void (int)> whileDeckLives (DeckBase& deck, std::function<void (DeckBase&, int)> act)
{
    return [weak = juce::WeakReference<DeckBase> (&deck), act = std::move (act)] (int id)
    {
        if (id != 0 && weak != nullptr)
            act (*weak, id);
    };
}

// ---------------------------------------------------------------------------------------------
// The deck's keys

void DeckBase::showNormalizeMenu()
{
    // Tested before the menu is built, so without a take the user gets a status message and no
    // menu.
    if (! session.canEdit())
    {
        session.setStatus ("Record or load a take first.", false);
        return;
    }
    normalizeMenu (isAdvancedDeck())
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&normalizeKey),
                        whileDeckLives (*this, [] (DeckBase& deck, int id) { normalizeChosen (deck.session, id); }));
}

void DeckBase::showRecSetupMenu()
{
    // Needs no take, unlike the other two keys: these rows change recording settings, not the
    // take. The facts are gathered anew at each opening, so the ticks are current when it appears.
    recSetupMenu (recSetupFacts (session), isAdvancedDeck())
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&recSetupKey),
                        whileDeckLives (*this, [] (DeckBase& deck, int id) { recSetupChosen (deck.session, id); }));
}

void DeckBase::showCleanUp()
{
    if (! session.canEdit())
    {
        session.setStatus ("Record or load a take first, then CLEAN UP.", false);
        return;
    }
    CleanUpPanel::launch (session, cleanUpKey);
}

} // namespace spoolbox::ui
