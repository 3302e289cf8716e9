#pragma once

// The deck's file choosers: what it asks the desktop's dialog for, the launcher that tests
// replace, and the rules that turn a typed name into the file that is written.

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox::ui
{

class DeckBase;

// One dialog the deck asks for.
struct ChooserRequest
{
    enum class Kind
    {
        saveFile, // save a file, warning before an existing one is overwritten
        openFile, // open one existing file
        folder    // choose a folder
    };
    Kind kind = Kind::openFile;
    juce::String title;
    juce::File start;      // the initial file or folder
    juce::String patterns; // ";" between the wildcards; empty for a folder

    // The flags of juce::FileBrowserComponent for the kind.
    int flags() const;
};

// The dialog's answer: the chosen file or folder, or juce::File() when it was cancelled.
using ChooserAnswer = std::function<void (const juce::File&)>;
// Starts a dialog for the deck and answers later, on the message thread, at most once. The deck
// may be gone by then: answers reach the deck only through a weak reference.
using DeckChooserLauncher = std::function<void (DeckBase&, const ChooserRequest&, ChooserAnswer)>;

// The desktop's own dialog through juce::FileChooser, kept alive in the deck's fileChooser. While
// an outside dialog program is open, a transparent modal cover lies over the desk, so that
// nothing under an open dialog can be switched or replaced.
void launchNativeChooser (DeckBase&, const ChooserRequest&, ChooserAnswer);

// Each wildcard of a ";" list in lower and in upper case ("*.wav;*.WAV"): the desktop's dialog
// filters match case.
juce::String withBothCases (const juce::String& patterns);

// The extensions (".wav") of a ";" list of wildcards, lower case, without repeats.
juce::StringArray patternExtensions (const juce::String& patterns);

// The file written for a name typed into the save dialog: a name that ends in one of the
// extensions (any case) has it replaced by the wanted one; any other name keeps every character
// and gets the extension appended ("Live 12.05.2024" becomes "Live 12.05.2024.mp3").
juce::File savedFileFor (const juce::File& typed, const juce::String& extension, const juce::StringArray& replaceable);

// The tape file for a typed name: ".spoolbox" is appended unless the name ends in it (any case).
juce::File tapeFileFor (const juce::File& typed);

// The question before files that a save replaces unasked: one file names it, more count them.
// Empty when none exists.
juce::String replaceQuestion (const juce::Array<juce::File>& existing, const juce::File& folder);

// The files of the list that exist, except the one the dialog already asked about.
juce::Array<juce::File> existingFiles (const std::vector<juce::File>& files, const juce::File& alreadyAsked);

} // namespace spoolbox::ui
