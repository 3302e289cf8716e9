#include "MainWindow.h"

#include "DemoTake.h"
#include "Program.h"
#include "look/Skin.h"
#include "session/Session.h"

namespace spoolbox
{

MainWindow::MainWindow (const juce::File& settingsFile, bool automated)
    : juce::DocumentWindow ("Spoolbox by Fernwhistle", ui::currentSkin().desk, juce::DocumentWindow::allButtons, true),
      qaMode (automated)
{
    createSession (settingsFile);

    // The platform's title bar; making it recreates the desktop window, now with this class's
    // style flags.
    setUsingNativeTitleBar (true);
    setContentOwned (createContent(), false);
    setResizable (true, false);
    setResizeLimits (840, 520, 6000, 4000);
    fitToDeck (lastDesignWidth, lastDesignHeight, true);
    setVisible (true);
    focusDeck();

    if (qaMode)
        keyboardShortcutsEnabled = false;
}

MainWindow::~MainWindow()
{
    clearContentComponent(); // the desk goes before the session it refers to
    desk = nullptr;
    destroySession();
}

int MainWindow::getDesktopWindowStyleFlags() const
{
    auto styleFlags = DocumentWindow::getDesktopWindowStyleFlags();
    if (qaMode)
        styleFlags |= juce::ComponentPeer::windowIgnoresKeyPresses;
    return styleFlags;
}

void MainWindow::closeButtonPressed()
{
    askDeckToQuit();
}

// The window system may give the window the focus long after it was shown: the deck takes it then.
void MainWindow::activeWindowStatusChanged()
{
    DocumentWindow::activeWindowStatusChanged();
    if (isActiveWindow())
        focusDeck();
}

// The window system gives the focus to the window itself; the deck, which answers the keys, takes it.
void MainWindow::focusGained (FocusChangeType)
{
    focusDeck();
}

// ---------------------------------------------------------------------------------------------
double userScale (int windowWidth, int windowHeight, int designWidth, int designHeight)
{
    const double w = designWidth < 2 ? 1.0 : (double) designWidth;
    const double h = designHeight < 2 ? 1.0 : (double) designHeight;
    return juce::jmin ((double) windowHeight / h, (double) windowWidth / w);
}

juce::Point<int> fittedWindowSize (double wantedWidth, double wantedHeight, juce::Rectangle<int> userArea)
{
    const double f =
        juce::jmin (1.0, 0.94 * userArea.getWidth() / wantedWidth, 0.94 * (userArea.getHeight() - 40) / wantedHeight);
    return { juce::roundToInt (wantedWidth * f), juce::roundToInt (wantedHeight * f) };
}

bool isTapeFile (const juce::File& file)
{
    return file.getFileExtension().equalsIgnoreCase (".spoolbox");
}

void MainWindow::fitToDeck (int designWidth, int designHeight, bool initial)
{
    const double d = initial ? 1.0 : userScale (getWidth(), getHeight(), lastDesignWidth, lastDesignHeight);
    lastDesignWidth = designWidth;
    lastDesignHeight = designHeight;

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = displays.getDisplayForRect (getScreenBounds());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    const auto area = display != nullptr ? display->userArea : juce::Rectangle<int> (0, 0, 1280, 800);
    const auto size = fittedWindowSize (designWidth * d, designHeight * d, area);

    if (initial)
    {
        centreWithSize (size.x, size.y); // on the main display's usable area
        return;
    }
    // The top-left corner stays, unless the larger window would then reach past the edge of
    // its display: it moves in only as far as it must, title bar and all.
    auto within = area;
    if (auto* peer = getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            within = frame->subtractedFrom (within);
    const auto wanted = getBounds().withSize (size.x, size.y);
    setBounds (within.contains (getBounds()) ? wanted.constrainedWithin (within) : wanted);
}

void MainWindow::runPlaybackCheck()
{
    playTape (makePlaybackCheckTape (sessionIsAdvanced()), playbackCheckName);
}

} // namespace spoolbox
