/*
 * Starts and ends the program. Start options are read once: a tool run sets the exit code and
 * quits without a window, and other starts create the main window and pass it the file or check
 * asked for. Later requests, such as files from another instance or a system quit, go to that
 * window when it exists. Shutdown takes the window down before the shared look.
 */
#include "SpoolboxApplication.h"

#include "CommandLine.h"
#include "Program.h"
#include "Tools.h"

namespace spoolbox
{

bool keyboardShortcutsEnabled = true;

SpoolboxApplication::~SpoolboxApplication()
{
    window = nullptr;
}

void SpoolboxApplication::initialise (const juce::String&)
{
    // Also for the tools, so that their pictures are drawn in the program's look.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    const auto args = getCommandLineParameterArray();
    const auto options = readStartOptions (args);

    if (options.tool != StartOptions::Tool::none)
    {
        // The exit code tells a calling script the outcome: 0 when the tool wrote its file, 1
        // otherwise.
        setApplicationReturnValue (runTool (options) ? 0 : 1);
        quit();
        return;
    }

    window = std::make_unique<MainWindow> (options.settingsFile, options.automation);

    if (options.fileToOpen != juce::File())
        window->openFile (options.fileToOpen);
    else if (options.qaPlay)
        window->runPlaybackCheck();

    // The delayed calls below run 1.5 seconds later, when the window may already be closed; the
    // safe pointer then reads as null and they do nothing.
    const juce::Component::SafePointer<MainWindow> safeWindow (window.get());
    if (options.qaLoadMenu)
        juce::Timer::callAfterDelay (1500,
                                     [safeWindow]
                                     {
                                         if (safeWindow != nullptr)
                                             safeWindow->showLoadMenu();
                                     });
    if (options.qaAbout)
        juce::Timer::callAfterDelay (1500,
                                     [safeWindow, check = options.qaAboutCheck]
                                     {
                                         if (safeWindow != nullptr)
                                             safeWindow->openAbout (check);
                                     });
    if (options.qaBatch)
        window->openBatchConvert (options.qaBatchFolder, options.qaBatchConvert);
}

void SpoolboxApplication::shutdown()
{
    window = nullptr;
    // The default look points at a member of this object, so it is unset before that member is
    // destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void SpoolboxApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    if (window == nullptr)
        return;
    // Tokens that don't name an existing file, such as switches, are skipped.
    for (const auto& token : splitCommandText (commandLine))
        if (const auto file = pathValue (token); file.existsAsFile())
            window->openFile (file);
}

void SpoolboxApplication::systemRequestedQuit()
{
    if (window != nullptr)
        window->closeButtonPressed();
    else
        quit();
}

} // namespace spoolbox
