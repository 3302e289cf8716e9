#pragma once

// The drop-down menus of COLORS, SAVE, LOAD, EJECT and ALBUM. Each is built for the Simple or
// the Advanced deck by one function, together with the action its choice runs: the action holds
// a weak reference to the deck and a copy of what the menu was built from, and does nothing once
// the deck is gone or for 0 (dismissed).

#include "formats/SaveFormat.h"

#include <functional>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace spoolbox::ui
{

class DeckBase;

struct DeckMenu
{
    juce::PopupMenu menu;
    std::function<void (int id)> act;
};

// The 13 export rows the decks offer, in menu order.
const std::vector<SaveOptions>& saveFormatChoices();
// The row's text: "WAV  -  24-bit", "MP3  -  320 kbps".
juce::String formatItemText (const SaveOptions& row);
// Row i becomes item base + i + 1 (SAVE) or base + i (ALBUM, plusOne false), with a separator
// before each change of format; a row is ticked when it matches the remembered choice.
void addFormatItems (juce::PopupMenu& menu, int base, bool plusOne, const SaveOptions* remembered);

// The own copy of the current skin (COLORS, "Save these colors as a file to change..."): the
// file written, or juce::File() with the warning in the status line. Copies are numbered up to
// " (mine 999)".
juce::File saveOwnSkinCopy (DeckBase& deck);

// The text of an earlier take in LOAD: the file name, and four blanks and its length when the
// file is a regular sound file that a basic reader opens.
juce::String earlierTakeText (const juce::File& take, juce::AudioFormatManager& formats);

DeckMenu skinMenu (DeckBase& deck);
DeckMenu saveMenu (DeckBase& deck, bool advanced);
DeckMenu loadMenu (DeckBase& deck, bool advanced);
DeckMenu ejectMenu (DeckBase& deck, bool advanced); // empty on the Simple deck: EJECT scraps at once
DeckMenu albumMenu (DeckBase& deck, bool advanced);

} // namespace spoolbox::ui
