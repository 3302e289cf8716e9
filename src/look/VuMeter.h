#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox::ui
{

// Needle deflection (0 at -20 VU, 1 at +3 VU) of a value in VU decibels; 0 VU is 0.6857.
float vuDeflection (float vu);

// A needle meter with the ballistics of a damped spring and a PEAK lamp. It draws in a design
// space of 322 x 152 units, scaled uniformly to fit and centred, and repaints only the needle's
// sweep and, when it changes, the lamp.
class VuMeter : public juce::Component
{
public:
    explicit VuMeter (const juce::String& label);

    // Called on every timer tick: the level to show, the peak of the same interval, and the time
    // since the previous call.
    void setLevel (float gain, float peak, double seconds);

    void paint (juce::Graphics&) override;

    // The component area that a needle of this deflection covers (whole pixels; empty when none).
    juce::Rectangle<int> needleArea (float deflection) const;
    juce::Rectangle<int> lampArea() const;
    // Design units to component coordinates.
    juce::AffineTransform designTransform() const;

    const juce::String label;
    float needle = 0.0f;
    float velocity = 0.0f;
    float drawnNeedle = -1.0f;
    double peakLampLeft = 0.0;

    static constexpr float designWidth = 322.0f, designHeight = 152.0f;
    static constexpr float stiffness = 182.25f, damping = 21.06f;
    static constexpr double lampSeconds = 1.2;

private:
    juce::Rectangle<int> toComponent (juce::Rectangle<float> designArea) const;
};

} // namespace spoolbox::ui
