#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox::ui
{

// Radius of a tape pack holding this fill (0..1 of the tape), in cassette widths: 0.056 for a
// bare hub, 0.17 for a full pack; the area of the pack grows linearly with the tape on it.
float reelRadius (double fill);

// A C-90 cassette centred in the area (aspect 1.58 : 1). position is how far the tape has wound
// from the left reel to the right one; the label is written in handwriting when showLabel is set.
void drawCassette (juce::Graphics&, juce::Rectangle<float> area, double position, float leftAngle, float rightAngle,
                   const juce::String& label, bool hasAudio, bool recording, bool showLabel);

// The cassette in the deck's window: its packs follow the play position and its reels turn with
// the tape.
class CassetteView : public juce::Component
{
public:
    CassetteView();

    // Called on every timer tick with the tape position (0..1), the tape speed factor (0 standing,
    // 1 playing, larger when winding, negative backwards) and the time since the previous call.
    // Repaints only the reel window, and nothing while the tape stands still.
    void advanceReels (double position, float speed, double seconds);
    void setLabel (const juce::String& name, bool hasAudio, bool recording);

    void paint (juce::Graphics&) override;

    // The reel window in component coordinates, grown by 3 pixels and rounded outwards.
    juce::Rectangle<int> reelWindowArea() const;

    double position = 0.0;
    float leftAngle = 0.0f, rightAngle = 0.4f;
    juce::String label;
    bool hasAudio = false, recording = false;

    static constexpr double tapeSpeed = 0.3456; // cassette widths a second at normal play
};

} // namespace spoolbox::ui
