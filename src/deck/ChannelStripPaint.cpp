// The channel strip's layout, face and the DRAG THE MIX grip.
#include "ChannelStrip.h"
#include "SessionReads.h"
#include "StripTexts.h"
#include "look/Drawing.h"
#include "look/Fonts.h"
#include "look/Skin.h"

namespace spoolbox::ui
{

namespace
{
// Two knobs of this side at x 19 and 109 leave an equal margin of 19 at both edges of the 180 wide
// strip.
constexpr int knobSide = 52;
constexpr float corner = 9.0f;
constexpr int minimumGripDrag = 6;
} // namespace

juce::Rectangle<int> ChannelStrip::readoutArea (const juce::Component& knob)
{
    // The area sits right under the knob and reaches 22 past each side, so a text wider than the
    // knob fits. For highKnob it covers y 110 to 122, clear of the MID FREQ caption that starts at
    // 126.
    const auto b = knob.getBounds();
    return { b.getX() - 22, b.getBottom(), b.getWidth() + 44, 12 };
}

juce::Rectangle<int> ChannelStrip::gripArea() const
{
    // Painting, hit testing and the repaint in refresh share this rectangle. At the design width
    // it is 144 wide; the limit keeps a very narrow strip from giving a negative width.
    return { 18, 736, juce::jmax (0, getWidth() - 36), 24 };
}

// Positions are fixed for the design size and don't scale. They must agree with the section
// headings and the gain reduction bar, which paint places by numbers of its own.
void ChannelStrip::resized()
{
    const auto place = [] (TapeKnob& knob, int x, int y) { knob.setBounds (x, y, knobSide, knobSide); };
    place (highKnob, 19, 58);
    place (midKnob, 109, 58);
    place (midFreqKnob, 19, 138);
    place (lowKnob, 109, 138);
    lowCutSwitch.setBounds (30, 206, 120, 20);
    place (thresholdKnob, 19, 258);
    place (ratioKnob, 109, 258);
    place (attackKnob, 19, 338);
    place (releaseKnob, 109, 338);

    if (isMaster())
    {
        place (tapeKnob, 64, 450);
        levelFader.setBounds (34, 520, 80, 210);
        meter.setBounds (122, 534, 9, 182);
        meterRight.setBounds (134, 534, 9, 182);
        return;
    }
    // The track's fader is shorter than the master's, ending at 702, to leave room for the effects
    // key at 706 and the mute and solo keys at 736.
    place (panKnob, 19, 450);
    place (speedKnob, 109, 450);
    levelFader.setBounds (34, 516, 80, 186);
    meter.setBounds (124, 530, 10, 158);
    fxKey.setBounds (18, 706, 144, 22);
    muteKey.setBounds (34, 736, 52, 24);
    soloKey.setBounds (94, 736, 52, 24);
}

// The order makes the heading: a line across the strip, then a plate as wide as the text plus 12
// that hides its middle, then the text on the plate.
void ChannelStrip::paintSection (juce::Graphics& g, const juce::String& label, float y) const
{
    const auto& skin = currentSkin();
    const float w = (float) getWidth();
    g.setColour (skin.wave.withAlpha (0.25f));
    g.drawLine (12.0f, y + 6.0f, w - 12.0f, y + 6.0f, 1.0f);

    const auto font = uiFont (9.5f, juce::Font::bold);
    const float plateWidth = font.getStringWidthFloat (label) + 12.0f;
    const juce::Rectangle<float> plate ((w - plateWidth) / 2.0f, y, plateWidth, 12.0f);
    g.setColour (juce::Colour (0xFF1D1D1F));
    g.fillRect (plate);
    g.setColour (skin.wave.withAlpha (0.8f));
    g.setFont (font);
    drawTextIfVisible (g, label, plate, juce::Justification::centred);
}

void ChannelStrip::paintGainReduction (juce::Graphics& g) const
{
    const auto& skin = currentSkin();
    const float w = (float) getWidth();
    const float full = juce::jmax (0.0f, w - 80.0f);
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (20.0f, 406.0f, full, 8.0f, 2.0f);
    // A reduction of 20 dB fills the bar. At the design width the bar is 100 long, so 5 dB gives
    // 25, drawn from x 95 to 120: it grows from right to left. The limit also turns the starting
    // value of -1 into an empty bar.
    const float length = full * juce::jlimit (0.0f, 1.0f, shownGainReduction / 20.0f);
    if (length > 0.0f)
    {
        g.setColour (skin.red.withAlpha (0.85f));
        g.fillRoundedRectangle (20.0f + full - length, 406.0f, length, 8.0f, 2.0f);
    }
    g.setColour (skin.bandText.withAlpha (0.7f));
    g.setFont (uiFont (9.5f));
    drawTextIfVisible (g, gainReductionText (shownGainReduction), { w - 56.0f, 402.0f, 54.0f, 16.0f },
                       juce::Justification::centredLeft);
}

void ChannelStrip::paintGrip (juce::Graphics& g) const
{
    const auto& skin = currentSkin();
    const bool audio = polled::tape (session).hasAudio();
    const float w = (float) getWidth();
    g.setColour (juce::Colour (0xFF3A342B).withMultipliedAlpha (audio ? 1.0f : 0.4f));
    g.fillRoundedRectangle (gripArea().toFloat(), 4.0f);
    g.setColour (skin.cream.withAlpha (audio ? 0.85f : 0.3f));
    // Three short lines at y 744, 747.5 and 751. These and the text use fixed positions inside
    // gripArea, so moving that rectangle means moving them as well.
    for (int i = 0; i < 3; ++i)
        g.fillRect (26.0f, 744.0f + 3.5f * (float) i, 10.0f, 1.2f);
    g.setFont (uiFont (10.0f, juce::Font::bold));
    drawTextIfVisible (g, "DRAG THE MIX", { 42.0f, 736.0f, juce::jmax (0.0f, w - 60.0f), 24.0f },
                       juce::Justification::centredLeft);
}

// Draws from the shown fields and the knobs' own values, so a change in the model appears only
// after refresh has taken it over. The shadow goes first, shifted down by 2, and the body covers
// all but its edge.
void ChannelStrip::paint (juce::Graphics& g)
{
    const auto& skin = currentSkin();
    const auto b = getLocalBounds().toFloat();
    const float w = b.getWidth(), h = b.getHeight();

    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.fillRoundedRectangle (0.0f, 2.0f, w, h, corner);
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xFF27272A), 0.0f, 0.0f, juce::Colour (0xFF121213), 0.0f, h, false));
    g.fillRoundedRectangle (b, corner);
    drawEngravedOutline (g, b, corner);

    if (isMaster())
    {
        g.setColour (skin.wave);
        g.setFont (uiFont (14.0f, juce::Font::bold));
    }
    else
    {
        g.setColour (skin.cream);
        g.setFont (uiFont (13.0f, juce::Font::bold));
    }
    drawTextIfVisible (g, shownName, { 10.0f, 6.0f, w - 20.0f, 22.0f }, juce::Justification::centred);

    paintSection (g, "EQ", 30.0f);
    paintSection (g, "COMPRESSOR", 230.0f);
    paintSection (g, isMaster() ? "TAPE" : "MIX", 422.0f);

    for (const auto& [knob, caption] : knobCaptions)
    {
        const auto k = knob->getBounds().toFloat();
        g.setColour (skin.bandText.withAlpha (0.85f));
        g.setFont (uiFont (9.5f, juce::Font::bold));
        drawTextIfVisible (g, caption, { k.getX() - 22.0f, k.getY() - 12.0f, k.getWidth() + 44.0f, 12.0f },
                           juce::Justification::centred);
        g.setColour (skin.wave);
        g.setFont (uiFont (10.0f));
        // Uses the knob's current value, so the text follows the hand during a drag.
        drawTextIfVisible (g, knob->textFor (knob->value), readoutArea (*knob).toFloat(), juce::Justification::centred);
    }

    paintGainReduction (g);
    if (isMaster())
        paintGrip (g);
}

// ---------------------------------------------------------------------------------------------
// DRAG THE MIX

void ChannelStrip::mouseDown (const juce::MouseEvent& e)
{
    // Cleared on every press, wherever it lands, so that each press can start one drag of its own.
    mixDragStarted = false;
    if (isMaster() && gripArea().contains (e.getMouseDownPosition()))
        mixDrag.pressed();
}

void ChannelStrip::mouseDrag (const juce::MouseEvent& e)
{
    // Tests where the press began, not where the pointer is now, so the drag still counts after
    // leaving the grip. A move of 5 pixels is ignored and 6 starts it.
    if (! isMaster() || mixDragStarted || ! gripArea().contains (e.getMouseDownPosition()) ||
        e.getDistanceFromDragStart() < minimumGripDrag)
        return;
    // Set before begin, so further mouse moves, even ones arriving while begin runs, can't start a
    // second drag.
    mixDragStarted = true;
    mixDrag.begin();
}

void ChannelStrip::mouseUp (const juce::MouseEvent&)
{
    // Called for both kinds of strip and for presses outside the grip, so released must accept a
    // call with no pressed before it.
    mixDrag.released();
}

} // namespace spoolbox::ui
