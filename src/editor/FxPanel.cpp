/*
 * Edits the pitch, speed and reverb settings of one track through eight knobs, a tick box, four
 * built-in presets and the user's stored presets. Each change goes through editMix(), which copies
 * the track's TrackMix, alters the copy and gives it back to the Session, so the panel holds no
 * second set of values beyond what the knobs show. Knob drags, the tick box and presets bracket
 * their edits in a Session gesture. Changes that do not come from a knob are followed by
 * refreshKnobs() where they move knob values. SAVE stores the track's mix, not the knob positions,
 * under the typed name.
 */
#include "FxPanel.h"

#include "PanelLook.h"
#include "deck/KnobCurves.h"
#include "look/Fonts.h"
#include "look/Skin.h"
#include "session/Session.h"

#include <cmath>

namespace spoolbox::ui
{

namespace
{

// Rounds to a whole number, so 0.854 reads as 85 %.
juce::String percent (double v)
{
    return juce::String (juce::roundToInt (v * 100.0)) + " %";
}

juce::String oneDecimal (double v)
{
    return juce::String (v, 1);
}

juce::String presetSummary (const juce::String& name, float speed, float mix)
{
    return name + ": " + percent (speed) + " speed, " + percent (mix) + " reverb. SAVE writes it this way.";
}

} // namespace

// The numbers after each name are speed, reverb amount, size, decay in seconds, pre-delay in
// milliseconds and damping. Those of OFF equal the defaults given to the knobs in the constructor,
// so change the two together. The tooltips repeat speed and reverb by hand and do not follow the
// numbers.
const std::array<FxPanel::Preset, 4> FxPanel::builtInPresets = { {
    { "OFF", 1.0f, 0.0f, 0.7f, 3.5f, 30.0f, 0.5f, "Full speed, no reverb" },
    { "SUBTLE", 0.92f, 0.2f, 0.65f, 2.6f, 25.0f, 0.55f, "92 % speed, 20 % reverb" },
    { "CLASSIC", 0.85f, 0.3f, 0.8f, 3.8f, 35.0f, 0.5f, "85 % speed, 30 % reverb - the usual slowed + reverb edit" },
    { "HEAVY", 0.78f, 0.42f, 0.95f, 5.5f, 45.0f, 0.4f, "78 % speed, 42 % reverb, a bigger hall" },
} };

FxPanel::FxPanel (Session& sessionToUse, int track)
    : gestures (sessionToUse), session (sessionToUse), trackIndex (track)
{
    const auto identity = [] (double v) { return v; };
    // Each knob gets a curve from its travel (0 to 1) to a value and the inverse curve, and the
    // two must undo each other. Here the travel covers 50 to 100 % speed: 0.7 of the way is 0.85,
    // and (0.85 - 0.5) * 2 is 0.7 again.
    setUpKnob (
        speed, [] (double p) { return 0.5 + 0.5 * p; }, [] (double v) { return (v - 0.5) * 2.0; }, 1.0,
        [] (double v) { return percent (v); }, [] (TrackMix& m, double v) { m.speed = (float) v; });
    // Anything that would round to 0 % reads OFF instead.
    setUpKnob (
        reverb, identity, identity, 0.0, [] (double v) { return v < 0.005 ? juce::String ("OFF") : percent (v); },
        [] (TrackMix& m, double v) { m.mix = (float) v; });
    // The words only label ranges of a continuous value. A limit belongs to the range above it, so
    // 0.25 is already HALL and 0.6 CATHEDRAL, as is the default of 0.7.
    setUpKnob (
        size, identity, identity, 0.7,
        [] (double v) {
            return juce::String (v < 0.25 ? "ROOM" : v < 0.6 ? "HALL" : "CATHEDRAL");
        },
        [] (TrackMix& m, double v) { m.size = (float) v; });
    // Both curves take the same two ends, in seconds, and must be changed as a pair.
    setUpKnob (
        decay, logScale (0.4, 12.0), logInverse (0.4, 12.0), 3.5, [] (double v) { return oneDecimal (v) + " s"; },
        [] (TrackMix& m, double v) { m.decay = (float) v; });
    // Squaring the travel gives finer control over short gaps: the middle of the knob is 37.5 ms,
    // not 75. The inverse clamps before the square root, so a negative value cannot become NaN,
    // and puts the default of 30 ms at about 0.45.
    setUpKnob (
        preDelay, [] (double p) { return 150.0 * p * p; },
        [] (double v) { return std::sqrt (juce::jlimit (0.0, 150.0, v) / 150.0); }, 30.0,
        [] (double v) { return juce::String (juce::roundToInt (v)) + " ms"; },
        [] (TrackMix& m, double v) { m.preDelay = (float) v; });
    setUpKnob (
        damping, identity, identity, 0.5,
        [] (double v) {
            return juce::String (v < 0.33 ? "BRIGHT" : v < 0.66 ? "NATURAL" : "DARK");
        },
        [] (TrackMix& m, double v) { m.damping = (float) v; });
    setUpKnob (
        widthKnob, identity, identity, 1.0, [] (double v) { return v < 0.05 ? juce::String ("MONO") : percent (v); },
        [] (TrackMix& m, double v) { m.width = (float) v; });
    // Rounds to tenths of a semitone, so a travel of 0.53 gives 0.72 and then 0.7, shown as "+0.7
    // st". Negative values bring their own sign, and zero has none.
    setUpKnob (
        pitch, [] (double p) { return std::round ((24.0 * p - 12.0) * 10.0) / 10.0; },
        [] (double v) { return (v + 12.0) / 24.0; }, 0.0,
        [] (double v) { return (v > 0.0 ? "+" : "") + oneDecimal (v) + " st"; },
        [] (TrackMix& m, double v) { m.pitch = (float) v; });
    // Zero semitones lies at the middle of the travel, (0 + 12) / 24, so the arc is set to start
    // there too.
    pitch.arcOrigin = 0.5;
    pitch.setTooltip (
        "Pitch in semitones, -12 to +12. Double-click: original pitch. Keep timing preserves clip length; "
        "untick for tape-style pitch and speed together.");

    addAndMakeVisible (keepTiming);
    keepTiming.setTooltip (
        "Change pitch without changing playback speed or clip length. Untick for tape-style pitch and speed together.");
    // The button has already switched when this runs, so its state is the new one. A click has no
    // drag to open and close a gesture, so it does both itself.
    keepTiming.onClick = [this]
    {
        const bool on = keepTiming.getToggleState();
        session.beginGesture();
        editMix ([on] (TrackMix& m) { m.pitchKeepTempo = on; });
        session.endGesture();
    };

    // Ties each knob to the text paint() draws above it. A knob left out here would get neither
    // caption nor value.
    captions = { { &pitch, "PITCH" }, { &speed, "SPEED" },        { &reverb, "REVERB" },   { &size, "SIZE" },
                 { &decay, "DECAY" }, { &preDelay, "PRE-DELAY" }, { &damping, "DAMPING" }, { &widthKnob, "WIDTH" } };
    speed.setTooltip ("How fast the take plays: 85 % is the classic slowed sound. The pitch drops with it, as on tape. "
                      "Double-click: 100 %.");
    reverb.setTooltip ("How much of the sound is hall. 20-40 % is the usual range. Double-click: off.");
    size.setTooltip ("The size of the hall");
    decay.setTooltip ("How long the hall rings on");
    preDelay.setTooltip ("The gap before the hall answers - more keeps the words clear");
    damping.setTooltip ("How quickly the highs die away in the tail - darker is warmer");
    widthKnob.setTooltip ("How wide the hall spreads, mono to full stereo");

    // Key i applies preset i, so presetKeys must not outnumber builtInPresets.
    for (size_t i = 0; i < presetKeys.size(); ++i)
    {
        auto& key = presetKeys[i];
        addAndMakeVisible (key);
        key.setWantsKeyboardFocus (false);
        key.setTooltip (builtInPresets[i].tooltip);
        key.onClick = [this, i] { applyPreset (builtInPresets[i]); };
    }

    for (auto* key : { &myPresetsKey, &saveKey })
    {
        addAndMakeVisible (key);
        key->setWantsKeyboardFocus (false);
    }
    myPresetsKey.onClick = [this] { showMyPresets(); };
    myPresetsKey.setTooltip ("Your own presets: choose one, or delete one");
    saveKey.onClick = [this] { savePreset(); };
    saveKey.setTooltip ("Keeps these settings under the name in the box, for any take (the same name replaces it)");

    addAndMakeVisible (nameBox);
    stylePanelTextBox (nameBox, "Name this sound");
    const auto& skin = currentSkin();
    nameBox.setTextToShowWhenEmpty ("Name this sound", skin.bandText.withAlpha (0.4f));
    nameBox.setColour (juce::TextEditor::textColourId, skin.vfd);
    nameBox.setSelectAllWhenFocused (false);
    nameBox.setInputRestrictions (40);
    nameBox.onReturnKey = [this] { savePreset(); };

    // The size is set once all children exist, which lays them out. The knobs then take the
    // track's present values.
    setSize (width, height);
    refreshKnobs();
}

FxPanel::~FxPanel() = default;

juce::CallOutBox& FxPanel::launch (Session& session, int trackIndex, juce::Component& target)
{
    return launchPanelBox (std::make_unique<FxPanel> (session, trackIndex), target.getScreenBounds());
}

// Joins a knob to one field of the mix. The functions convert travel to value, value to travel,
// value to text, and write a value into a TrackMix. The callbacks capture the knob by reference,
// so it must be a member that lives as long as the panel.
void FxPanel::setUpKnob (TapeKnob& knob, std::function<double (double)> fromProportion,
                         std::function<double (double)> toProportion, double defaultValue,
                         std::function<juce::String (double)> textFor, std::function<void (TrackMix&, double)> edit)
{
    addAndMakeVisible (knob);
    knob.setScale (std::move (fromProportion), std::move (toProportion), defaultValue, std::move (textFor));
    knob.onDragStart = [this, &knob] { gestures.start (&knob); };
    knob.onDragEnd = [this, &knob] { gestures.end (&knob); };
    knob.onChange = [this, edit = std::move (edit)] (double v)
    {
        editMix ([&edit, v] (TrackMix& m) { edit (m, v); });
        // The value under the knob is painted by the panel, not by the knob, so the panel must
        // repaint as well.
        repaint();
    };
}

// Looks the track up afresh on each call, because the tape can go or lose tracks while the panel
// is open. Returns null without a tape or when the index is outside its tracks. The pointer leads
// into the tape's track list, so use it at once and do not store it.
const Track* FxPanel::track() const
{
    const auto& tape = session.tape();
    if (tape == nullptr || trackIndex < 0 || trackIndex >= (int) tape->tracks.size())
        return nullptr;
    return &tape->tracks[(size_t) trackIndex];
}

// Replaces the whole mix with an edited copy, so fields the edit does not touch keep their values.
// Without a track it does nothing and the edit is not called.
void FxPanel::editMix (const std::function<void (TrackMix&)>& edit)
{
    const auto* t = track();
    if (t == nullptr)
        return;
    auto mix = t->mix;
    edit (mix);
    session.setTrackMix (trackIndex, mix);
}

// Brings the knobs and the tick box in line with the track's mix. Without a track they keep what
// they show and only the repaint happens.
void FxPanel::refreshKnobs()
{
    if (const auto* t = track())
    {
        const auto& m = t->mix;
        speed.setValue (m.speed);
        reverb.setValue (m.mix);
        size.setValue (m.size);
        decay.setValue (m.decay);
        preDelay.setValue (m.preDelay);
        damping.setValue (m.damping);
        widthKnob.setValue (m.width);
        pitch.setValue (m.pitch);
        keepTiming.setToggleState (m.pitchKeepTempo, juce::dontSendNotification);
    }
    repaint();
}

// Applies a built-in preset as one gesture. Besides the preset's own values it resets the pitch to
// zero and turns keep timing on, while the width stays as the user set it.
void FxPanel::applyPreset (const Preset& preset)
{
    session.beginGesture();
    editMix (
        [&preset] (TrackMix& m)
        {
            m.speed = preset.speed;
            m.pitch = 0.0f;
            m.pitchKeepTempo = true;
            m.mix = preset.mix;
            m.size = preset.size;
            m.decay = preset.decay;
            m.preDelay = preset.preDelay;
            m.damping = preset.damping;
        });
    session.endGesture();
    refreshKnobs();
    // Of the built-in presets only OFF has no reverb, so the amount alone decides the message.
    // CLASSIC reads "classic: 85 % speed, 30 % reverb. SAVE writes it this way."
    if (preset.mix <= 0.0f)
        session.setStatus ("Back to full speed, no reverb.", false);
    else
        session.setStatus (presetSummary (juce::String (preset.name).toLowerCase(), preset.speed, preset.mix), false);
}

// Builds the menu whose result chooseMyPreset() decodes: 1 upwards applies a preset, 2000 upwards
// deletes one. The two ranges stay apart only while maxPresets is below 2000.
juce::PopupMenu FxPanel::myPresetsMenu (const std::vector<UserFxPreset>& presets, const TrackMix& current)
{
    juce::PopupMenu menu;
    if (presets.empty())
    {
        // A disabled line that only gives a hint; it cannot be chosen.
        menu.addItem (1000, "None yet: set the knobs, type a name, press SAVE", false);
        return menu;
    }
    const size_t shown = std::min (presets.size(), (size_t) maxPresets);
    juce::PopupMenu deletes;
    for (size_t i = 0; i < shown; ++i)
    {
        const auto& p = presets[i];
        // Menu ids start at 1 because a result of 0 means that nothing was chosen. The tick marks
        // presets that match the current mix.
        menu.addItem ((int) i + 1, p.name + "   (" + percent (p.speed) + " speed, " + percent (p.mix) + " reverb)",
                      true, p.matches (current));
        deletes.addItem (2000 + (int) i, p.name);
    }
    menu.addSeparator();
    menu.addSubMenu ("Delete", deletes);
    return menu;
}

// Acts on a menu result and tells whether it was one. It needs the same list the menu was built
// from: with three presets, 2 applies presets[1], 2001 deletes presets[1], and 4 is refused. The
// count is capped as in myPresetsMenu().
bool FxPanel::chooseMyPreset (int result, const std::vector<UserFxPreset>& presets)
{
    const int count = (int) std::min (presets.size(), (size_t) maxPresets);
    if (result <= 0)
        return false;
    if (result >= 2000 && result < 2000 + count)
    {
        const auto& name = presets[(size_t) (result - 2000)].name;
        // Deletes by name rather than by position, so the stored list need not have the order of
        // the one passed in.
        if (removeFxPreset (session.settings(), name))
            session.setStatus ("Deleted the preset \"" + name + "\".", false);
        else
            session.setStatus ("Kept for now, but the settings file could not be written.", true);
        return true;
    }
    if (result > count)
        return false;
    const auto& preset = presets[(size_t) result - 1];
    session.beginGesture();
    editMix ([&preset] (TrackMix& m) { m = preset.applyTo (m); });
    session.endGesture();
    // With the name in the box, turning a knob and pressing SAVE writes over this same preset.
    nameBox.setText (preset.name, juce::dontSendNotification);
    refreshKnobs();
    session.setStatus (presetSummary (preset.name, preset.speed, preset.mix), false);
    return true;
}

void FxPanel::showMyPresets()
{
    auto& settings = session.settings();
    const auto presets = loadFxPresets (settings);
    // Only reports the trouble; the menu still opens with whatever was loaded.
    if (fxPresetsUnreadable (settings))
        session.setStatus ("Your saved presets could not be read; the old text is kept in the settings file.", true);
    // Without a track the ticks compare with a default TrackMix.
    const auto current = track() != nullptr ? track()->mix : TrackMix();
    juce::Component::SafePointer<FxPanel> safe (this);
    myPresetsMenu (presets, current)
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&myPresetsKey),
                        [safe, presets] (int result)
                        {
                            if (safe != nullptr)
                                safe->chooseMyPreset (result, presets);
                        });
}

