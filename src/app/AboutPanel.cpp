/*
 * Draws the about panel and runs its three buttons. An update check starts in checkForUpdates,
 * does its network work on a worker thread and comes back to checkAnswered through the message
 * queue. That writes the status line and, for a newer version, passes the reply to showResultBox,
 * which is openResultBox unless a caller replaces it. The worker holds only copies and a weak
 * reference, so the panel may close at any point of the check. Button failures and check results
 * share the one status text, so the latest message replaces the one before.
 */
#include "AboutPanel.h"

#include "Program.h"
#include "editor/PanelLook.h"
#include "look/Fonts.h"
#include "look/Skin.h"
#include "platform/DesktopOpen.h"
#include "session/Session.h"

namespace spoolbox::ui
{

namespace
{

// The reference does not own the panel. It reads as null once the panel is deleted, so closing the
// panel needs no step to clear it.
juce::WeakReference<AboutPanel>& lastPanel()
{
    static juce::WeakReference<AboutPanel> panel;
    return panel;
}

const char* const creditsLine =
    "Built with the JUCE framework, FLAC, Ogg Vorbis and Opus; MP3 and AAC come from FFmpeg.";

} // namespace

AboutPanel::AboutPanel (Session& sessionToUse) : session (sessionToUse)
{
    for (auto* button : { &takes, &terms, &check })
        addAndMakeVisible (button);

    takes.onClick = [this]
    {
        const auto folder = session.takesFolder();
        // The folder is made on demand. When that fails, the desktop is not asked to open it, and
        // the message names the folder as the cause.
        if (! folder.isDirectory() && ! folder.createDirectory())
            setStatus ("The takes folder could not be made.");
        else if (! openWithDesktop (folder.getFullPathName()))
            setStatus ("Spoolbox could not start xdg-open to show the takes folder.");
    };

    // Looked up once, when the panel is built: a licence file that appears later enables the
    // button only in a new panel.
    terms.setEnabled (termsFile().existsAsFile());
    terms.onClick = [this]
    {
        if (! openWithDesktop (termsFile().getFullPathName()))
            setStatus ("Spoolbox could not start xdg-open to show the licence.");
    };

    check.setTooltip ("Asks fernwhistle' site what the latest version is - the one time Spoolbox connects to the "
                      "internet, and only when you press this. Nothing about you is sent.");
    check.onClick = [this] { checkForUpdates(); };

    // The default can be replaced after construction. An empty function is allowed too, as
    // checkAnswered tests for it and then leaves only the status line.
    showResultBox = [this] (const UpdateInfo& info) { openResultBox (info); };
    // Setting the size calls resized, which places the buttons.
    setSize (width, height);
}

AboutPanel::~AboutPanel() = default;

juce::File AboutPanel::termsFile()
{
    // Taken from the executable's own folder, so the working folder of the start does not matter.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("EULA.txt");
}

void AboutPanel::resized()
{
    // Fixed places for a panel 440 wide. The first row runs from 168 to 338, leaves a gap of 8 and
    // ends at 346 + 76 = 422. The status text that paint draws shares the row of the check button,
    // so moving one means moving the other.
    takes.setBounds (168, 190, 170, 30);
    terms.setBounds (346, 190, 76, 30);
    check.setBounds (20, 230, 170, 30);
}

void AboutPanel::paint (juce::Graphics& g)
{
    const auto& skin = currentSkin();
    const auto bounds = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient::vertical (skin.bandLight, bounds.getY(), skin.band, bounds.getBottom()));
    g.fillRoundedRectangle (bounds, 8.0f);

    g.setColour (skin.wave);
    g.setFont (logoFont (24.0f));
    g.drawText ("Spoolbox", juce::Rectangle<int> (20, 14, 200, 30), juce::Justification::centredLeft);

    g.setColour (skin.bandText);
    g.setFont (uiFont (12.0f, juce::Font::bold));
    g.drawText (juce::String ("by Fernwhistle  -  version ") + programVersion, juce::Rectangle<int> (150, 20, 270, 20),
                juce::Justification::centredLeft);

    g.setColour (skin.cream);
    g.setFont (uiFont (13.0f));
    g.drawText ("Records system audio or a selected mic/interface input.", juce::Rectangle<int> (20, 50, 400, 18),
                juce::Justification::centredLeft);

    if (status.isNotEmpty())
    {
        // Starts at 198, which is 8 past the check button's right edge (20 + 170), and ends at 422
        // like the row above. Longer messages wrap to a second line.
        g.setColour (skin.vfd);
        g.setFont (uiFont (11.5f));
        g.drawFittedText (status, juce::Rectangle<int> (198, 230, 224, 30), juce::Justification::centredLeft, 2);
    }

