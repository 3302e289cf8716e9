/*
 * Draws the two-way slide switch and turns presses into requests. mouseDown compares the pressed
 * half with the stored flag and reports the wanted mode through onModeChange without changing
 * anything itself. The owner answers with setAdvanced, which stores the flag and repaints, so the
 * thumb stays put until then.
 */
#include "ModeSwitch.h"

#include "Fonts.h"
#include "KeyBasics.h"
#include "Skin.h"

namespace spoolbox::ui
{

ModeSwitch::ModeSwitch()
{
    makeFaceControl (*this);
}

void ModeSwitch::setAdvanced (bool shouldBeAdvanced)
{
    if (advanced == shouldBeAdvanced)
        return;
    advanced = shouldBeAdvanced;
    repaint();
}

void ModeSwitch::mouseDown (const juce::MouseEvent& e)
{
    // The exact middle counts as the left half: on a switch 100 wide, x = 50 asks for SIMPLE and
    // 50.5 for ADVANCED.
    const bool clickedAdvanced = e.position.x > (float) getWidth() / 2.0f;
    if (clickedAdvanced != advanced && onModeChange)
        onModeChange (clickedAdvanced);
}

void ModeSwitch::paint (juce::Graphics& g)
{
    const auto& skin = currentSkin();
    const auto r = keyRectangle (getLocalBounds().toFloat());
    const float corner = r.getHeight() / 2.0f;

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (r.translated (0.0f, 1.5f), corner);
    g.setColour (juce::Colour (0xff1c1c1d));
    g.fillRoundedRectangle (r, corner);

    const float half = r.getWidth() / 2.0f;
    // The thumb sits 2 px inside its half: 100 wide gives half = 50 and a 46 px thumb, starting 2
    // or 52 px in. The jmax calls keep a tiny switch from giving it a negative size.
    const auto thumb = juce::Rectangle<float> (r.getX() + 2.0f + (advanced ? half : 0.0f), r.getY() + 2.0f,
                                               juce::jmax (0.0f, half - 4.0f), juce::jmax (0.0f, r.getHeight() - 4.0f));
    g.setGradientFill (juce::ColourGradient (skin.wave.brighter (0.2f), 0.0f, thumb.getY(), skin.wave.darker (0.3f),
                                             0.0f, thumb.getBottom(), false));
    g.fillRoundedRectangle (thumb, thumb.getHeight() / 2.0f);

    g.setFont (uiFont (0.42f * r.getHeight(), juce::Font::bold));
    const auto dim = skin.bandText.withAlpha (0.6f);
    g.setColour (advanced ? dim : juce::Colours::black);
    g.drawText ("SIMPLE", r.withWidth (half), juce::Justification::centred, false);
    g.setColour (advanced ? juce::Colours::black : dim);
    g.drawText ("ADVANCED", r.withTrimmedLeft (half), juce::Justification::centred, false);
}

} // namespace spoolbox::ui
