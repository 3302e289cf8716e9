// The deck's 60 Hz poll of the Session: meters, reels, counter, keys, lamps and the title.

#include "DeckBase.h"
#include "SessionReads.h"

namespace spoolbox::ui
{

// Passes on the time really elapsed, since timer callbacks can come late. After a stall of 3
// seconds the deck moves on by 0.25, and a clock difference below zero counts as 0.
void DeckBase::timerCallback()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    const double dt = juce::jlimit (0.0, 0.25, (now - lastTickMs) / 1000.0);
    lastTickMs = now;
    tick (dt);
}

// Reads the session and pushes the result into the controls; the decisions themselves are made by
// the functions in DeckStates. The limit on dt is repeated here so that it also holds for a direct
// call.
void DeckBase::tick (double dt)
{
    dt = juce::jlimit (0.0, 0.25, dt);
    const auto t = polled::transportCode (session);
    // Codes 2 and 3 are recording, 3 being paused; 4 is playing.
    const bool recording = t == 2 || t == 3;
    const bool running = recording || t == 4;
    const double rate = session.sampleRate();
    const auto playhead = session.playheadPosition();
    // At least one sample, so that an empty reel does not lead to a division by zero below.
    const double reelLength = std::max (1.0, reelLengthSamples (recording));

    // Meters and reels move on every second tick only, so the time of both ticks is added up: two
    // ticks of 1/60 s give them about 0.033 s. Passing just dt would run them at half speed.
    pendingMeterSeconds += dt;
    const bool meterTick = ! skipMeterTick;
    skipMeterTick = ! skipMeterTick;
    if (meterTick)
    {
        const auto levels = session.meterLevels();
        // While the transport runs, a reading without frames is ignored and the meters keep their
        // last level. Once it stops, such readings go through.
        if (levels.frames > 0 || ! running)
        {
            leftMeter.setLevel (levels.rmsLeft, levels.peakLeft, pendingMeterSeconds);
            rightMeter.setLevel (levels.rmsRight, levels.peakRight, pendingMeterSeconds);
        }
        cassette.advanceReels ((double) playhead / reelLength, session.reelSpeed(), pendingMeterSeconds);
        pendingMeterSeconds = 0.0;
    }

    const bool hasAudio = session.hasAudio();
    cassette.setLabel (session.takeName(), hasAudio, recording);

    CounterFacts facts;
    facts.transport = t;
    // Samples become seconds here: 132300 samples at a rate of 44100 are 3.0. counterState() does
    // the rounding.
    facts.position = (double) playhead / rate;
    facts.duration = counterDurationSeconds (recording, reelLength);
    facts.selection = (double) (polled::highlightEnd (session) - polled::highlightStart (session)) / rate;
    facts.progress = polled::jobProgress (session);
    facts.waitingForSound = polled::waitingForSound (session);
    facts.clockMs = juce::Time::getMillisecondCounterHiRes();
    facts.status = polled::statusText (session);
    facts.warning = polled::statusIsWarning (session);
    counter.setState (counterState (facts));

    // The old caption is part of the cached face, so a new name shows only after the image is
    // dropped. Comparing first keeps the face from being redrawn on every tick.
    if (const auto caption = playCaption (polled::playMode (session)); playKey.getName() != caption)
    {
        playKey.setName (caption);
        faceImage = {};
        repaint();
    }

    DeckFacts deck;
    deck.transport = t;
    deck.advanced = isAdvancedDeck();
    deck.hasAudio = hasAudio;
    deck.tapeHasAudio = polled::tape (session).hasAudio();
    deck.canEdit = session.canEdit();
    deck.highlight = polled::hasHighlight (session);
    deck.canUndo = polled::canUndo (session);
    deck.canRedo = polled::canRedo (session);
    deck.sourceKind = session.shownSource().kind;
    applyLights (deckLights (deck));

    // The lamps only mirror the session here. Sending a notification would run their listeners as
    // if the user had clicked.
    autoRecLamp.setToggleState (polled::autoRecord (session), juce::dontSendNotification);
    loopLamp.setToggleState (polled::loop (session), juce::dontSendNotification);
    if (const bool timerOn = polled::timerSet (session); timerKey.getToggleState() != timerOn)
        timerKey.setToggleState (timerOn, juce::dontSendNotification);
    const auto timerTip = polled::timerSet (session) ? session.timerText()
                                                     : "Record at a set time, and stop at a set time or after so long";
    if (timerKey.getTooltip() != timerTip)
        timerKey.setTooltip (timerTip);
    modeSwitch.setAdvanced (polled::advanced (session));

    // Refreshed on every 60th tick, about once a second at 60 Hz.
    if (++sourceHelpTicks >= 60)
    {
        sourceHelpTicks = 0;
        updateSourceHelp();
    }

    const auto title = deckTitle (hasAudio || recording, session.takeName(), polled::workUnsaved (session));
    // onTitle hears of a title only when it differs from the last one, and it may be left unset.
    if (title != lastTitle)
    {
        lastTitle = title;
        if (onTitle)
            onTitle (title);
    }

    refresh (dt);
}

// Keys whose menus, panels and file choosers come with later work stay disabled until then.
void DeckBase::applyLights (const DeckLights& l)
{
    recKey.setLatched (l.recLatched);
    playKey.setLatched (l.playLatched);
    pauseKey.setLatched (l.pauseLatched);

    // Constants in this table override deckLights(): a false entry keeps its key disabled whatever
    // the transport does, and a true one keeps it usable even while recording.
    const std::pair<juce::Component*, bool> enables[] = {
        { &playKey, l.play },
        { &startKey, l.start },
        { &endKey, l.end },
        { &cutKey, l.cut },
        { &keepKey, l.keep },
        { &louderKey, l.louder },
        { &quieterKey, l.quieter },
        { &reverseKey, l.reverse },
        { &sectionGrip, l.dragSection },
        { &undoKey, l.undo },
        { &redoKey, l.redo },
        { &zoomOutKey, l.zoom },
        { &zoomInKey, l.zoom },
        { &fitKey, l.zoom },
        { &sourceBox, l.recordFrom },
        { &fullLevelLamp, l.fullLevel },
        { &autoRecLamp, l.autoRec },
        { &ejectKey, l.eject },
        { &loadKey, l.load },
        { &saveKey, l.save },
        { &normalizeKey, false },
        { &pitchFxKey, true },
        { &albumKey, true },
        { &cleanUpKey, false },
        { &timerKey, true },
        { &recSetupKey, false },
        { &colorsKey, true },
        { &modeSwitch, l.modeSwitch },
    };
    // Only controls whose state differs are touched, because this runs on every tick.
    for (const auto& [control, on] : enables)
        if (control->isEnabled() != on)
            control->setEnabled (on);
    if (fullLevelLamp.getAlpha() != l.fullLevelAlpha)
        fullLevelLamp.setAlpha (l.fullLevelAlpha);
}

} // namespace spoolbox::ui
