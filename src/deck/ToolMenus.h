#pragma once

// The NORMALIZE and REC SETUP menus and the CLEAN UP key of both decks. Each menu is built by a
// function and its answers go through another, so that a menu's table and what each id does can
// be read without showing it.

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox
{
class Session;
}

namespace spoolbox::ui
{

class DeckBase;

// NORMALIZE's ids.
namespace normalizeIds
{
enum
{
    peak = 1,
    lufs14 = 2,
    lufs16 = 3,
    lufs23 = 4,
    measure = 5
};
}

// REC SETUP's ids: the top menu, then its pre-roll and stop-by-itself sub-menus.
namespace recSetupIds
{
enum
{
    nameSongs = 1,
    splitAtSilence = 2,
    autoRecord = 3,
    systemWideKeys = 4,
    inputNote = 5,
    preRollOff = 10,
    preRoll10 = 11,
    preRoll30 = 12,
    preRoll60 = 13,
    preRollNote = 19,
    neverStop = 20,
    stopAfter3 = 21,
    stopAfter10 = 22,
    stopAfter30 = 23,
    stopAfter60 = 24,
    stopAfter300 = 25
};
}

// What REC SETUP shows, read from the Session (and the system-wide keys) when it opens.
struct RecSetupFacts
{
    bool inputSource = false;      // the shown deck records a microphone or interface
    double preRoll = 0.0;          // seconds kept from before REC; 0 = off
    double stopAfterSilence = 0.0; // seconds; 0 = never
    bool nameSongs = false, splitAtSilence = false, autoRecord = false;
    bool systemWideKeys = true;   // the "globalHotkeys" setting
    juce::String registeredKeys;  // the combinations taken, "" when none
    juce::String keysNotTakenWhy; // why none could be taken while wanted, "" otherwise
};

RecSetupFacts recSetupFacts (const Session& session);

// The menus, alike on both decks.
juce::PopupMenu normalizeMenu (bool advancedDeck);
juce::PopupMenu recSetupMenu (const RecSetupFacts& facts, bool advancedDeck);

// What a menu's answer does; 0 and ids not in the menu do nothing.
void normalizeChosen (Session& session, int id);
void recSetupChosen (Session& session, int id);

// A menu's answer for the deck: it does nothing once the deck is gone, or for 0.
std::function<void (int)> whileDeckLives (DeckBase& deck, std::function<void (DeckBase&, int)> act);

} // namespace spoolbox::ui