// Checks in turn for a track, a name and room for one more preset, and leaves the settings
// untouched if one is lacking.
void FxPanel::savePreset()
{
    const auto* t = track();
    if (t == nullptr)
        return;
    // Trimmed so that spaces around a name do not make it a different preset.
    const auto name = nameBox.getText().trim();
    if (name.isEmpty())
    {
        nameBox.grabKeyboardFocus();
        session.setStatus ("Type a name for this sound in the box, then press SAVE.", false);
        return;
    }
    auto& settings = session.settings();
    const auto presets = loadFxPresets (settings);
    // The comparison is exact and heeds case, so "Night" and "night" are two presets.
    const bool existed =
        std::any_of (presets.begin(), presets.end(), [&name] (const UserFxPreset& p) { return p.name == name; });
    // Saving over an existing name adds nothing to the count, so it is allowed even when the list
    // is full.
    if (! existed && (int) presets.size() >= maxPresets)
    {
        session.setStatus ("MY PRESETS holds 500 presets. Delete one, then SAVE.", true);
        return;
    }
    if (! storeFxPreset (settings, fxPresetFromMix (name, t->mix)))
    {
        session.setStatus ("Kept for now, but the settings file could not be written.", true);
        return;
    }
    session.setStatus (juce::String (existed ? "Saved over the preset " : "Saved the preset ") + "\"" + name +
                           "\". It is under MY PRESETS, for any take.",
                       false);
}

