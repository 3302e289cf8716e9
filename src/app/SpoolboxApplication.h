/*
 * Declares the application object that owns the program's look and its main window, and ties both
 * to JUCE's start, quit and shutdown calls.
 */
#pragma once

#include "MainWindow.h"
#include "Program.h"
#include "look/TapeLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox
{

// The process's one application object: runs a one-shot command-line tool, or the window.
class SpoolboxApplication : public juce::JUCEApplication
{
public:
    SpoolboxApplication() = default;
    ~SpoolboxApplication() override;

    const juce::String getApplicationName() override { return "Spoolbox"; }
    const juce::String getApplicationVersion() override { return spoolbox::programVersion; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

private:
    // Declared before the window, so that it is destroyed after it: components must not outlive
    // the look they draw with.
    ui::TapeLookAndFeel lookAndFeel;
    // Null before initialise, during a tool run and after shutdown, so handlers test it first.
    std::unique_ptr<MainWindow> window;
};

} // namespace spoolbox
