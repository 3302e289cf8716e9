/*
 * Turns gain readings into a column of segments with a falling level and a held peak. setLevel
 * updates both from the reading and the time passed, and repaints only when a segment count
 * changes.
 */
#include "MeterBar.h"

#include "Skin.h"

#include <cmath>

namespace spoolbox::ui
{

MeterBar::MeterBar()
{
    setInterceptsMouseClicks (false, false);
}

int MeterBar::segmentsFor (float gain)
{
    // One segment per 3 dB above -45 dB: a gain of 0.1 is -20 dB, and 25 / 3 rounds up to 9.
    // Silence goes to -100 dB, as log10 of 0 has no finite value.
    const double dB = gain > 0.0f ? juce::jmax (-100.0, 20.0 * std::log10 ((double) gain)) : -100.0;
    return juce::jlimit (0, segmentCount, (int) std::ceil ((dB + 45.0) / 3.0));
}

void MeterBar::setLevel (float gain, double elapsed)
{
    if (! std::isfinite (gain) || gain < 0.0f)
        gain = 0.0f;
    if (! std::isfinite (elapsed) || elapsed < 0.0)
        elapsed = 0.0;

    // The level rises at once but falls by 24 dB a second: 0.25 s gives -6 dB, a factor of about
    // 0.5.
    const double fall = -24.0 * elapsed;
    const float factor = fall <= -100.0 ? 0.0f : (float) std::pow (10.0, fall / 20.0);
    level = juce::jmax (gain, level * factor);

    if (gain >= peak)
    {
        peak = gain;
        peakHoldLeft = peakHoldSeconds;
    }
    else
    {
        peakHoldLeft -= elapsed;
        if (peakHoldLeft <= 0.0)
            peak = level;
    }

    const int lit = segmentsFor (level), peakCount = segmentsFor (peak);
    if (lit == litSegments && peakCount == peakSegment)
        return;
    litSegments = lit;
    peakSegment = peakCount;
    repaint();
}

void MeterBar::paint (juce::Graphics& g)
{
    const auto& skin = currentSkin();
    const auto b = getLocalBounds().toFloat();
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (b, 2.0f);

    const auto inside = b.reduced (2.0f);
    const float H = inside.getHeight() / (float) segmentCount;
    const int lit = segmentsFor (level), peakCount = segmentsFor (peak);
    for (int i = 0; i < segmentCount; ++i)
    {
        const auto colour = i < 12 ? juce::Colour (0xff6fe08a) : i < 15 ? skin.wave : skin.red;
        // The peak lights a single segment; a peak count of 0 matches none.
        const bool on = i < lit || i + 1 == peakCount;
        g.setColour (on ? colour : colour.withAlpha (0.12f));
        g.fillRect (inside.getX(), inside.getBottom() - (float) (i + 1) * H + 0.75f, inside.getWidth(),
                    juce::jmax (0.0f, H - 1.5f));
    }
}

} // namespace spoolbox::ui
