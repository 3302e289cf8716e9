#pragma once

#include "DeckBase.h"
#include "GestureRule.h"
#include "WaveformSlot.h"
#include "look/TapeKnob.h"

namespace spoolbox::ui
{

// The one-take face: the shared deck on a 1200 x 780 design area with the take's waveform and
// the FADE IN, VOLUME and FADE OUT knobs.
class SimpleDeck : public DeckBase
{
public:
    explicit SimpleDeck (Session& session);

    WaveformSlot waveform;
    TapeKnob fadeInKnob, volumeKnob, fadeOutKnob;
    std::array<TapeKnob*, 3> knobs { &fadeInKnob, &volumeKnob, &fadeOutKnob };
    GestureRule gestures;

    void resized() override;
    void refresh (double elapsedSeconds) override;
    void zoomBy (double factor) override;
    void zoomToFit() override;
    void paintFaceLabels (juce::Graphics&) override;
    void paintReadouts (juce::Graphics&) override;

    // The longest fade the knobs reach: the trimmed take, held to 0.01 .. 30 s.
    double maxFadeSeconds() const;
    static juce::Rectangle<int> readoutBounds (int knobIndex);
    static juce::String fadeText (double seconds);
    static juce::String gainText (double db);

protected:
    double reelLengthSamples (bool recording) const override;
    double counterDurationSeconds (bool recording, double reelLength) const override;

private:
    void setUpKnobs();
    void setFade (bool fadeIn, double seconds);

    std::array<double, 3> shownValues {};
};

} // namespace spoolbox::ui
