// Latches and enables over every transport state, the counter, the title and the PLAY caption.

#include "deck/DeckStates.h"

#include <gtest/gtest.h>

using namespace spoolbox::ui;

namespace
{
// Sets every fact about content and editing to true, so that the transport state alone decides
// what is off. Tests clear single facts from here to see what depends on them; the facts not named
// keep their defaults.
DeckFacts everythingThere (int transport)
{
    DeckFacts f;
    f.transport = transport;
    f.hasAudio = f.tapeHasAudio = f.canEdit = f.highlight = f.canUndo = f.canRedo = true;
    return f;
}
} // namespace

// Each row feeds one transport state with everything else allowed, so a light that is off is off
// because of the state. States 2 and 3 record, which blocks both the transport keys and the
// recording choices. States 7 and 8 load or are busy: they block the keys that would replace, save
// or undo the take but leave PLAY, START, END and ZOOM on.
TEST (DeckLights, LatchesAndEnablesInEveryTransportState)
{
    // state: REC, PLAY, PAUSE latched; PLAY/START/END/ZOOM, EJECT/SAVE/LOAD/UNDO/REDO/mode, RECORD FROM/AUTO REC
    struct Row
    {
        int state;
        bool rec, play, pause, transportKeys, unoccupied, notRecording;
    };
    // Pausing adds a latch and does not replace one: state 3 shows REC and PAUSE together, state 5
    // PLAY and PAUSE.
    const Row rows[] = {
        { 0, false, false, false, true, true, true },   { 1, false, false, false, true, true, true },
        { 2, true, false, false, false, false, false }, { 3, true, false, true, false, false, false },
        { 4, false, true, false, true, true, true },    { 5, false, true, true, true, true, true },
        { 6, false, false, false, true, true, true },   { 7, false, false, false, true, false, true },
        { 8, false, false, false, true, false, true },
    };
    for (const auto& r : rows)
    {
        const auto l = deckLights (everythingThere (r.state));
        // Names the transport state in any failure below, as the checks are shared by all nine
        // rows.
        SCOPED_TRACE (r.state);
        EXPECT_EQ (l.recLatched, r.rec);
        EXPECT_EQ (l.playLatched, r.play);
        EXPECT_EQ (l.pauseLatched, r.pause);
        EXPECT_EQ (l.play, r.transportKeys);
        EXPECT_EQ (l.start, r.transportKeys);
        EXPECT_EQ (l.end, r.transportKeys);
        EXPECT_EQ (l.zoom, r.transportKeys);
        // These keys share one condition, so a single column covers them. It is false in states 2,
        // 3, 7 and 8.
        for (const bool b : { l.eject, l.save, l.load, l.undo, l.redo, l.modeSwitch })
            EXPECT_EQ (b, r.unoccupied);
        EXPECT_EQ (l.recordFrom, r.notRecording);
        EXPECT_EQ (l.autoRec, r.notRecording);
        EXPECT_EQ (l.fullLevel, r.notRecording);
        // Editing follows canEdit (which the Session clears while recording, loading or busy).
        for (const bool b : { l.cut, l.keep, l.louder, l.quieter, l.reverse, l.dragSection, l.normalize })
            EXPECT_TRUE (b);
    }
}

