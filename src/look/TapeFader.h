#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox::ui
{

// The fader law: -60 dB at the bottom (0), -20 dB at 0.3, 0 dB at 0.75, +12 dB at the top (1).
double faderPosition (double decibels);
double faderDecibels (double position);

// A level fader in decibels, rounded to 0.1 dB. Gestures as TapeKnob's; a double click returns
// it to 0 dB.
class TapeFader : public juce::Component, public juce::SettableTooltipClient
{
public:
    TapeFader();

    std::function<void()> onDragStart;
    std::function<void (double)> onChange; // the new level in dB
    std::function<void()> onDragEnd;

    double value = 0.0; // dB
    double dragStartPosition = 0.0;
    bool dragging = false;

    void setValue (double decibels);    // never calls onChange
    void setPosition (double position); // rounds to 0.1 dB; calls onChange when the level changed

    juce::Rectangle<float> slotBounds() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    void paint (juce::Graphics&) override;

    static constexpr double wheelStep = 0.02, fineWheelStep = 0.004;

private:
    double travel() const; // pixels of the whole travel, at least 1
};

} // namespace spoolbox::ui
