/*
 * Lays out, paints and updates the one-take face and ties its three knobs to the Session's current
 * edit. A knob change copies the edit, alters one field and hands the copy back through setEdit;
 * refresh later reads the edit and moves the knobs to match, leaving out the one being dragged.
 * The edit keeps fades in samples and the knobs show seconds, so both directions convert with the
 * session's sample rate. The knobs array, knobCentres, knobLabels and the values in refresh share
 * one order: fade in, volume, fade out.
 */
#include "SimpleDeck.h"

#include "SessionReads.h"
#include "look/ApproximatelyEqual.h"
#include "look/Drawing.h"
#include "look/Fonts.h"
#include "look/Skin.h"

namespace spoolbox::ui
{

namespace
{
// Centre x of each knob in design units. Knob, caption and read-out are all placed from it, so
// they move together. The centres are 105 apart and the read-outs 104 wide, which leaves one unit
// between neighbours: 905 + 52 = 957, 1010 - 52 = 958.
constexpr int knobCentres[] = { 905, 1010, 1115 };
const char* const knobLabels[] = { "FADE IN", "VOLUME", "FADE OUT" };
} // namespace

SimpleDeck::SimpleDeck (Session& s) : DeckBase (s, 1200, 780), waveform (makeTakeWaveform (s)), gestures (s)
{
    addAndMakeVisible (*waveform.view);
    // resized places none of these three itself, so they are kept hidden on this face.
    reverseKey.setVisible (false);
    autoRecLamp.setVisible (false);
    loopLamp.setVisible (false);
    setUpKnobs();
    // A base constructor cannot reach this class's override, so it is called here, once the
    // waveform view and the knobs are children, to give them their bounds.
    resized();
}

// A 12 s trim gives 12, a 200 s trim 30. An empty trim gives 0.01 rather than 0, which keeps the
// fade knobs' toProportion from dividing by zero.
double SimpleDeck::maxFadeSeconds() const
{
    const auto& edit = session.currentEdit();
    return juce::jlimit (0.01, 30.0, (double) (edit.trimOut - edit.trimIn) / session.sampleRate());
}

void SimpleDeck::setUpKnobs()
{
    for (auto* knob : knobs)
    {
        addAndMakeVisible (*knob);
        // start and end bracket the drag; refresh asks gestures which knob is held and leaves that
        // one's value alone.
        knob->onDragStart = [this, knob] { gestures.start (knob); };
        knob->onDragEnd = [this, knob] { gestures.end (knob); };
    }

    // Linear from -40 to +24 dB: half a turn is 0.5 * 64 - 40 = -8 dB, and 0 dB sits at 40 / 64 =
    // 0.625. The two functions must stay inverses of each other, or the knob's position and its
    // value would disagree.
    volumeKnob.fromProportion = [] (double p) { return p * 64.0 - 40.0; };
    volumeKnob.toProportion = [] (double v) { return (v + 40.0) / 64.0; };
    volumeKnob.defaultValue = 0.0;
    volumeKnob.setTooltip ("VOLUME of the take, heard at once - also while it plays. Double-click for 0 dB.");
    volumeKnob.onChange = [this] (double v)
    {
        auto edit = session.currentEdit();
        edit.gain = (float) v;
        session.setEdit (edit);
    };

    for (auto* knob : { &fadeInKnob, &fadeOutKnob })
    {
        // Squaring gives short fades more of the turn: with a 20 s limit, half a turn is 20 * 0.25
        // = 5 s, and sqrt (5 / 20) = 0.5 leads back. The limit is worked out at each call, so the
        // same seconds map to another position once the trim changes. The max in toProportion
        // keeps a negative value out of the root.
        knob->fromProportion = [this] (double p) { return maxFadeSeconds() * p * p; };
        knob->toProportion = [this] (double v) { return std::sqrt (std::max (v, 0.0) / maxFadeSeconds()); };
        knob->defaultValue = 0.0;
    }
    fadeInKnob.setTooltip ("FADE IN length. Or drag the square at the waveform's top left. Double-click for none.");
    fadeOutKnob.setTooltip ("FADE OUT length. Or drag the square at the waveform's top right. Double-click for none.");
    fadeInKnob.onChange = [this] (double seconds) { setFade (true, seconds); };
    fadeOutKnob.onChange = [this] (double seconds) { setFade (false, seconds); };
}

// A fade stops where the other one begins, so the two never overlap.
void SimpleDeck::setFade (bool fadeIn, double seconds)
{
    auto edit = session.currentEdit();
    const auto n = juce::roundToInt (seconds * session.sampleRate());
    const auto other = fadeIn ? edit.fadeOut : edit.fadeIn;
    // Held between 0 and the room the other fade leaves: with a trim of 100 to 1000 and the other
    // fade at 300, there is 900 - 300 = 600, so a request for 800 becomes 600. The inner max stops
    // that room from going below zero. n is an int, so the comparison is set to 64 bits
    // explicitly.
    const auto length =
        n < 0 ? 0 : std::min<juce::int64> (n, std::max<juce::int64> (0, edit.trimOut - edit.trimIn - other));
    (fadeIn ? edit.fadeIn : edit.fadeOut) = length;
    session.setEdit (edit);
}

// refresh repaints this area and paintReadouts draws in it, so both must take it from here. The
// index is not checked and has to be 0 to 2.
juce::Rectangle<int> SimpleDeck::readoutBounds (int i)
{
    return { knobCentres[i] - 52, 748, 104, 16 };
}

// Under 5 ms counts as no fade. 2.5 reads "2.50 s" and 12.34 reads "12.3 s".
juce::String SimpleDeck::fadeText (double seconds)
{
    if (seconds < 0.005)
        return "OFF";
    return juce::String (seconds, seconds < 10.0 ? 2 : 1) + " s";
}

// Only the plus has to be added, as a negative number brings its own sign: 3.5 reads "+3.5 dB", -6
// reads "-6.0 dB".
juce::String SimpleDeck::gainText (double db)
{
    return (db > 0.0 ? "+" : "") + juce::String (db, 1) + " dB";
}

void SimpleDeck::resized()
{
    modeSwitch.setBounds (400, 24, 180, 26);
    colorsKey.setBounds (592, 24, 66, 26);
    sectionGrip.setBounds (664, 24, 100, 26);
    sourceBox.setBounds (770, 26, 250, 26);
    fullLevelLamp.setBounds (1034, 26, 128, 26);
    cassette.setBounds (40, 76, 430, 276);
    leftMeter.setBounds (500, 76, 322, 152);
    rightMeter.setBounds (838, 76, 322, 152);
    counter.setBounds (500, 242, 660, 110);
    waveform.view->setBounds (40, 366, 1120, 236);
    layOutTransportKeys (48, 678, 66, 5, 86);

    // Each key with its x and width; y and height are the same for the whole row. A wider key
    // means moving those to its right: cutKey ends at 40 + 56 = 96 and keepKey starts at 100. The
    // last one ends at 1068 + 92 = 1160, level with the waveform's right edge.
    const std::pair<SmallKey*, std::pair<int, int>> smallKeys[] = {
        { &cutKey, { 40, 56 } },      { &keepKey, { 100, 56 } },    { &normalizeKey, { 160, 92 } },
        { &louderKey, { 256, 70 } },  { &quieterKey, { 330, 74 } }, { &undoKey, { 410, 56 } },
        { &redoKey, { 470, 56 } },    { &zoomOutKey, { 536, 64 } }, { &zoomInKey, { 604, 64 } },
        { &fitKey, { 672, 46 } },     { &pitchFxKey, { 740, 96 } }, { &albumKey, { 842, 62 } },
        { &cleanUpKey, { 910, 84 } }, { &timerKey, { 1000, 62 } },  { &recSetupKey, { 1068, 92 } },
    };
    for (const auto& [key, place] : smallKeys)
        key->setBounds (place.first, 612, place.second, 28);

    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds (knobCentres[i] - 38, 674, 76, 76);

    // Leaves a null image, so no picture from the earlier layout is kept.
    faceImage = {};
    repaint();
}

double SimpleDeck::reelLengthSamples (bool recording) const
{
    return recording ? (double) session.currentEdit().length() : (double) session.length();
}

// Timeline seconds, like the position: at another speed the take plays longer or shorter.
double SimpleDeck::counterDurationSeconds (bool recording, double reelLength) const
{
    const double rate = session.sampleRate();
    // reelLength is in samples, so 480000 at 48000 Hz is 10 s; the trim plays no part while
    // recording.
    if (recording)
        return reelLength / rate;
    const auto& edit = session.currentEdit();
    // Both trim ends are mapped to the timeline before subtracting, so an offset common to the two
    // cancels out and only the played length remains.
    return (session.editedToTimeline (0, (double) edit.trimOut) - session.editedToTimeline (0, (double) edit.trimIn)) /
           rate;
}

void SimpleDeck::refresh (double)
{
    // The slot's functions may be unset, so each is tested before it is called, here and in the
    // two zoom methods.
    if (waveform.refresh)
        waveform.refresh();

    const auto& edit = session.currentEdit();
    const double rate = session.sampleRate();
    const bool editable = session.canEdit();
    const std::array<double, 3> values { (double) edit.fadeIn / rate, (double) edit.gain,
                                         (double) edit.fadeOut / rate };

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto* knob = knobs[i];
        // setFade may have stored a shorter fade than the hand asks for. Writing that back during
        // the drag would pull the knob away from the mouse; it settles on the stored value once
        // the drag is over.
        if (knob != gestures.activeControl())
            knob->setValue (values[i]);
        if (knob->isEnabled() != editable)
        {
            knob->setEnabled (editable);
            knob->setAlpha (editable ? 1.0f : 0.55f);
        }
        // Only a read-out whose value changed is repainted, apart from the held knob's, which is
        // repainted at each refresh.
        if (! approximatelyEqual (shownValues[i], knob->value) || knob == gestures.activeControl())
        {
            shownValues[i] = knob->value;
            repaint (readoutBounds ((int) i).expanded (2));
        }
    }
}

