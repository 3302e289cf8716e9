/*
 * Turns facts polled from the session into latches, enables, counter state, title and PLAY
 * caption. The functions keep no state and touch no component, so equal facts give equal results;
 * tick() fills the facts and applies what comes back. deckLights() and counterState() read the
 * same transport codes and must change together.
 */
#include "DeckStates.h"

#include <cmath>

namespace spoolbox::ui
{

DeckLights deckLights (const DeckFacts& f)
{
    const int t = f.transport;
    const bool recording = t == 2 || t == 3;
    // Stricter than recording: codes 7 (loading) and 8 (busy) also block eject, save, load, undo
    // and redo, while play stays available.
    const bool occupied = recording || t == 7 || t == 8;
    const bool editRange = f.canEdit && f.highlight;

    DeckLights l;
    l.recLatched = recording;
    l.playLatched = t == 4 || t == 5;
    l.pauseLatched = t == 3 || t == 5;
    l.play = l.start = l.end = f.hasAudio && ! recording;
    l.eject = ! occupied && (f.hasAudio || (f.advanced && f.tapeHasAudio));
    l.save = f.hasAudio && ! occupied;
    l.load = ! occupied;
    l.cut = l.keep = l.louder = l.quieter = l.reverse = l.dragSection = editRange;
    l.normalize = f.canEdit;
    l.undo = ! occupied && f.canUndo;
    l.redo = ! occupied && f.canRedo;
    l.zoom = f.hasAudio && ! recording;
    l.recordFrom = ! recording;
    l.fullLevel = f.sourceKind == 0 && ! recording;
    l.fullLevelAlpha = f.sourceKind == 0 ? 1.0f : 0.45f;
    l.autoRec = ! recording;
    l.modeSwitch = ! occupied;
    return l;
}

double downToTenth (double seconds)
{
    // The small addition absorbs floating-point error: 2.29999999 gives 2.3, where a bare floor
    // would give 2.2.
    return std::floor (seconds * 10.0 + 0.000001) / 10.0;
}

CounterDisplay::State counterState (const CounterFacts& f)
{
    const int t = f.transport;
    CounterDisplay::State s;
    s.position = downToTenth (f.position);
    s.duration = downToTenth (f.duration);
    s.selection = downToTenth (f.selection);
    s.recording = t == 2 || t == 3;
    s.playing = t == 4;
    // Waiting for sound shows as paused although the transport is recording.
    s.paused = t == 3 || t == 5 || (s.recording && f.waitingForSound);
    s.busy = t == 8;
    s.loading = t == 7;
    s.progress = std::floor (f.progress * 100.0) / 100.0;
    // Lit for the first 520 ms of each second: on at 12300, off at 12600.
    s.blink = (s.recording || s.paused) && std::fmod (f.clockMs, 1000.0) < 520.0;
    s.status = s.recording && f.waitingForSound ? juce::String ("Waiting for sound - it starts recording by itself.")
                                                : f.status;
    s.warning = f.warning;
    return s;
}

juce::String deckTitle (bool hasAudioOrRecording, const juce::String& name, bool unsaved)
{
    juce::String title = "Spoolbox by Fernwhistle";
    if (hasAudioOrRecording)
        title << " - " << name << (unsaved ? " *" : "");
    return title;
}

juce::String playCaption (int playMode)
{
    switch (playMode)
    {
    case 1:
        return "LOOP SEL";
    case 2:
        return "LOOP CLIP";
    case 3:
        return "PLAY POINT";
    default:
        return "PLAY";
    }
}

} // namespace spoolbox::ui
