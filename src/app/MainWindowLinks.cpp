// Where the main window meets the Session and the Desk, which are built apart from the shell.
// Every call the window and the application make on them is in this file: wiring them in means
// adding the two members to MainWindow (`Session session;` constructed with (true, settingsFile)
// before qaMode, and the `ui::Desk* desk` content) and replacing each body below by the call
// written in its "Wire:" comment.

#include "AboutPanel.h"
#include "MainWindow.h"
#include "deck/Desk.h"
#include "editor/BatchConvertWindow.h"
#include "session/Session.h"

namespace spoolbox
{

void MainWindow::createSession (const juce::File& settingsFile)
{
    // An empty file means the default settings file.
    session = std::make_unique<Session> (true, settingsFile);
}

void MainWindow::destroySession()
{
    // The content goes first (~MainWindow clears it), then the Batch Convert window, then the Session.
    if (session != nullptr)
        ui::deleteBatchConvertWindow (*session);
    session = nullptr;
}

bool MainWindow::sessionIsAdvanced() const
{
    return session != nullptr && session->mode() == Session::advancedDeck;
}

void MainWindow::playTape (const TapeState& tape, const juce::String& name)
{
    session->replaceTape (tape, name, session->mode());
    session->play();
}

void MainWindow::openFile (const juce::File& file)
{
    if (isTapeFile (file))
        session->openTape (file);
    else
        session->loadFile (file);
}

juce::Component* MainWindow::createContent()
{
    desk = new ui::Desk (*session, ! qaMode);
    desk->onTitle = [this] (const juce::String& title) { setName (title); };
    desk->onDesignSize = [this] (int w, int h) { fitToDeck (w, h, false); };
    lastDesignWidth = desk->currentDeck().designWidth;
    lastDesignHeight = desk->currentDeck().designHeight;
    return desk;
}

void MainWindow::focusDeck()
{
    if (qaMode || desk == nullptr || desk->hasKeyboardFocus (true))
        return;
    desk->currentDeck().grabKeyboardFocus();
    // The window system may map the window a moment later; ask again then.
    juce::Component::SafePointer<ui::Desk> shown (desk);
    focusRetry.action = [shown]
    {
        if (shown != nullptr && ! shown->currentDeck().hasKeyboardFocus (true))
            shown->currentDeck().grabKeyboardFocus();
    };
    focusRetry.startTimer (300);
}

void MainWindow::askDeckToQuit()
{
    desk->currentDeck().requestQuit ([] { juce::JUCEApplicationBase::quit(); });
}

void MainWindow::showLoadMenu()
{
    if (desk != nullptr)
        desk->currentDeck().showLoadMenu();
}

void MainWindow::openAbout (bool check)
{
    // As a click on the shown deck's name badge would.
    if (desk == nullptr)
        return;
    if (auto& deck = desk->currentDeck(); deck.onBadgeClicked)
        deck.onBadgeClicked (deck.localAreaToGlobal (deck.badgeBounds()));
    if (check)
        juce::Timer::callAfterDelay (800,
                                     []
                                     {
                                         if (auto* panel = ui::lastAboutPanel())
                                             panel->checkForUpdates();
                                     });
}

void MainWindow::openBatchConvert (const juce::File& folder, bool start)
{
    // The same window as the desk's (Desk::showBatchConvert opens it through this call too).
    auto& window = ui::showBatchConvertWindow (*session);
    window.panel->addFiles ({ folder });
    if (start)
        juce::Timer::callAfterDelay (2500,
                                     [batch = juce::Component::SafePointer<ui::BatchConvertWindow> (&window)]
                                     {
                                         if (batch != nullptr && batch->isVisible()) // not closed meanwhile
                                             batch->panel->startConvertingWhenScanned();
                                     });
}

} // namespace spoolbox
