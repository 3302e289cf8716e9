#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox::ui
{

// A 16-segment level bar (3 dB a segment, -45 to +3 dBFS) that falls at 24 dB a second and holds
// its peak for 1.2 s. It repaints only when a lit segment count changes.
class MeterBar : public juce::Component
{
public:
    MeterBar();

    float level = 0.0f, peak = 0.0f;
    double peakHoldLeft = 0.0;
    int litSegments = -1, peakSegment = -1;

    void setLevel (float gain, double elapsedSeconds);
    static int segmentsFor (float gain);

    void paint (juce::Graphics&) override;

    static constexpr int segmentCount = 16;
    static constexpr double peakHoldSeconds = 1.2;
};

} // namespace spoolbox::ui
