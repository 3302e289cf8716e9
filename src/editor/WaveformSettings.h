#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox::ui
{

// The small exact-value panel of a waveform handle: clip or temporary volume, clip pitch with
// speed, keep-timing and duration, or a fade's length and shape. It knows nothing of the session:
// it hands the values asked for to the apply callback, which returns the values now in force;
// the gesture callback brackets each change (a whole slider drag) for undo.
class WaveformSettings : public juce::Component
{
public:
    enum class Kind : int
    {
        volume = 0,
        pitchTime = 1,
        fade = 2
    };

    struct Values
    {
        double value = 0.0;    // dB, semitones or milliseconds
        double speed = 100.0;  // percent
        double duration = 1.0; // seconds on the timeline
        bool keepTiming = true;
        int shape = 1;

        bool operator== (const Values&) const = default;
    };

    using ApplyCallback = std::function<Values (Values, bool durationTyped)>;
    using GestureCallback = std::function<void (bool begin)>;

    WaveformSettings (Kind kind, juce::String title, Values values, double lengthMs, ApplyCallback apply,
                      GestureCallback gesture);
    ~WaveformSettings() override;

    void apply (bool durationTyped);
    void refreshFields();
    const Values& currentValues() const noexcept { return values; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    Kind kind;
    juce::String title;
    Values values;
    ApplyCallback applyCallback;
    GestureCallback gestureCallback;
    juce::Slider valueSlider;
    juce::ToggleButton keepTimingToggle { "Keep timing" };
    juce::TextEditor speedEditor, durationEditor;
    juce::ComboBox shapeBox;
    juce::TextButton resetButton { "Reset" };
    bool dragging = false;

    void readField (juce::TextEditor& editor, bool isDuration);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformSettings)
};

} // namespace spoolbox::ui
