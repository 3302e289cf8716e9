/*
 * Connects the strip's controls to the session's mix settings in both directions. The knobs, fader
 * and toggles get callbacks that write through editEq, editComp, editTrackMix or editMasterMix,
 * with gestureStep marking where each gesture starts and ends. In the other direction refresh
 * copies the stored values into the controls, feeds the meters and updates the shown fields that
 * paint reads. The two directions meet in the active gesture: a knob or level fader the user is
 * holding is skipped by refresh, so a tick can't pull it back mid-drag.
 */
#include "ChannelStrip.h"

#include "KnobCurves.h"
#include "SessionReads.h"
#include "StripTexts.h"
#include "editor/FxPanel.h"
#include "look/ApproximatelyEqual.h"

namespace spoolbox::ui
{

namespace
{
double gainFrom (double p)
{
    return p * 24.0 - 12.0;
}
// Inverse of gainFrom: 6 dB gives 18 / 24 = 0.75. Change both together, or a stored value would
// land at a different knob position from the one that produced it.
double gainTo (double v)
{
    return (v + 12.0) / 24.0;
}
// Runs downwards as the knob turns up: 0 gives 0 dB, 0.25 gives -10 and 1 gives -40. The default
// of 0 dB is therefore the left end, where the tooltip promises the compressor is off.
double thresholdFrom (double p)
{
    return p * -40.0;
}
double thresholdTo (double v)
{
    return v / -40.0;
}
// Pan is stored as -1 to 1, so the middle of the travel gives 0 and 0.75 gives 0.5, half way to
// the right.
double panFrom (double p)
{
    return 2.0 * p - 1.0;
}
double panTo (double v)
{
    return (v + 1.0) * 0.5;
}
// The tape amount is stored on the same scale as the knob's travel, so this serves as both
// directions of the conversion.
double same (double v)
{
    return v;
}
} // namespace

ChannelStrip::ChannelStrip (Session& s, Kind k) : session (s), kind (k), gestures (s), mixDrag (s, *this)
{
    // A default that can be replaced after construction; fxKey looks the function up on each
    // click, so a replacement takes effect at once.
    openFxPanel = [this] (int track, juce::Component& anchor) { FxPanel::launch (session, track, anchor); };
    setUpKnobs();
    setUpOtherControls();
    // Comes last because a change of size calls resized, which lays out the controls set up above.
    setSize (designWidth, designHeight);
}

ChannelStrip::~ChannelStrip() = default;

// Shared wiring for every knob. The callbacks keep a reference to the knob, so it must live as
// long as they do; the knobs passed here are members of the strip.
void ChannelStrip::setUpKnob (TapeKnob& knob, std::function<double (double)> fromProportion,
                              std::function<double (double)> toProportion, double defaultValue,
                              std::function<juce::String (double)> textFor, std::function<void (double)> onChange,
                              bool centredArc)
{
    addAndMakeVisible (knob);
    knob.setScale (std::move (fromProportion), std::move (toProportion), defaultValue, std::move (textFor));
    // The lit arc grows from the middle for values with a neutral centre, such as 0 dB between -12
    // and 12, and from the left end for the rest.
    knob.arcOrigin = centredArc ? 0.5 : 0.0;
    knob.onDragStart = [this, &knob] { gestureStep (&knob, true); };
    knob.onDragEnd = [this, &knob] { gestureStep (&knob, false); };
    // The strip, not the knob, paints the printed value, so the strip has to repaint after an
    // edit.
    knob.onChange = [this, change = std::move (onChange)] (double v)
    {
        change (v);
        repaint();
    };
}

void ChannelStrip::setUpKnobs()
{
    const auto eqKnob = [this] (TapeKnob& knob, float EqSettings::*field)
    {
        // The field pointer and the value are captured by copy because the callback runs long
        // after eqKnob has returned.
        setUpKnob (
            knob, gainFrom, gainTo, 0.0, formatDb,
            [this, field] (double v) { editEq ([field, v] (EqSettings& eq) { eq.*field = (float) v; }); }, true);
    };
    const auto compKnob = [this] (TapeKnob& knob, float CompSettings::*field, std::function<double (double)> from,
                                  std::function<double (double)> to, double defaultValue,
                                  std::function<juce::String (double)> text)
    {
        setUpKnob (
            knob, std::move (from), std::move (to), defaultValue, std::move (text),
            [this, field] (double v) { editComp ([field, v] (CompSettings& c) { c.*field = (float) v; }); }, false);
    };

    eqKnob (highKnob, &EqSettings::high);
    eqKnob (midKnob, &EqSettings::mid);
    // Wired by hand since it holds a frequency, not a gain: it needs its own scale and text, and
    // its arc starts at the left.
    setUpKnob (
        midFreqKnob, logScale (200.0, 8000.0), logInverse (200.0, 8000.0), 1000.0, formatHz,
        [this] (double v) { editEq ([v] (EqSettings& eq) { eq.midHz = (float) v; }); }, false);
    eqKnob (lowKnob, &EqSettings::low);
    compKnob (thresholdKnob, &CompSettings::threshold, thresholdFrom, thresholdTo, 0.0, thresholdText);
    compKnob (ratioKnob, &CompSettings::ratio, logScale (1.5, 10.0), logInverse (1.5, 10.0), 3.0, ratioText);
    compKnob (attackKnob, &CompSettings::attack, logScale (0.5, 100.0), logInverse (0.5, 100.0), 10.0, formatMs);
    compKnob (releaseKnob, &CompSettings::release, logScale (20.0, 1500.0), logInverse (20.0, 1500.0), 150.0, formatMs);

    // Both paint and refresh walk this list, so a knob left out gets no caption or printed value.
    // It holds pointers to members, which stay valid because the strip can't be copied.
    knobCaptions = { { &highKnob, "HIGH" },           { &midKnob, "MID" },
                     { &midFreqKnob, "MID FREQ" },    { &lowKnob, "LOW" },
                     { &thresholdKnob, "THRESHOLD" }, { &ratioKnob, "RATIO" },
                     { &attackKnob, "ATTACK" },       { &releaseKnob, "RELEASE" } };

    // Only the knobs of this kind are set up, shown and captioned. The others never enter
    // knobCaptions, so paint doesn't ask them for a text they were not given.
    if (isMaster())
    {
        setUpKnob (
            tapeKnob, same, same, 0.0, tapeText,
            [this] (double v) { editMasterMix ([v] (MasterMix& m) { m.tape = (float) v; }); }, false);
        knobCaptions.emplace_back (&tapeKnob, "TAPE");
        tapeKnob.setTooltip ("The sound of a cassette: saturation that rounds the peaks, a head bump in the lows, a "
                             "softer top, and wow & flutter");
    }
    else
    {
        setUpKnob (
            panKnob, panFrom, panTo, 0.0, panText,
            [this] (double v) { editTrackMix ([v] (TrackMix& m) { m.pan = (float) v; }); }, true);
        setUpKnob (
            speedKnob, logScale (0.5, 2.0), logInverse (0.5, 2.0), 1.0, speedText,
            [this] (double v) { editTrackMix ([v] (TrackMix& m) { m.speed = (float) v; }); }, true);
        knobCaptions.emplace_back (&panKnob, "PAN");
        knobCaptions.emplace_back (&speedKnob, "SPEED");
        panKnob.setTooltip ("Where the track sits, left to right (a balance: the middle is full level both sides). "
                            "Double-click for the middle.");
        speedKnob.setTooltip ("Varispeed: faster is higher and shorter, slower is lower and longer, as on tape. "
                              "Double-click for 1.00x.");
    }

    highKnob.setTooltip ("A high shelf at 8 kHz, up or down 12 dB");
    midKnob.setTooltip ("A bell at MID FREQ, up or down 12 dB");
    midFreqKnob.setTooltip ("Where the MID bell sits, 200 Hz to 8 kHz");
    lowKnob.setTooltip ("A low shelf at 100 Hz, up or down 12 dB");
    thresholdKnob.setTooltip ("The compressor turns down what goes over this level. All the way left: off.");
    ratioKnob.setTooltip ("How hard it turns down above the threshold: 4 : 1 lets 1 dB through for every 4 dB over");
    attackKnob.setTooltip ("How quickly it turns down");
    releaseKnob.setTooltip ("How quickly it lets go");
}

void ChannelStrip::setUpOtherControls()
{
    addAndMakeVisible (lowCutSwitch);
    lowCutSwitch.onBand = true; // the strip is dark: printed, not engraved
    lowCutSwitch.setTooltip ("Cut everything below 80 Hz");
    // A click has no drag, so it opens and closes its own gesture around the single edit; the edit
    // must stay between the two calls to belong to it.
    lowCutSwitch.onClick = [this]
    {
        gestureStep (&lowCutSwitch, true);
        const bool on = lowCutSwitch.getToggleState();
        editEq ([on] (EqSettings& eq) { eq.lowCut = on; });
        gestureStep (&lowCutSwitch, false);
    };

    addAndMakeVisible (levelFader);
    levelFader.onDragStart = [this] { gestureStep (&levelFader, true); };
    levelFader.onDragEnd = [this] { gestureStep (&levelFader, false); };
    levelFader.onChange = [this] (double db)
    {
        if (isMaster())
            editMasterMix ([db] (MasterMix& m) { m.volume = (float) db; });
        else
            editTrackMix ([db] (TrackMix& m) { m.volume = (float) db; });
    };
    addAndMakeVisible (meter);

    // The master stops here, so the mute, solo and effects keys are never added to it and its
    // mouse area at the bottom stays free for the grip.
    if (isMaster())
    {
        levelFader.setTooltip ("The level of the whole mix. Double-click for 0 dB.");
        addAndMakeVisible (meterRight);
        return;
    }

    levelFader.setTooltip ("The track's level in the mix. Double-click for 0 dB.");
    // The field pointer lets one lambda wire both keys. It is copied into the click handler, while
    // the key is held by reference to the member.
    const auto wireToggle = [this] (ToggleKey& key, bool TrackMix::*field)
    {
        addAndMakeVisible (key);
        key.onClick = [this, &key, field]
        {
            gestureStep (&key, true);
            const bool on = key.getToggleState();
            editTrackMix ([field, on] (TrackMix& m) { m.*field = on; });
            gestureStep (&key, false);
        };
    };
    wireToggle (muteKey, &TrackMix::mute);
    wireToggle (soloKey, &TrackMix::solo);
    muteKey.setTooltip ("Mute the track");
    soloKey.setTooltip ("Solo: hear only the soloed tracks");

    addAndMakeVisible (fxKey);
    fxKey.setTooltip ("Slow the track and put it in a hall: the slowed + reverb sound, with presets");
    fxKey.onClick = [this]
    {
        if (openFxPanel)
            openFxPanel (polled::advanced (session) ? session.selectedTrack() : 0, fxKey);
    };
}

void ChannelStrip::gestureStep (juce::Component* control, bool starting)
{
    if (starting)
        gestures.start (control);
    else
        gestures.end (control);
}

// ---------------------------------------------------------------------------------------------
// Where an edit goes

int ChannelStrip::editedTrack() const
{
    const int index = activeTrackIndex (session);
    return index >= 0 && index < (int) polled::tape (session).tracks.size() ? index : -1;
}

// Edits a copy of the whole mix and passes it back, so fields the edit doesn't touch keep their
// stored values and the change goes through the session. Without a track the edit is dropped.
void ChannelStrip::editTrackMix (const std::function<void (TrackMix&)>& edit)
{
    const int index = editedTrack();
    if (index < 0)
        return;
    auto mix = polled::tape (session).tracks[(size_t) index].mix;
    edit (mix);
    session.setTrackMix (index, mix);
}

void ChannelStrip::editMasterMix (const std::function<void (MasterMix&)>& edit)
{
    auto mix = polled::tape (session).master;
    edit (mix);
    session.setMasterMix (mix);
}

// Routes one edit to the master's or the track's EQ. Capturing edit by reference is sound because
// the inner call finishes before this one returns.
void ChannelStrip::editEq (const std::function<void (EqSettings&)>& edit)
{
    if (isMaster())
        editMasterMix ([&edit] (MasterMix& m) { edit (m.eq); });
    else
        editTrackMix ([&edit] (TrackMix& m) { edit (m.eq); });
}

void ChannelStrip::editComp (const std::function<void (CompSettings&)>& edit)
{
    if (isMaster())
        editMasterMix ([&edit] (MasterMix& m) { edit (m.comp); });
    else
        editTrackMix ([&edit] (TrackMix& m) { edit (m.comp); });
}

// With no track to edit this returns default settings, so refresh shows the EQ knobs at their
// defaults instead of the last track's values.
EqSettings ChannelStrip::currentEq() const
{
    if (isMaster())
        return polled::tape (session).master.eq;
    const int index = editedTrack();
    return index < 0 ? EqSettings() : polled::tape (session).tracks[(size_t) index].mix.eq;
}

CompSettings ChannelStrip::currentComp() const
{
    if (isMaster())
        return polled::tape (session).master.comp;
    const int index = editedTrack();
    return index < 0 ? CompSettings() : polled::tape (session).tracks[(size_t) index].mix.comp;
}

// ---------------------------------------------------------------------------------------------
// Refresh

void ChannelStrip::setKnob (TapeKnob& knob, double value)
{
    // A held knob belongs to the user, and an unchanged one needs no repaint; without the second
    // test every tick would redraw every readout.
    if (isTurning (knob) || approximatelyEqual (knob.value, value))
        return;
    knob.setValue (value);
    repaint (readoutArea (knob).expanded (2));
}

// Pulls everything from the session on each tick, so undo, a new selection or an edit made
// elsewhere shows up without any notification.
void ChannelStrip::refresh (double elapsed)
{
    const auto& tape = polled::tape (session);
    const auto eq = currentEq();
    const auto comp = currentComp();
    setKnob (highKnob, eq.high);
    setKnob (midKnob, eq.mid);
    setKnob (midFreqKnob, eq.midHz);
    setKnob (lowKnob, eq.low);
    setKnob (thresholdKnob, comp.threshold);
    setKnob (ratioKnob, comp.ratio);
    setKnob (attackKnob, comp.attack);
    setKnob (releaseKnob, comp.release);
    // Sending no notification keeps this from counting as a click, which would write the value
    // back as a new edit.
    lowCutSwitch.setToggleState (eq.lowCut, juce::dontSendNotification);

    juce::String title;
    float reduction = 0.0f;
    if (isMaster())
    {
        setKnob (tapeKnob, tape.master.tape);
        if (! isTurning (levelFader))
            levelFader.setValue (tape.master.volume);
        const auto& levels = session.lastMeter();
        meter.setLevel (levels.peakLeft, elapsed);
        meterRight.setLevel (levels.peakRight, elapsed);
        reduction = session.player().masterGainReduction.load();
        title = "MASTER";
    }
    else
    {
        const int index = editedTrack();
        // Without a track, pan, speed, level and the two keys keep what they last showed, while
        // the title becomes empty.
        if (index >= 0)
        {
            const auto& track = tape.tracks[(size_t) index];
            setKnob (panKnob, track.mix.pan);
            setKnob (speedKnob, track.mix.speed);
            if (! isTurning (levelFader))
                levelFader.setValue (track.mix.volume);
            muteKey.setToggleState (track.mix.mute, juce::dontSendNotification);
            soloKey.setToggleState (track.mix.solo, juce::dontSendNotification);
            title = track.name;
        }
        // The meter uses the index without the tape check, limited only by maxTracks, so it can
        // show a level for a track the tape doesn't hold yet.
        const int metered = activeTrackIndex (session);
        meter.setLevel (metered >= 0 && metered < maxTracks ? session.trackMeter()[(size_t) metered] : 0.0f, elapsed);
        reduction = session.player().trackGainReduction (metered);
    }

    if (title != shownName)
    {
        shownName = title;
        repaint (0, 0, getWidth(), 30);
    }
    // Compares with the last value drawn, not the last one read, so slow drift still adds up:
    // steps of 0.05 repaint on the third. The starting value of -1 makes a first reading of 0
    // repaint too.
    if (std::abs (reduction - shownGainReduction) > 0.1f)
    {
        shownGainReduction = reduction;
        repaint (gainReductionBand (getWidth()));
    }
    // setKnob leaves a held knob alone, so its printed value is refreshed here.
    for (const auto& [knob, caption] : knobCaptions)
        if (isTurning (*knob))
            repaint (readoutArea (*knob).expanded (2));

    if (isMaster())
    {
        // The grip is painted dimmer on a tape without audio, so it is redrawn only when that
        // state flips.
        if (const bool audio = tape.hasAudio(); audio != shownHasAudio)
        {
            shownHasAudio = audio;
            repaint (gripArea());
        }
        mixDrag.tick();
    }
}

} // namespace spoolbox::ui
