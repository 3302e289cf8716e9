#pragma once

#include "AdvancedDeck.h"
#include "SimpleDeck.h"
#include "app/GlobalHotkeys.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox::ui
{

// The main window's content: the desk on which the shown deck lies, scaled into the window with
// its proportions kept. It relays titles and design sizes to the window, answers the Session's
// yes/no questions, takes files dropped onto the window, opens the About panel and the Batch
// Convert window and runs the system-wide REC, PAUSE and MARK keys.
class Desk : public juce::Component, public juce::ChangeListener, public juce::FileDragAndDropTarget
{
public:
    Desk (Session& session, bool interactive);
    ~Desk() override;

    std::function<void (const juce::String&)> onTitle;
    std::function<void (int, int)> onDesignSize;

    Session& session;
    SimpleDeck simpleDeck;
    AdvancedDeck advancedDeck;
    bool showingAdvanced = false;
    const bool interactive;

    DeckBase& currentDeck();
    void refreshLook();
    void showCurrentDeck();
    void askYesNo (const juce::String& question, std::function<void()> onYes);
    // Takes or gives back the system-wide keys as the "globalHotkeys" setting says.
    void applyHotkeys();
    // What a system-wide key does.
    void onHotkey (GlobalHotkeys::Key key);
    void showBatchConvert();
    const GlobalHotkeys& systemKeys() const noexcept { return hotkeys; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    GlobalHotkeys hotkeys;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Desk)
    JUCE_DECLARE_NON_COPYABLE (Desk)
};

} // namespace spoolbox::ui