// Fixed positions that go with the fixed panel size. Each knob needs 13 pixels free above it for
// the caption and 13 below for the value, which paint() places from the knob's bounds.
void FxPanel::resized()
{
    for (size_t i = 0; i < presetKeys.size(); ++i)
        presetKeys[i].setBounds (16 + 98 * (int) i, 44, 92, 26);
    speed.setBounds (40, 104, 72, 72);
    reverb.setBounds (40, 216, 72, 72);
    size.setBounds (169, 108, 54, 54);
    decay.setBounds (255, 108, 54, 54);
    preDelay.setBounds (341, 108, 54, 54);
    damping.setBounds (169, 208, 54, 54);
    widthKnob.setBounds (255, 208, 54, 54);
    pitch.setBounds (341, 208, 54, 54);
    keepTiming.setBounds (310, 280, 102, 22);
    myPresetsKey.setBounds (16, 310, 112, 26);
    nameBox.setBounds (136, 310, 170, 26);
    saveKey.setBounds (314, 310, 90, 26);
}

void FxPanel::paint (juce::Graphics& g)
{
    paintPanelBackground (g, getLocalBounds().toFloat());
    const auto& skin = currentSkin();

    juce::String title = "PITCH / SLOWED + REVERB";
    if (session.mode() == Session::advancedDeck)
        if (const auto* t = track())
            title << "  -  " << t->name;
    g.setColour (skin.wave);
    g.setFont (uiFont (14.0f, juce::Font::bold));
    g.drawText (title, juce::Rectangle<int> (16, 12, getWidth() - 32, 20), juce::Justification::centredLeft);

    g.setColour (skin.wave.withAlpha (0.25f));
    // The two lines stop at 250 and resume at 310, leaving a gap exactly as wide as the box of the
    // heading between them.
    g.drawHorizontalLine (90, 160.0f, 250.0f);
    g.drawHorizontalLine (90, 310.0f, 400.0f);
    g.setColour (skin.bandText.withAlpha (0.5f));
    g.setFont (uiFont (9.5f));
    g.drawText ("THE HALL", juce::Rectangle<int> (250, 84, 60, 12), juce::Justification::centred);

    for (const auto& [knob, caption] : captions)
    {
        const auto b = knob->getBounds();
        g.setColour (skin.bandText.withAlpha (0.85f));
        g.setFont (uiFont (9.5f, juce::Font::bold));
        // The text boxes reach 24 pixels past the knob on both sides, making 102 for a small knob.
        // Small knobs stand 86 apart, so neighbouring boxes overlap by 16 and long captions would
        // run into each other.
        g.drawText (caption, juce::Rectangle<int> (b.getX() - 24, b.getY() - 13, b.getWidth() + 48, 12),
                    juce::Justification::centred);
        g.setColour (skin.wave);
        g.setFont (uiFont (10.5f));
        // Uses the knob's own text function, so the words and units match those given to
        // setUpKnob().
        g.drawText (knob->textFor (knob->value),
                    juce::Rectangle<int> (b.getX() - 24, b.getBottom(), b.getWidth() + 48, 13),
                    juce::Justification::centred);
    }

    g.setColour (skin.bandText.withAlpha (0.45f));
    g.setFont (uiFont (9.0f));
    g.drawText (
        "Heard at once. The take grows longer as it slows, and rings on for the hall's tail. SAVE writes it this "
        "way.",
        juce::Rectangle<int> (16, getHeight() - 20, getWidth() - 32, 14), juce::Justification::centredLeft);
}

} // namespace spoolbox::ui