// Takes facts away instead of states. An empty deck can still load, choose where to record from
// and use full level, since none of these needs audio.
TEST (DeckLights, WhatTheTapeAndTheSourceAllow)
{
    DeckFacts none;
    none.transport = 1;
    const auto l = deckLights (none);
    EXPECT_FALSE (l.play || l.eject || l.save || l.zoom || l.undo || l.redo || l.cut || l.normalize);
    EXPECT_TRUE (l.load && l.recordFrom && l.fullLevel);
    EXPECT_FLOAT_EQ (l.fullLevelAlpha, 1.0f);

    auto editable = everythingThere (1);
    // Editing stays allowed but nothing is highlighted. Keys that act on a section go off, while
    // normalize stays on because it does not need one.
    editable.highlight = false;
    const auto noHighlight = deckLights (editable);
    EXPECT_FALSE (noHighlight.cut || noHighlight.keep || noHighlight.louder || noHighlight.dragSection);
    EXPECT_TRUE (noHighlight.normalize);

    // EJECT on the Advanced deck also for audio on other tracks.
    DeckFacts others;
    // The tape has audio but the deck's own take does not. EJECT stays off until the advanced flag
    // is set, when audio anywhere on the tape counts.
    others.transport = 1;
    others.tapeHasAudio = true;
    EXPECT_FALSE (deckLights (others).eject);
    others.advanced = true;
    EXPECT_TRUE (deckLights (others).eject);

    // Full level is offered for the default source kind alone. The other three switch it off and
    // also dim it to 0.45 instead of 1.
    for (const int kind : { 1, 2, 3 })
    {
        DeckFacts f;
        f.sourceKind = kind;
        EXPECT_FALSE (deckLights (f).fullLevel) << kind;
        EXPECT_FLOAT_EQ (deckLights (f).fullLevelAlpha, 0.45f) << kind;
    }
}

// Times are cut to tenths and progress to hundredths, never rounded up: 59.99 becomes 59.9 and
// 0.4567 becomes 0.45. A selection of 0.05 s therefore reads 0.0.
TEST (DeckCounter, StateFromTheTransport)
{
    CounterFacts f;
    f.transport = 2;
    f.position = 12.3456;
    f.duration = 59.99;
    f.selection = 0.05;
    f.progress = 0.4567;
    f.clockMs = 10400.0;
    f.status = "Recording.";
    auto s = counterState (f);
    EXPECT_DOUBLE_EQ (s.position, 12.3);
    EXPECT_DOUBLE_EQ (s.duration, 59.9);
    EXPECT_DOUBLE_EQ (s.selection, 0.0);
    EXPECT_DOUBLE_EQ (s.progress, 0.45);
    EXPECT_TRUE (s.recording && s.blink && ! s.paused && ! s.playing);
    EXPECT_EQ (s.status, "Recording.");

    // Waiting for sound while recording shows as paused, and its own message takes the place of
    // the status text, although f.status still says "Recording.".
    f.waitingForSound = true;
    f.clockMs = 10600.0;
    s = counterState (f);
    EXPECT_TRUE (s.paused);
    EXPECT_FALSE (s.blink);
    EXPECT_EQ (s.status, "Waiting for sound - it starts recording by itself.");

    const std::tuple<int, bool, bool, bool, bool> flags[] = {
        // state, playing, paused, busy, loading
        { 4, true, false, false, false }, { 5, false, true, false, false },  { 7, false, false, false, true },
        { 8, false, false, true, false }, { 1, false, false, false, false },
    };
    // Each state raises at most one flag, and state 1 raises none. The waiting flag is set in all
    // of them, so a paused counter in any state but 5 would mean that it leaked out of recording.
    for (const auto& [state, playing, paused, busy, loading] : flags)
    {
        CounterFacts g;
        g.transport = state;
        g.waitingForSound = true; // only counts while recording
        s = counterState (g);
        EXPECT_EQ (s.playing, playing) << state;
        EXPECT_EQ (s.paused, paused) << state;
        EXPECT_EQ (s.busy, busy) << state;
        EXPECT_EQ (s.loading, loading) << state;
        EXPECT_FALSE (s.recording) << state;
    }
}

TEST (DeckTexts, TitleAndPlayCaption)
{
    // Without a take, both the name and the unsaved mark are ignored, even though both are given
    // here.
    EXPECT_EQ (deckTitle (false, "Take 1", true), "Spoolbox by Fernwhistle");
    EXPECT_EQ (deckTitle (true, "Take 1", false), "Spoolbox by Fernwhistle - Take 1");
    EXPECT_EQ (deckTitle (true, "Take 1", true), "Spoolbox by Fernwhistle - Take 1 *");
    // The index is the play mode, so the order of this list must follow the mode numbers.
    const char* const captions[] = { "PLAY", "LOOP SEL", "LOOP CLIP", "PLAY POINT" };
    for (int mode = 0; mode < 4; ++mode)
        EXPECT_EQ (playCaption (mode), captions[mode]);
}
