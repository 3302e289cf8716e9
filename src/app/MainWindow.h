#pragma once

#include "QueuedEventsWaker.h"
#include "model/TapeModel.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace spoolbox
{

class Session;
namespace ui
{
class Desk;
}

// The one top-level window of a window run. It holds the tape session and the desk that fills
// it, fits itself to the design size of the shown deck, and carries the actions of the
// automation options.
class MainWindow : public juce::DocumentWindow
{
public:
    MainWindow (const juce::File& settingsFile, bool qaMode);
    ~MainWindow() override;

    int getDesktopWindowStyleFlags() const override;
    void closeButtonPressed() override;
    void activeWindowStatusChanged() override;
    void focusGained (FocusChangeType) override;

    // Sizes the window to a deck's design size, keeping the user's own scale unless initial.
    void fitToDeck (int designWidth, int designHeight, bool initial);

    void runPlaybackCheck();
    void openAbout (bool check);
    void openBatchConvert (const juce::File& folder, bool start);
    void showLoadMenu();

    // Opens a file named on the command line: a tape (".spoolbox") or a sound file.
    void openFile (const juce::File&);

    const bool qaMode;

    // The tape session the window holds (for the desk and for tests).
    Session& tapeSession() { return *session; }

private:
    // Where the window meets the Session and the Desk (MainWindowLinks.cpp).
    void createSession (const juce::File& settingsFile);
    void destroySession();
    bool sessionIsAdvanced() const;
    void playTape (const TapeState&, const juce::String& name);
    juce::Component* createContent();
    void askDeckToQuit();
    void focusDeck();

    // One later try at giving the deck the keyboard focus, owned by the window so that it goes
    // with it.
    struct FocusRetry : juce::Timer
    {
        std::function<void()> action;
        void timerCallback() override
        {
            stopTimer();
            if (action != nullptr)
                action();
        }
    };

    std::unique_ptr<Session> session;
    ui::Desk* desk = nullptr; // the content, owned by the window
    FocusRetry focusRetry;
    QueuedEventsWaker eventsWaker;
    int lastDesignWidth = 1200;
    int lastDesignHeight = 780;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};

// The factor by which the user has scaled the window from the deck's design size: the smaller of
// the two ratios; a design dimension below 2 counts as 1.
double userScale (int windowWidth, int windowHeight, int designWidth, int designHeight);

// The window size for a wanted size on a display's usable area: never larger than wanted, nor
// than 94 % of the area's width or of its height less 40 pixels; rounded to whole pixels.
juce::Point<int> fittedWindowSize (double wantedWidth, double wantedHeight, juce::Rectangle<int> userArea);

// Whether a file is opened as a tape rather than loaded as sound: the extension ".spoolbox",
// compared without regard to case.
bool isTapeFile (const juce::File&);

} // namespace spoolbox
