#include "app/MainWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox
{

class SpoolboxApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Spoolbox"; }
    const juce::String getApplicationVersion() override { return "0.1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override { window = std::make_unique<MainWindow>(); }
    void shutdown() override { window = nullptr; }

private:
    std::unique_ptr<MainWindow> window;
};

} // namespace spoolbox

START_JUCE_APPLICATION (spoolbox::SpoolboxApplication)