void SimpleDeck::zoomBy (double factor)
{
    if (waveform.zoomBy)
        waveform.zoomBy (factor);
}

void SimpleDeck::zoomToFit()
{
    if (waveform.zoomToFit)
        waveform.zoomToFit();
}

void SimpleDeck::paintFaceLabels (juce::Graphics& g)
{
    paintFacePlate (g);
    const auto list = sourceBox.getBounds().toFloat();
    drawEngravedText (g, "RECORD FROM", { 650.0f, list.getY(), 112.0f, list.getHeight() },
                      juce::Justification::centredRight, uiFont (11.5f, juce::Font::bold));

    // The bed is painted from back to front: a shadow two units lower, the fill over it, then the
    // outline. The gradient runs over the bed's own height, 652 to 652 + 118 = 770, so the two
    // have to change together.
    const juce::Rectangle<float> bed (34.0f, 652.0f, 1132.0f, 118.0f);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (bed.translated (0.0f, 2.0f), 10.0f);
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xFF262628), 0.0f, 652.0f, juce::Colour (0xFF101011), 0.0f, 770.0f, false));
    g.fillRoundedRectangle (bed, 10.0f);
    drawEngravedOutline (g, bed, 10.0f);

    g.setColour (juce::Colours::white.withAlpha (0.08f));
    // The divider stands left of the first knob's caption, which begins at 905 - 52 = 853.
    g.drawVerticalLine (842, 662.0f, 760.0f);
    paintKeyCaptions (g);

    g.setColour (currentSkin().bandText);
    g.setFont (uiFont (11.5f, juce::Font::bold));
    for (int i = 0; i < 3; ++i)
        g.drawText (knobLabels[i], juce::Rectangle<int> (knobCentres[i] - 52, 656, 104, 16),
                    juce::Justification::centred, false);
}

void SimpleDeck::paintReadouts (juce::Graphics& g)
{
    g.setColour (currentSkin().wave);
    g.setFont (uiFont (12.0f, juce::Font::bold));
    // refresh often asks for a single read-out, so those outside the clip are skipped.
    const auto clip = g.getClipBounds();
    for (int i = 0; i < 3; ++i)
        if (readoutBounds (i).intersects (clip))
            g.drawText (i == 1 ? gainText (knobs[(size_t) i]->value) : fadeText (knobs[(size_t) i]->value),
                        readoutBounds (i), juce::Justification::centred, false);
}

} // namespace spoolbox::ui
