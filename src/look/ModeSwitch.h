#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox::ui
{

// The SIMPLE / ADVANCED slide switch. A click on the unlit half asks onModeChange for the other
// mode; the switch itself moves only when its owner calls setAdvanced. It never takes the
// keyboard focus.
class ModeSwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    ModeSwitch();

    std::function<void (bool advanced)> onModeChange;

    void setAdvanced (bool shouldBeAdvanced);
    bool isAdvanced() const { return advanced; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    bool advanced = false;
};

} // namespace spoolbox::ui