    g.setColour (skin.cream.withAlpha (0.8f));
    g.setFont (uiFont (11.5f));
    // The folder path can be long, so the text may take five lines and be squeezed to half its
    // width before it is cut. The area ends at 180, just above the buttons at 190.
    g.drawFittedText ("Recordings are kept in " + session.takesFolder().getFullPathName() + "\n" + creditsLine,
                      juce::Rectangle<int> (20, 104, 400, 76), juce::Justification::topLeft, 5, 0.5f);
}

void AboutPanel::setStatus (const juce::String& text)
{
    status = text;
    repaint();
}

void AboutPanel::checkForUpdates()
{
    // Keeps a second check from starting while one runs. Each way out has to enable the button
    // again: checkAnswered does it for an answer, the code at the end of this method for a thread
    // that did not start.
    check.setEnabled (false);
    setStatus ("Asking the site...");

    // Read here, before the launch, so that the worker never touches the session or its settings.
    const auto origin = updateOrigin (&session.settings());
    juce::WeakReference<AboutPanel> panel (this);
    const bool started = juce::Thread::launch (
        [panel, origin]
        {
            UpdateInfo info;
            juce::String failure;
            try
            {
                failure = fetchUpdateInfo (info, updateLimits::timeoutMs, origin);
            }
            catch (...)
            {
                // A thrown error becomes an ordinary failure text, so the answer below is still
                // posted and the button does not stay disabled.
                failure = "The update check failed.";
            }
            // The weak reference is tested only inside this callback. Components are deleted on
            // the message thread, so the panel cannot go away between the test and the call.
            juce::MessageManager::callAsync (
                [panel, info, failure]
                {
                    if (auto* p = panel.get())
                        p->checkAnswered (info, failure);
                });
        });
    // Without a thread no answer will ever come, so the button is given back here.
    if (! started)
    {
        check.setEnabled (true);
        setStatus ("The update check could not start.");
    }
}

// An empty failure means the reply was read. It is tested first because info need not hold a
// version after a failed check.
void AboutPanel::checkAnswered (const UpdateInfo& info, const juce::String& failure)
{
    check.setEnabled (true);
    if (failure.isNotEmpty())
        setStatus (failure);
    else if (isNewerVersion (info.version, programVersion))
    {
        setStatus ("Spoolbox " + info.version + " is out.");
        if (showResultBox != nullptr)
            showResultBox (info);
    }
    else
        setStatus (juce::String ("You have the latest version, ") + programVersion + ".");
}

// The buttons follow the addresses in the reply: the first stands for the download page, the
// second for the release notes. With no download address but with notes they read "OK" and "What's
// new". openResultBox relies on this order when it picks the address.
UpdateBoxTexts updateBoxTexts (const UpdateInfo& info)
{
    UpdateBoxTexts texts;
    texts.title = "Spoolbox " + info.version + " is out";
    texts.message = juce::String ("You have ") + programVersion +
                    ". The download page opens in your browser; Spoolbox itself downloads nothing.";
    if (info.sha256.isNotEmpty())
        texts.message << "\n\nSHA-256 of the download: " << info.sha256;
    texts.firstButton = info.downloadUrl.isNotEmpty() ? "Open the download page" : "OK";
    texts.secondButton = info.releaseNotesUrl.isNotEmpty() ? "What's new" : "Not now";
    return texts;
}

void AboutPanel::openResultBox (const UpdateInfo& info)
{
    const auto texts = updateBoxTexts (info);
    juce::WeakReference<AboutPanel> panel (this);
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::InfoIcon)
                             .withTitle (texts.title)
                             .withMessage (texts.message)
                             .withButton (texts.firstButton)
                             .withButton (texts.secondButton)
                             .withAssociatedComponent (this);
    // Only the addresses the reply checks let through are opened, each as one argument.
    juce::AlertWindow::showAsync (options,
                                  [panel, info] (int result)
                                  {
                                      // The first button answers 1; any other result takes the
                                      // release notes address. An empty address means the button
                                      // was a plain "OK" or "Not now", and nothing is opened.
                                      const auto& address = result == 1 ? info.downloadUrl : info.releaseNotesUrl;
                                      if (address.isEmpty())
                                          return;
                                      // The page opens even if the panel has closed behind the
                                      // box, since info was copied. Only the failure message needs
                                      // the panel.
                                      if (! openWithDesktop (address))
                                          if (auto* p = panel.get())
                                              p->setStatus ("Spoolbox could not start xdg-open to show the page.");
                                  });
}

juce::CallOutBox& showAboutPanel (Session& session, juce::Rectangle<int> target)
{
    auto panel = std::make_unique<AboutPanel> (session);
    // Has to come before the move below, which leaves the local pointer empty. Opening another
    // panel replaces the one remembered here.
    lastPanel() = panel.get();
    return launchPanelBox (std::move (panel), target);
}

AboutPanel* lastAboutPanel()
{
    return lastPanel().get();
}

} // namespace spoolbox::ui
