#include "MainWindow.h"

namespace spoolbox
{

namespace
{
// Stands in for the deck until the desk is built.
class Placeholder : public juce::Component
{
public:
    Placeholder() { setSize (1200, 780); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff2b2622));
        g.setColour (juce::Colour (0xffe8dcc8));
        g.setFont (28.0f);
        g.drawText ("Spoolbox by Fernwhistle", getLocalBounds(), juce::Justification::centred);
    }
};
} // namespace

MainWindow::MainWindow()
    : juce::DocumentWindow ("Spoolbox by Fernwhistle", juce::Colour (0xff2b2622), juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    setResizeLimits (840, 520, 6000, 4000);
    setContentOwned (new Placeholder(), true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

} // namespace spoolbox
