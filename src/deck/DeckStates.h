#pragma once

#include "look/CounterDisplay.h"

#include <juce_core/juce_core.h>

namespace spoolbox::ui
{

// What the deck's timer reads to decide which keys are latched and enabled.
struct DeckFacts
{
    int transport = 0; // the transport state, 0..8
    bool advanced = false;
    bool hasAudio = false;
    bool tapeHasAudio = false; // any clip of the published tape (EJECT on the Advanced deck)
    bool canEdit = false;
    bool highlight = false;
    bool canUndo = false, canRedo = false;
    int sourceKind = 0; // the shown deck's RecordSource kind
};

// Latches and enables of the deck's controls, as the transport and the tape allow. Keys whose
// menus and panels are not wired yet are disabled by the deck on top of this.
struct DeckLights
{
    bool recLatched = false, playLatched = false, pauseLatched = false;
    bool play = false, start = false, end = false, eject = false, save = false, load = false;
    bool cut = false, keep = false, louder = false, quieter = false, reverse = false, dragSection = false;
    bool normalize = false, undo = false, redo = false, zoom = false;
    bool recordFrom = false, fullLevel = false, autoRec = false, modeSwitch = false;
    float fullLevelAlpha = 1.0f;

    bool operator== (const DeckLights&) const = default;
};

DeckLights deckLights (const DeckFacts&);

// The counter's state. Times are in seconds and rounded down to tenths here.
struct CounterFacts
{
    int transport = 0;
    double position = 0.0, duration = 0.0, selection = 0.0;
    double progress = 0.0;
    bool waitingForSound = false;
    double clockMs = 0.0;
    juce::String status;
    bool warning = false;
};
CounterDisplay::State counterState (const CounterFacts&);

// floor (x * 10 + 0.000001) / 10
double downToTenth (double seconds);

// The window title: the product, then (with audio or while recording) the take or tape name and
// " *" while unsaved.
juce::String deckTitle (bool hasAudioOrRecording, const juce::String& name, bool unsaved);

// The PLAY key's caption for a play mode.
juce::String playCaption (int playMode);

} // namespace spoolbox::ui
