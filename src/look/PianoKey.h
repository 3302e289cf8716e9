#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox::ui
{

// The symbol of a transport key, in the area's coordinates: 0 REC circle, 1 PLAY, 2 PAUSE,
// 3 STOP, 4 rewind, 5 fast forward, 6 START, 7 END, 8 EJECT, 9 LOAD folder, 10 SAVE arrow. Any
// other value gives an empty path.
juce::Path transportIconPath (int symbol, juce::Rectangle<float> area);

// The large piano-style transport key of the deck. It never takes the keyboard focus.
class PianoKey : public juce::Button
{
public:
    PianoKey (const juce::String& name, int symbol, bool isRecKey);

    // Runs instead of a click when the right button is pressed; empty: the right button clicks.
    std::function<void()> onRightClick;

    int symbol = 0;
    bool isRecKey = false;

    void setLatched (bool shouldBeLatched);
    bool isLatched() const { return latched; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    bool latched = false;
    bool rightPressHandled = false;
};

} // namespace spoolbox::ui
