// The ready-made scenes of the snapshot tool: the demo tape and what each scene adds to it.

#include "DemoTake.h"
#include "Snapshot.h"
#include "look/Skin.h"
#include "session/Session.h"

namespace spoolbox
{

namespace
{
// Must equal the demo take's own rate, since the edits below are placed in frames computed from
// it.
constexpr double demoRate = 48000.0;

// Seconds to frames, with any fraction cut off towards zero: at (38.5) is 1848000 and at (-2.0) is
// -96000.
juce::int64 at (double seconds)
{
    return (juce::int64) (seconds * demoRate);
}

// An end before the start is raised to the start, so the range is never negative; (0, 0) gives an
// empty highlight.
void setHighlight (Session& session, juce::int64 start, juce::int64 end)
{
    TimeRange range { start, std::max (start, end) };
    session.setSelection (range);
}

// A clip over the whole take with nothing edited yet. The clips of the demo tape share one take
// and differ only in their names, edits and offsets.
Clip demoClip (const Take::Ptr& take, const juce::String& name)
{
    Clip clip;
    clip.take = take;
    clip.takeName = name;
    clip.edit = EditState (take->frames());
    return clip;
}

void addAdvancedTracks (TapeState& tape, const Take::Ptr& take)
{
    // The writes through voice and voiceEdit all come before the next addTrack, so they hold even
    // if adding a track moves the earlier ones in memory.
    auto& voice = tape.addTrack();
    voice.name = "Voice over";
    voice.firstClip = demoClip (take, "Take 2026-10-16 14.02.11");
    auto& voiceEdit = voice.firstClip.edit;
    // Keeps 30 seconds, the length that the Advanced deck's status line in loadDemoTape names as
    // recorded.
    voiceEdit.keep (at (10.0), at (40.0));
    voiceEdit.fadeIn = at (0.8);
    voiceEdit.fadeOut = at (3.0);
    voiceEdit.gain = -6.0f;
    voice.firstClip.offset = at (-2.0);
    voice.mix.pan = -0.35f;
    voice.mix.solo = false;
    voice.mix.eq.mid = -2.5f;
    voice.mix.eq.midHz = 2400.0f;
    voice.mix.eq.high = 3.0f;
    voice.mix.eq.lowCut = true;
    voice.mix.comp.threshold = -18.0f;
    voice.mix.comp.ratio = 4.0f;

    auto& room = tape.addTrack();
    room.name = "Room tone";
    room.firstClip = demoClip (take, "Take 2026-10-16 14.06.40");
    room.firstClip.edit.keep (at (50.0), at (70.0));
    // The reversed stretch lies inside the 50 to 70 seconds kept above; both ranges are given in
    // the take's seconds before the offset is set.
    room.firstClip.edit.reverse (at (55.0), at (60.0));
    room.firstClip.offset = at (-10.0);
    room.mix.mute = true;
    room.mix.speed = 0.75f;

    tape.master.eq.low = 1.5f;
    tape.master.comp.threshold = -10.0f;
    tape.master.comp.ratio = 2.0f;
    tape.master.tape = 0.35f;
}

// Needs the session's mode to be chosen already: it decides the names, the number of tracks and
// the status line. The tape is built completely before the session gets it.
void loadDemoTape (Session& session)
{
    const bool advanced = session.mode() == Session::advancedDeck;
    const auto take = makeDemoTake();

    TapeState tape;
    tape.rate = take->sampleRate;
    auto& first = tape.addTrack();
    first.name = advanced ? "Music bed" : "Track 1";
    first.firstClip = demoClip (take, "Late show intro");
    auto& edit = first.firstClip.edit;
    edit.cut (at (20.0), at (24.0));
    edit.trimIn = at (1.0);
    edit.fadeIn = at (2.5);
    edit.fadeOut = at (7.0);
    edit.fadeOutShape = 3;
    edit.gain = -1.5f;
    edit.addVolumeChange (at (44.0), at (52.0), -4.5f);
    edit.normalise();

    if (advanced)
        addAdvancedTracks (tape, take);

    // The selection, highlight, playhead and status line come after this, since they belong to the
    // new tape.
    session.replaceTape (tape, advanced ? "Late show, part one" : "Late show intro", session.mode());
    // Track 1 is "Voice over", the second track, which the status line below names.
    if (advanced)
        session.selectTrack (1);

    setHighlight (session, at (30.0), at (38.5));
    session.setPlayhead (at (33.4));
    session.setStatus (
        advanced ? "Recorded 00:30.0 onto Voice over." : "Recorded 01:15.0. SAVE keeps it as WAV or MP3.", false);
}

// The waveform's handles: a clip pitched down, a highlight with temporary fades and volume.
void addHandles (Session& session)
{
    session.beginGesture();
    session.setClipPitch (-3.0f, true, 1.0f);
    session.endGesture();
    setHighlight (session, at (20.0), at (30.0));
    // Read, changed and written back, so that the fields not set here keep their values. It
    // follows setHighlight because it belongs to the current highlight. At 48000 Hz the fades last
    // 1 and 2 seconds of the 10 highlighted.
    auto volume = session.selectionVolume();
    volume.fadeIn = 48000;
    volume.fadeOut = 96000;
    volume.db = -3.0f;
    session.setSelectionVolume (volume);
    session.setPlayMode (3);
    session.setStatus (
        "Drag the highlight out as a WAV. Its edge grips resize it; gold handles preview temporary fades "
        "and volume. Double-click a handle for exact settings.",
        false);
}

// The take divided into three named songs.
void addAlbum (Session& session)
{
    // Positions follow the session's rate, not demoRate: at 48000 Hz the marker at 26 seconds
    // lands on frame 1248000.
    const double rate = session.sampleRate();
    auto marker = [rate] (double seconds, const char* title, const char* artist)
    {
        SongMarker m;
        m.position = (juce::int64) (seconds * rate);
        m.info.title = title;
        m.info.artist = artist;
        m.info.album = "Late Show Mix";
        return m;
    };
    // In ascending order, with the first at 0 so that no part of the take comes before the first
    // song.
    session.setSongMarkers ({ marker (0.0, "Midnight Static", "The Tapes"), marker (26.0, "Neon Rain", "Hollow Coast"),
                              marker (52.0, "Last Train Home", "The Tapes") });
    // Empties the highlight that loadDemoTape left at 30 to 38.5 seconds.
    setHighlight (session, 0, 0);
    session.setStatus (
        "Recorded 01:15.0. 3 songs, divided and named from what was playing: ALBUM > Save as an album writes each one.",
        false);
}

// The first track cut into three clips, the last moved to a track of its own, with SCISSORS on.
void addSplit (Session& session)
{
    // The cuts fall at 24 and 48 seconds. The second call names clip 1 because the first split has
    // made the right-hand piece a clip of its own.
    session.splitClip (0, 0, 1152000);
    session.splitClip (0, 1, 2304000);
    session.moveClip (0, 3, 0, 2);
    session.selectClip (0, 1, false);
    // At 33 seconds, between the two cuts, where the middle clip selected above lies.
    session.setPlayhead (1584000);
    session.setScissors (true);
    session.setStatus ("SCISSORS: click a clip to split. S splits at the playhead. Escape returns to normal editing.",
                       false);
}

void addTrackEffects (Session& session)
{
    // A copy: the track changes only when setTrackMix hands it back. at (0) throws on a tape
    // without tracks, so a scene using this must load the demo tape.
    auto mix = session.tape()->tracks.at (0).mix;
    mix.speed = 0.85f;
    mix.mix = 0.3f;
    session.setTrackMix (0, mix);
}

void addCleanUpChoices (Session& session)
{
    // The panel is made only after the scene is set up, so these choices are stored before its
    // constructor runs.
    session.settings().setValue ("cleanClicks", 2);
    session.settings().setValue ("cleanHiss", 2);
}

using P = SnapshotPicture;

// Names beginning "advanced" are drawn on the Advanced deck.
const SnapshotScene scenes[] = {
    { "demo", true, false, P::desk, nullptr },           { "handles", true, false, P::desk, addHandles },
    { "album", true, false, P::desk, addAlbum },         { "songs", true, false, P::songNames, addAlbum },
    { "timer", false, false, P::timer, nullptr },        { "cleanup", true, false, P::cleanUp, addCleanUpChoices },
    { "fx", true, false, P::fx, addTrackEffects },       { "handle-pitch", false, false, P::pitchPopup, nullptr },
    { "advanced", true, false, P::desk, nullptr },       { "advanced-wide", true, true, P::desk, nullptr },
    { "advanced-split", true, true, P::desk, addSplit }, { "advanced-handles", true, true, P::desk, addHandles },
};

// Kept outside the table because two paths lead to it: a name without a match, and an Advanced
// scene on a desk that has no Advanced deck.
const SnapshotScene emptyDesk { "", false, false, P::desk, nullptr };
} // namespace

// The comparison is exact, so "Demo" finds nothing. The scenes live as long as the program, which
// lets writeSnapshot keep a pointer to the result. An unknown name beginning "advanced" still asks
// for the Advanced deck, because writeSnapshot tests that prefix itself.
const SnapshotScene& findSnapshotScene (const juce::String& state)
{
    for (const auto& scene : scenes)
        if (state == scene.name)
            return scene;
    return emptyDesk;
}

const SnapshotScene& emptyDeskScene()
{
    return emptyDesk;
}

void prepareSnapshotSettings (Session& session, const SnapshotScene& scene)
{
    auto& settings = session.settings();
    // writeSnapshot sets the current skin before the Session exists; storing its name here makes
    // the settings agree with it.
    settings.setValue ("skinName", ui::currentSkin().name);
    // Other scenes leave both settings unwritten, so whatever applies to missing values decides
    // about the strips.
    if (scene.hideStrips)
    {
        settings.setValue ("showTrackEffects", false);
        settings.setValue ("showMasterStrip", false);
    }
}

void setUpSnapshotScene (Session& session, const SnapshotScene& scene)
{
    // The tape comes first because additions such as addSplit and addTrackEffects work on its
    // tracks, and because loading it afterwards would replace their highlight and status line.
    if (scene.demoTape)
        loadDemoTape (session);
    if (scene.addition != nullptr)
        scene.addition (session);
}

} // namespace spoolbox
