#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox::ui
{

// A rotary knob over a value scale that its owner sets through two mapping functions. A drag is
// one gesture (onDragStart, any number of onChange, onDragEnd); a double click (back to
// defaultValue) and each wheel notch are gestures of their own.
class TapeKnob : public juce::Component, public juce::SettableTooltipClient
{
public:
    TapeKnob();

    std::function<double (double)> fromProportion; // knob position 0..1 to value; empty: identity
    std::function<double (double)> toProportion;   // value to knob position; empty: identity
    std::function<juce::String (double)> textFor;  // shown by the owner; by default 2 decimals

    std::function<void()> onDragStart;
    std::function<void (double)> onChange;
    std::function<void()> onDragEnd;

    double value = 0.0;
    double defaultValue = 0.0;
    double arcOrigin = 0.0; // the position the value arc grows from: 0 from the left stop, 0.5 centred
    double dragStartProportion = 0.0;
    bool dragging = false;

    // The knob's scale: its curves, its text and its default value, which it takes at once
    // (without calling onChange).
    void setScale (std::function<double (double)> from, std::function<double (double)> to, double defaultTo,
                   std::function<juce::String (double)> text);
    // Stores and repaints when the value differs; never calls onChange.
    void setValue (double newValue);
    // Clamps to 0..1, maps and, when the value differs, stores, repaints and calls onChange.
    void setProportion (double p);
    double proportion() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    void paint (juce::Graphics&) override;

    // Pixels of vertical drag for a full sweep of the scale, without and with Shift.
    static constexpr double dragSpan = 220.0, fineDragSpan = 900.0;
    static constexpr double wheelStep = 0.025, fineWheelStep = 0.005;
};

} // namespace spoolbox::ui
