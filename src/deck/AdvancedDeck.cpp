/*
 * Lays out and runs the multitrack face of the deck: the timeline lanes, a strip for the selected
 * track and a master strip, around the controls it takes from DeckBase. Two saved flags decide
 * which strips show, and resized() derives the captions, the visibility and the lanes' width from
 * them, so a toggle only flips its flag, stores it and lays out again. The keys act on the
 * Session, and refresh() reads the Session's state back into them before it passes the tick on to
 * the lanes and strips. The painted plates and labels use the same fixed coordinates as the
 * layout.
 */
#include "AdvancedDeck.h"

#include "SessionReads.h"
#include "look/Drawing.h"
#include "look/Fonts.h"
#include "look/Skin.h"

namespace spoolbox::ui
{

AdvancedDeck::AdvancedDeck (Session& s)
    : DeckBase (s, 1500, 846), lanes (s), trackStrip (s, ChannelStrip::Kind::track),
      masterStrip (s, ChannelStrip::Kind::master)
{
    addAndMakeVisible (lanes);
    addAndMakeVisible (trackStrip);
    addAndMakeVisible (masterStrip);

    // Read before the resized() call at the end, which needs both flags; without a saved value
    // both strips show.
    auto& settings = polled::settings (session);
    showTrackEffects = settings.getBoolValue ("showTrackEffects", true);
    showMasterStrip = settings.getBoolValue ("showMasterStrip", true);

    const std::pair<SmallKey*, const char*> keys[] = {
        { &effectsKey, "Hide/show the selected track's effects strip to give the timeline more room; processing "
                       "stays on" },
        { &masterKey, "Hide/show the master strip to give the timeline more room; the mix stays unchanged" },
        { &splitKey, "Split a clip on the selected track at the playhead (S). Undo joins it again." },
        { &scissorsKey, "Scissors: click inside a clip to split it. Escape returns to normal editing." },
    };
    for (const auto& [key, tip] : keys)
    {
        addAndMakeVisible (*key);
        // Clicking a key must not take the keyboard focus from wherever it is, or shortcuts such
        // as S and R could stop arriving there.
        key->setWantsKeyboardFocus (false);
        key->setTooltip (tip);
    }
    effectsKey.onClick = [this] { toggleTrackEffects(); };
    masterKey.onClick = [this] { toggleMasterStrip(); };
    splitKey.onClick = [this] { session.splitAtPlayhead(); };
    // Only flips the Session's state. The key's own look follows at the next refresh().
    scissorsKey.onClick = [this] { polled::setScissors (session, ! polled::scissors (session)); };

    autoRecLamp.setVisible (true);
    loopLamp.setVisible (true);
    pitchFxKey.setVisible (false); // the track strip carries pitch and reverb
    recKey.setTooltip ("Record onto the armed track (R), from the playhead - the other tracks play along");
    ejectKey.setTooltip ("Scrap the selected track's take, or the whole tape - Ctrl+Z brings it back");

    // Called by hand because it also sets the captions and hides the strips whose saved flag is
    // off.
    resized();
}

// Each strip costs its 180 plus a gap of 12, and 4 more widen the gap beside the lanes: 1432, 1236
// or 1044 for none, one or two strips. As the lanes start at 40, they end at 1472, 1276 or 1084,
// which leaves 16 before the first strip.
int AdvancedDeck::lanesWidth (int shownStrips)
{
    return shownStrips <= 0 ? 1432 : 1432 - 192 * shownStrips - 4;
}

// refresh() calls this on every tick, so an unchanged caption returns at once. Name and text are
// kept the same.
void AdvancedDeck::setCaption (SmallKey& key, const juce::String& caption)
{
    if (key.getButtonText() == caption)
        return;
    key.setName (caption);
    key.setButtonText (caption);
}

// Changes only what is shown and remembered; nothing is sent to the Session's audio, as the key's
// tooltip promises.
void AdvancedDeck::toggleTrackEffects()
{
    showTrackEffects = ! showTrackEffects;
    polled::settings (session).setValue ("showTrackEffects", showTrackEffects);
    resized();
}

void AdvancedDeck::toggleMasterStrip()
{
    showMasterStrip = ! showMasterStrip;
    polled::settings (session).setValue ("showMasterStrip", showMasterStrip);
    resized();
}

// All places are fixed numbers for the 1500 by 846 face given to DeckBase; nothing here depends on
// the current size. A new control needs room among these numbers and among those in
// paintFaceLabels().
void AdvancedDeck::resized()
{
    const std::pair<juce::Component*, juce::Rectangle<int>> fixed[] = {
        { &modeSwitch, { 400, 24, 180, 26 } },     { &colorsKey, { 592, 24, 66, 26 } },
        { &splitKey, { 680, 24, 100, 26 } },       { &scissorsKey, { 788, 24, 128, 26 } },
        { &sectionGrip, { 924, 24, 164, 26 } },    { &effectsKey, { 1100, 24, 180, 26 } },
        { &masterKey, { 1292, 24, 180, 26 } },     { &cassette, { 40, 70, 300, 210 } },
        { &leftMeter, { 352, 70, 236, 111 } },     { &rightMeter, { 598, 70, 236, 111 } },
        { &counter, { 352, 190, 482, 90 } },       { &sourceBox, { 850, 92, 234, 26 } },
        { &fullLevelLamp, { 850, 126, 234, 22 } }, { &autoRecLamp, { 850, 152, 234, 22 } },
        { &loopLamp, { 850, 178, 234, 22 } },      { &masterStrip, { 1292, 70, 180, 766 } },
    };
    for (const auto& [control, bounds] : fixed)
        control->setBounds (bounds);

    // The captions name what a click will do, not the present state.
    setCaption (effectsKey, showTrackEffects ? "HIDE EFFECTS" : "SHOW EFFECTS");
    setCaption (masterKey, showMasterStrip ? "HIDE MASTER" : "SHOW MASTER");
    trackStrip.setVisible (showTrackEffects);
    masterStrip.setVisible (showMasterStrip);
    // With the master strip hidden, the track strip moves into its place at the right edge, so the
    // lanes gain one unbroken stretch.
    trackStrip.setBounds (showMasterStrip ? 1100 : 1292, 70, 180, 766);
    lanes.setBounds (40, 290, lanesWidth ((showTrackEffects ? 1 : 0) + (showMasterStrip ? 1 : 0)), 362);

    // Each pair is the left edge and the width; the row shares its top and height.
    const std::pair<SmallKey*, std::pair<int, int>> smallKeys[] = {
        { &cutKey, { 40, 56 } },      { &keepKey, { 100, 56 } },    { &normalizeKey, { 160, 92 } },
        { &louderKey, { 256, 70 } },  { &quieterKey, { 330, 74 } }, { &reverseKey, { 408, 78 } },
        { &undoKey, { 490, 56 } },    { &redoKey, { 550, 56 } },    { &zoomOutKey, { 616, 64 } },
        { &zoomInKey, { 684, 64 } },  { &fitKey, { 752, 46 } },     { &albumKey, { 802, 46 } },
        { &cleanUpKey, { 854, 76 } }, { &timerKey, { 934, 58 } },   { &recSetupKey, { 996, 88 } },
    };
    for (const auto& [key, place] : smallKeys)
        key->setBounds (place.first, 662, place.second, 28);

    layOutTransportKeys (48, 728, 66, 5, 96);
    // The painted face is emptied along with the new layout, before the repaint is asked for.
    faceImage = {};
    repaint();
}

// The tape runs as far as its longest track, or as far as the recording has got.
double AdvancedDeck::reelLengthSamples (bool) const
{
    return (double) std::max (session.length(), polled::tape (session).extent().second);
}

// While recording, the playhead can be ahead of the end of the tape, and the larger one counts. A
// tape of 441000 samples at 44100 lasts 10 s; with the playhead at 529200 it shows 12 s.
double AdvancedDeck::counterDurationSeconds (bool recording, double) const
{
    auto end = (double) polled::tape (session).extent().second;
    if (recording)
        end = std::max (end, (double) session.playheadPosition());
    return end / session.sampleRate();
}

// Runs on each tick, so the keys are only touched when their state really differs, which spares
// needless repaints.
void AdvancedDeck::refresh (double elapsedSeconds)
{
    if (const bool on = session.canEdit(); splitKey.isEnabled() != on)
        splitKey.setEnabled (on);

    const int t = polled::transportCode (session);
    // The scissors key is greyed out in these four transport states. This is separate from
    // canEdit(), which governs the split key.
    const bool scissorsAllowed = t != 2 && t != 3 && t != 7 && t != 8;
    if (scissorsKey.isEnabled() != scissorsAllowed)
        scissorsKey.setEnabled (scissorsAllowed);
    const bool scissorsOn = polled::scissors (session);
    // Set without a notification: a notified change would run the key's onClick and flip the
    // scissors straight back.
    if (scissorsKey.getToggleState() != scissorsOn)
        scissorsKey.setToggleState (scissorsOn, juce::dontSendNotification);
    setCaption (scissorsKey, scissorsOn ? "SCISSORS ON" : "SCISSORS");

    // Each track's peak since the previous tick goes to the Session's track meter first: the
    // lanes and the strips read it.
    session.takeTrackMeters();
    lanes.refresh (elapsedSeconds);
    trackStrip.refresh (elapsedSeconds);
    masterStrip.refresh (elapsedSeconds);
}

void AdvancedDeck::zoomBy (double factor)
{
    lanes.zoomBy (factor, -1.0);
}

void AdvancedDeck::zoomToFit()
{
    lanes.zoomToFit();
}

// Paints from back to front, so the order matters: the face plate first, then the labels, then
// each panel over its own shadow with its text on top.
void AdvancedDeck::paintFaceLabels (juce::Graphics& g)
{
    paintFacePlate (g);

    drawEngravedText (g, "RECORD FROM", { 850.0f, 72.0f, 234.0f, 16.0f }, juce::Justification::centredLeft,
                      uiFont (11.5f, juce::Font::bold));
    const std::pair<const char*, float> hints[] = {
        { "R ON A TRACK ARMS IT. REC RECORDS ONTO IT", 210.0f },
        { "FROM THE PLAYHEAD, WHILE THE OTHERS PLAY.", 224.0f },
        { "DROP AUDIO FILES ONTO THE TRACKS TO IMPORT.", 246.0f },
        { "DRAG A GRIP OUT TO SEND AUDIO TO YOUR DAW.", 260.0f },
    };
    for (const auto& [text, y] : hints)
        drawEngravedText (g, text, { 850.0f, y, 234.0f, 14.0f }, juce::Justification::centredLeft,
                          uiFont (9.0f, juce::Font::bold));

    // The well behind the transport keys. Its shadow is the same shape 2 lower, drawn first, and
    // the gradient runs from its top at 700 to its bottom at 700 + 136 = 836. Moving the bay means
    // moving the gradient's ends too.
    const juce::Rectangle<float> bay (34.0f, 700.0f, 806.0f, 136.0f);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (bay.translated (0.0f, 2.0f), 10.0f);
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xFF262628), 0.0f, 700.0f, juce::Colour (0xFF101011), 0.0f, 836.0f, false));
    g.fillRoundedRectangle (bay, 10.0f);
    drawEngravedOutline (g, bay, 10.0f);

    // Comes after the bay is filled, which would otherwise cover the captions.
    paintKeyCaptions (g);

    // The name plate, built like the bay: shadow 1.5 lower, gradient from 710 to 710 + 116 = 826.
    // The lines of text below are placed by absolute numbers and don't follow the plate.
    const juce::Rectangle<float> plate (856.0f, 710.0f, 228.0f, 116.0f);
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.fillRoundedRectangle (plate.withY (711.5f), 8.0f);
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xFF2A2A2C), 0.0f, 710.0f, juce::Colour (0xFF151516), 0.0f, 826.0f, false));
    g.fillRoundedRectangle (plate, 8.0f);

    // The lettering takes its colours from the current skin, while the plates keep fixed greys.
    const auto& skin = currentSkin();
    g.setColour (skin.wave);
    g.setFont (logoFont (20.0f));
    g.drawText ("Spoolbox", juce::Rectangle<float> (856.0f, 710.0f, 228.0f, 60.0f), juce::Justification::centred,
                false);
    g.setColour (skin.wave.withAlpha (0.8f));
    g.setFont (uiFont (9.5f, juce::Font::bold));
    g.drawText ("by Fernwhistle", juce::Rectangle<float> (856.0f, 750.0f, 228.0f, 14.0f), juce::Justification::centred,
                false);
    g.setColour (skin.bandText.withAlpha (0.7f));
    // The middle dot is two UTF-8 bytes, so the text is wrapped in CharPointer_UTF8; a plain
    // literal would be read as ASCII. The font set for the line above still applies to this one
    // and the next.
    g.drawText (juce::CharPointer_UTF8 ("MULTITRACK  \xc2\xb7  UP TO 16 TRACKS"),
                juce::Rectangle<float> (856.0f, 770.0f, 228.0f, 16.0f), juce::Justification::centred, false);
    g.drawText (juce::CharPointer_UTF8 ("EQ  \xc2\xb7  COMPRESSOR  \xc2\xb7  TAPE"),
                juce::Rectangle<float> (856.0f, 788.0f, 228.0f, 16.0f), juce::Justification::centred, false);
}

} // namespace spoolbox::ui
