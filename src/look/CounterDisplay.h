#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox::ui
{

// The deck's tape counter: a fluorescent window with the play position in large segment digits,
// the duration and highlighted length in small ones, REC / PLAY / PAUSE, the save or load state
// and one status line. It draws in a design space of 660 x 110 units, scaled to fit and centred,
// and repaints only when it is given a different state.
class CounterDisplay : public juce::Component
{
public:
    struct State
    {
        double position = 0.0;  // seconds
        double duration = 0.0;  // seconds
        double selection = 0.0; // seconds; shown when above 0
        bool recording = false;
        bool playing = false;
        bool paused = false;
        bool busy = false; // a job runs; its progress is shown
        bool loading = false;
        double progress = 0.0; // 0..1
        bool blink = false;    // the blink phase of REC and PAUSE while a recording is paused
        juce::String status;
        bool warning = false;

        bool operator== (const State&) const = default;
    };

    CounterDisplay();

    void setState (const State&);
    const State& state() const { return shown; }

    void paint (juce::Graphics&) override;

    // What the display shows, as functions of the state.
    static bool recLit (const State&);
    static bool pauseLit (const State&);
    static juce::String saveLoadText (const State&); // "SAVE 42%", "LOAD" or "SAVE"
    static bool saveLoadLit (const State&);
    // The left edge of the DUR and SEL rows, in design units: right of the main time.
    static float smallRowsX (const State&);

    static constexpr float designWidth = 660.0f, designHeight = 110.0f;

private:
    State shown;
};

} // namespace spoolbox::ui
