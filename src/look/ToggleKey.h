#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox::ui
{

// A coloured toggle key, filled with its colour while on; clicking toggles it. It never takes the
// keyboard focus.
class ToggleKey : public juce::Button
{
public:
    ToggleKey (const juce::String& name, juce::Colour onColour);

    juce::Colour onColour;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

} // namespace spoolbox::ui
