#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox::ui
{

// The small rectangular key used everywhere but the transport row. It never takes the keyboard
// focus; its toggle state, when an owner sets one, shows as a lit bar.
class SmallKey : public juce::Button
{
public:
    explicit SmallKey (const juce::String& name);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

} // namespace spoolbox::ui
