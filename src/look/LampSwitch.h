#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox::ui
{

// A switch with a lamp; clicking toggles it. With onBand the caption is printed for a dark band,
// otherwise it is engraved into the face. It never takes the keyboard focus.
class LampSwitch : public juce::Button
{
public:
    explicit LampSwitch (const juce::String& name);

    bool onBand = false;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

} // namespace spoolbox::ui
