#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox
{

// Fills the main window until the desk with its decks is built: a plain face in the current
// skin, scaled into the window like a deck (design size 1200 x 780).
class DeskPlaceholder : public juce::Component
{
public:
    static constexpr int designWidth = 1200;
    static constexpr int designHeight = 780;

    DeskPlaceholder();
    void paint (juce::Graphics&) override;

private:
    juce::Image brushed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeskPlaceholder)
};

} // namespace spoolbox
