#pragma once

#include "SimpleDeck.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox::ui
{

// The main window's content: the desk on which the shown deck lies, scaled into the window with
// its proportions kept. It relays titles and design sizes to the window, answers the Session's
// yes/no questions and takes files dropped onto the window.
class Desk : public juce::Component, public juce::ChangeListener, public juce::FileDragAndDropTarget
{
public:
    Desk (Session& session, bool interactive);
    ~Desk() override;

    std::function<void (const juce::String&)> onTitle;
    std::function<void (int, int)> onDesignSize;

    Session& session;
    SimpleDeck simpleDeck;
    bool showingAdvanced = false;
    const bool interactive;

    DeckBase& currentDeck();
    void refreshLook();
    void showCurrentDeck();
    void askYesNo (const juce::String& question, std::function<void()> onYes);

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    // Until the Advanced deck is built, the Simple deck is the only face: the Session is kept in
    // Simple mode whenever it may change modes.
    void keepSimpleMode();

    JUCE_DECLARE_WEAK_REFERENCEABLE (Desk)
    JUCE_DECLARE_NON_COPYABLE (Desk)
};

} // namespace spoolbox::ui
