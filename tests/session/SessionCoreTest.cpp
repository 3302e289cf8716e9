/*
 * Checks the rules a Session keeps for its settings, tape snapshots, decks, selection and timer
 * tick. A test opens a Session, brings it into a state through commit or by setting private fields
 * with SessionTestAccess, then makes a call and looks at the tape, transport, status line or
 * change messages. Tapes are edited by copying the published state, changing the copy and
 * committing it. Player reports and the clock are set by hand and timerCallback is called
 * directly, so the tick can be tested without waiting or playing anything.
 */
#include "SessionFixture.h"

#include <system_error>

using namespace spoolbox;
using spoolbox::testing::ChangeCounter;
using spoolbox::testing::makeClip;
using spoolbox::testing::makeTake;
using spoolbox::testing::SessionTest;

namespace
{
// A tape whose track `track` holds a clip of `frames` frames.
TapeState tapeWithAudio (const Session& s, int track = 0, juce::int64 frames = 48000)
{
    // Works on a copy of the published tape; nothing changes in the Session until the caller
    // commits the result.
    auto t = *s.tape();
    // Adds tracks until the index exists: track 2 on a tape of one track adds two.
    while ((int) t.tracks.size() <= track)
        t.addTrack();
    t.tracks[(size_t) track].firstClip = makeClip (makeTake (frames));
    return t;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and settings

TEST_F (SessionTest, StartsEmptyOnTheSimpleDeckWithTheFirstHint)
{
    auto& s = open();
    EXPECT_EQ (s.mode(), Session::simpleDeck);
    EXPECT_EQ (s.state(), TransportState::empty);
    ASSERT_EQ (s.tape()->tracks.size(), 1u);
    EXPECT_EQ (s.tape()->tracks[0].name, "Track 1");
    EXPECT_EQ (s.tape()->rate, 48000.0);
    EXPECT_EQ (s.statusText(), "Choose a source in RECORD FROM, then press REC.");
    EXPECT_FALSE (s.statusIsWarning());
    // The timer drives the tick tested at the end, at 33 ms or about 30 times a second.
    EXPECT_TRUE (s.isTimerRunning());
    EXPECT_EQ (s.getTimerInterval(), 33);
    EXPECT_TRUE (s.nameSongs());
    EXPECT_EQ (s.alreadyRolling(), 30.0);
    EXPECT_TRUE (s.globalHotkeysSetting());
    EXPECT_FALSE (s.scissorsOn());
    EXPECT_FALSE (s.takeUnsaved());
}

TEST_F (SessionTest, ViewKeyChoosesTheDeckCaseSensitively)
{
    // Only the exact lower-case word chooses Advanced; anything else, an empty value included,
    // falls back to Simple.
    const std::pair<const char*, int> cases[] = { { "advanced", Session::advancedDeck },
                                                  { "Advanced", Session::simpleDeck },
                                                  { "simple", Session::simpleDeck },
                                                  { "", Session::simpleDeck } };
    for (const auto& [value, expected] : cases)
    {
        juce::StringPairArray keys;
        keys.set ("view", value);
        writeSettings (keys);
        auto& s = open();
        EXPECT_EQ (s.mode(), expected) << value;
        // The deck also decides the size of a new tape: three tracks in Advanced, one in Simple.
        EXPECT_EQ (s.tape()->tracks.size(), expected == Session::advancedDeck ? 3u : 1u) << value;
    }
}

TEST_F (SessionTest, ReadsItsKeysAndKeepsNumbersInRange)
{
    // Each value here differs from the default or pins a key that is otherwise off, so a key that
    // isn't read shows up.
    juce::StringPairArray keys;
    keys.set ("restoreFullLevel", "0");
    keys.set ("stopAfterSilence", "5");
    keys.set ("splitAtSilence", "1");
    keys.set ("alreadyRolling", "10");
    keys.set ("nameSongs", "0");
    keys.set ("globalHotkeys", "0");
    writeSettings (keys);
    {
        auto& s = open();
        EXPECT_FALSE (s.globalHotkeysSetting());
        EXPECT_FALSE (s.recorder().restoreFullLevel);
        EXPECT_EQ (s.recSetup().stopAfterSilence, 5.0);
        // No key asks for waiting for sound, so it stays off although the silence keys are set.
        EXPECT_FALSE (s.recSetup().waitForSound);
        EXPECT_TRUE (s.splitAtSilence());
        EXPECT_EQ (s.alreadyRolling(), 10.0);
        EXPECT_FALSE (s.nameSongs());
    }

    // A hand-edited file cannot ask for a pre-roll ring of a billion seconds or a negative time.
    keys.set ("alreadyRolling", "1e9");
    keys.set ("stopAfterSilence", "-3");
    writeSettings (keys);
    auto& s = open();
    // 1e9 is cut to the upper limit of 60 seconds; below, -3 is raised to 0, which means no
    // negative time reaches the recorder setup.
    EXPECT_EQ (s.alreadyRolling(), 60.0);
    EXPECT_EQ (s.recSetup().stopAfterSilence, 0.0);
}

TEST_F (SessionTest, GlobalHotkeysSettingIsKeptAndAnnounced)
{
    {
        auto& s = open();
        // The counter watches this Session, so the braces end it before the next open puts another
        // Session in place.
        ChangeCounter changes (s);
        s.setGlobalHotkeys (false);
        EXPECT_FALSE (s.globalHotkeysSetting());
        EXPECT_EQ (changes.take(), 1);
    }
    EXPECT_FALSE (open().globalHotkeysSetting()); // the first Session saved it as it went
    // The fallback passed here is true, so false can only come from the stored key.
    EXPECT_FALSE (readSettings()->getBoolValue ("globalHotkeys", true));
    open().setGlobalHotkeys (true);
    EXPECT_TRUE (open().globalHotkeysSetting());
}

TEST_F (SessionTest, ScissorsAreAnnouncedAndPutAwayByAModeChange)
{
    auto& s = open();
    ChangeCounter changes (s);
    s.setScissors (true);
    EXPECT_TRUE (s.scissorsOn());
    EXPECT_EQ (changes.take(), 1);
    s.setScissors (true);
    EXPECT_EQ (changes.take(), 0); // no change, no message
    // The mode change itself drops the scissors; the test makes no second setScissors call.
    s.setMode (Session::advancedDeck);
    EXPECT_FALSE (s.scissorsOn());
}

TEST_F (SessionTest, EmptySettingsFileNameMeansTheConfigFolder)
{
    {
        // Made directly, not through open, because the fixture passes a settings file of its own.
        // The braces end the Session before its file is looked for.
        Session s (false, juce::File());
        s.setMode (Session::advancedDeck);
    }
    const auto expected = folder.getChildFile ("config/Fernwhistle/Spoolbox.settings");
    ASSERT_TRUE (expected.existsAsFile());
    juce::PropertiesFile::Options o;
    juce::PropertiesFile file (expected, o);
    EXPECT_EQ (file.getValue ("view"), "advanced");
}

TEST_F (SessionTest, RefusedThreadBecomesAWarning)
{
    auto& s = open();
    // This is the exception std::thread throws when the system has no thread to give. startGuarded
    // must catch it and report false, as letting it through would end the program.
    const bool started = s.startGuarded (
        "the job", [] { throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again)); });
    EXPECT_FALSE (started);
    EXPECT_TRUE (s.statusIsWarning());
    EXPECT_TRUE (s.statusText().startsWith ("Spoolbox could not start the job"));
    // A start that doesn't throw returns true, even after an earlier refusal.
    EXPECT_TRUE (s.startGuarded ("the job", [] {}));
}

// ---------------------------------------------------------------------------------------------
// Publication

TEST_F (SessionTest, KeepsTheTwentyFourNewestSnapshots)
{
    auto& s = open();
    // Holding the snapshots here keeps alive those the Session lets go of, so published[3] can
    // still be read after it has left the kept list.
    std::vector<TapeState::Ptr> published;
    for (int i = 0; i < 30; ++i)
    {
        // Each round copies the tape and commits it with its own volume, so every snapshot can be
        // told apart by its number.
        auto t = *s.tape();
        t.tracks[0].mix.volume = (float) i;
        s.commit (t, false);
        published.push_back (s.tape());
    }
    ASSERT_EQ (SessionTestAccess::retiredSnapshots (s).size(), Session::keptSnapshots);
    EXPECT_EQ (SessionTestAccess::retiredSnapshots (s).back(), published.back());
    // Of the snapshots 0 to 29 the last 24 stay, so the oldest one kept is number 6.
    EXPECT_EQ (SessionTestAccess::retiredSnapshots (s).front(), published[30 - 24]);
    // A published snapshot never changes.
    EXPECT_EQ (published[3]->tracks[0].mix.volume, 3.0f);
    // Thirty commits with false leave the take counted as saved; one commit with true marks both
    // the take and the tape as unsaved.
    EXPECT_FALSE (s.takeUnsaved());
    s.commit (*s.tape(), true);
    EXPECT_TRUE (s.takeUnsaved() && s.tapeUnsaved());
}

TEST_F (SessionTest, PlayerGetsTheTapeWithoutTheRecordingTrack)
{
    auto& s = open();
    s.setMode (Session::advancedDeck);
    auto t = tapeWithAudio (s, 0);
    t.tracks[1].firstClip = makeClip (makeTake (1000));
    s.commit (t, false);
    // The recording track has to be set before the transport changes, since that change is what
    // hands the player a tape without it.
    SessionTestAccess::recordingTrack (s) = 1;
    s.setTransport (TransportState::recording);

    const auto handed = SessionTestAccess::retiredSnapshots (s).back();
    ASSERT_NE (handed, s.tape());
    // Two snapshots were kept in this order: the published tape, then the player's version of it.
    // Both have to stay alive while the player may use them.
    EXPECT_EQ (SessionTestAccess::retiredSnapshots (s)[SessionTestAccess::retiredSnapshots (s).size() - 2], s.tape());
    EXPECT_EQ (handed->tracks[1].clipCount(), 0);
    EXPECT_EQ (handed->tracks[0].clipCount(), 1);
    EXPECT_EQ (s.tape()->tracks[1].clipCount(), 1); // the published tape keeps the take
}

TEST_F (SessionTest, SetTransportAnnouncesOnlyChanges)
{
    auto& s = open();
    ChangeCounter changes (s);
    // take returns the count so far and sets it back to zero, so only what follows is counted.
    changes.take();
    s.setTransport (TransportState::empty);
    EXPECT_EQ (changes.take(), 0);
    s.setTransport (TransportState::stopped);
    EXPECT_EQ (changes.take(), 1);
}

// ---------------------------------------------------------------------------------------------
// Mode

TEST_F (SessionTest, ModeSwitchIsRefusedWhileRecordingLoadingOrBusy)
{
    for (auto st :
         { TransportState::recording, TransportState::recordingPaused, TransportState::loading, TransportState::busy })
    {
        auto& s = open();
        // The state is written directly, since reaching these states properly would need a
        // recorder or a running job.
        SessionTestAccess::state (s) = st;
        s.setMode (Session::advancedDeck);
        EXPECT_EQ (s.mode(), Session::simpleDeck);
        EXPECT_EQ (s.statusText(), "Stop first, then change the mode.");
        // A refusal is a hint, not a warning: nothing has gone wrong.
        EXPECT_FALSE (s.statusIsWarning());
    }
}

TEST_F (SessionTest, SimpleDeckRefusesATrackWithSeveralClips)
{
    auto& s = open();
    s.setMode (Session::advancedDeck);
    auto t = *s.tape();
    t.tracks[0].firstClip = makeClip (makeTake (1000));
    // One further clip, at 5000 and clear of the first, is enough: the Simple deck works on a
    // single clip and would hide the rest.
    t.tracks[0].addClip (makeClip (makeTake (1000), 5000));
    s.commit (t, true);
    s.setMode (Session::simpleDeck);
    EXPECT_EQ (s.mode(), Session::advancedDeck);
    EXPECT_EQ (s.statusText(), "Track 1 has several clips. Keep using Advanced to hear and edit the whole track.");
}

TEST_F (SessionTest, AdvancedDeckTopsUpTracksWithoutAnUndoStep)
{
    auto& s = open();
    // Committed with false, so the unsaved checks below test the mode change alone.
    s.commit (tapeWithAudio (s), false);
    SessionTestAccess::highlightStart (s) = 10;
    SessionTestAccess::highlightEnd (s) = 20;
    // Highlight and dividers are set so that there is something to lose; they belong to the view
    // of the old deck and must not carry over.
    SessionTestAccess::albumDividers (s) = { 100 };
    s.setMode (Session::advancedDeck);

    EXPECT_EQ (s.mode(), Session::advancedDeck);
    EXPECT_EQ (s.tape()->tracks.size(), 3u);
    EXPECT_EQ (s.tape()->tracks[2].name, "Track 3");
    // Adding the missing tracks is no edit by the user: an undo step would let them take away
    // tracks the deck needs, and an unsaved mark would ask them to save nothing.
    EXPECT_TRUE (s.undoStack().empty());
    EXPECT_FALSE (s.tapeUnsaved());
    EXPECT_FALSE (s.takeUnsaved());
    EXPECT_EQ (s.state(), TransportState::stopped);
    EXPECT_EQ (s.highlightEnd(), 0);
    EXPECT_TRUE (s.albumDividers().empty());
    EXPECT_EQ (s.statusText(), "Advanced: 3 tracks and a mixer. Arm a track (R) and press REC to record onto it.");
    // Settings are written to disk with a delay, so they are flushed before the file is read.
    s.settings().saveIfNeeded();
    EXPECT_EQ (readSettings()->getValue ("view"), "advanced");

    s.setMode (Session::simpleDeck);
    // Going back to Simple keeps the added tracks; the deck only shows fewer of them.
    EXPECT_EQ (s.tape()->tracks.size(), 3u);
    EXPECT_EQ (s.statusText(), "Simple: one take, recorded, edited and saved.");

    s.setMode (Session::advancedDeck);
    s.commit (tapeWithAudio (s, 2), false);
    s.setMode (Session::simpleDeck);
    // The message differs from the one above because track 3 now has audio that Simple doesn't
    // show.
    EXPECT_EQ (s.statusText(), "Simple mode shows track 1 on its own - your other tracks wait in Advanced.");
}

TEST_F (SessionTest, AdvancedDeckPutsThePlayheadAtTheStartOfTheTape)
{
    auto& s = open();
    s.setMode (Session::advancedDeck);
    auto t = *s.tape();
    // The only clip starts at 96000, two seconds in, so the start of the audio and position 0
    // can't be confused.
    t.tracks[1].firstClip = makeClip (makeTake (1000), 96000);
    s.commit (t, false);
    s.setMode (Session::simpleDeck);
    // An odd playhead shows that the switch sets it, not that it happened to be right.
    SessionTestAccess::playhead (s) = 5;
    s.setMode (Session::advancedDeck);
    EXPECT_EQ (s.playhead(), 96000);
    EXPECT_EQ (s.cursor(), 96000);
}

TEST_F (SessionTest, AutoRecordFollowsTheDeck)
{
    auto& s = open();
    // The choice belongs to the Advanced deck: it takes effect there and is switched off, not
    // forgotten about, on the way back.
    SessionTestAccess::advancedAutoRecord (s) = true;
    s.setMode (Session::advancedDeck);
    EXPECT_TRUE (s.recSetup().waitForSound);
    s.setMode (Session::simpleDeck);
    EXPECT_FALSE (s.recSetup().waitForSound);
}

// ---------------------------------------------------------------------------------------------
// Selection

TEST_F (SessionTest, SelectingTheSelectedTrackChangesNothing)
{
    auto& s = open();
    s.setMode (Session::advancedDeck);
    // Highlight, dividers and song names are filled in first, because a real change of track
    // clears all three and a repeated selection must leave them alone.
    SessionTestAccess::highlightStart (s) = 1;
    SessionTestAccess::highlightEnd (s) = 9;
    SessionTestAccess::albumDividers (s) = { 5 };
    SessionTestAccess::songNameEntries (s).resize (2);
    ChangeCounter changes (s);
    changes.take();

    s.selectTrack (0);
    EXPECT_EQ (changes.take(), 0);
    EXPECT_EQ (s.highlightEnd(), 9);
    EXPECT_EQ (s.albumDividers().size(), 1u);
    EXPECT_EQ (SessionTestAccess::songNameEntries (s).size(), 2u);

    s.selectTrack (7); // clamped to the last track
    EXPECT_EQ (s.selectedTrack(), 2);
    EXPECT_EQ (changes.take(), 1);
    EXPECT_EQ (s.highlightEnd(), 0);
    EXPECT_TRUE (s.albumDividers().empty());
    EXPECT_TRUE (SessionTestAccess::songNameEntries (s).empty());
    // Below the range it clamps as well: -4 selects the first track.
    s.selectTrack (-4);
    EXPECT_EQ (s.selectedTrack(), 0);
}

TEST_F (SessionTest, SelectClipClampsToTheTrackClips)
{
    auto& s = open();
    s.setMode (Session::advancedDeck);
    auto t = *s.tape();
    t.tracks[1].firstClip = makeClip (makeTake (100));
    t.tracks[1].addClip (makeClip (makeTake (100), 1000));
    s.commit (t, false);

    s.selectClip (5, 0, true); // no such track: ignored
    EXPECT_EQ (s.selectedTrack(), 0);
    // Clip 9 of two becomes clip 1, the last one.
    s.selectClip (1, 9, true);
    EXPECT_EQ (s.selectedTrack(), 1);
    EXPECT_EQ (s.selectedClip(), 1);
    EXPECT_TRUE (s.clipPicked());
    EXPECT_EQ (s.selectedClipIndex(), 1);
    // Clip 0 is firstClip and later clips sit in furtherClips, so clip 1 is furtherClips[0].
    EXPECT_EQ (s.selectedTake(), s.tape()->tracks[1].furtherClips[0].take);
    s.selectClip (2, 3, false); // a track without a take has only clip 0
    EXPECT_EQ (s.selectedClip(), 0);
    EXPECT_EQ (s.selectedTake(), nullptr);
}

TEST_F (SessionTest, TakeNameByDeck)
{
    auto& s = open();
    EXPECT_EQ (s.takeName(), "");
    s.commit (tapeWithAudio (s), false);
    // The Simple deck shows the name of the take itself.
    EXPECT_EQ (s.takeName(), "Take A");
    s.setMode (Session::advancedDeck);
    // The Advanced deck shows the name of the tape, with "New tape" in place of a missing one once
    // there is audio.
    EXPECT_EQ (s.takeName(), "New tape");
    SessionTestAccess::tapeName (s) = "Sunday";
    EXPECT_EQ (s.takeName(), "Sunday");

    s.replaceTape (TapeState(), "", Session::advancedDeck);
    EXPECT_EQ (s.takeName(), "");
    SessionTestAccess::state (s) = TransportState::recording;
    EXPECT_EQ (s.takeName(), "New tape");
}

TEST_F (SessionTest, ReplaceTapeInstallsWithoutUndo)
{
    auto& s = open();
    // An undo step and an open gesture are left behind on purpose; replacing the tape must drop
    // both, as they refer to the old one.
    s.pushUndo();
    s.beginGesture();
    SessionTestAccess::selectedTrack (s) = 0;
    SessionTestAccess::highlightEnd (s) = 50;
    TapeState t;
    t.addTrack().firstClip = makeClip (makeTake (500));
    s.replaceTape (t, "Demo", Session::advancedDeck);
    EXPECT_EQ (s.mode(), Session::advancedDeck);
    // The new tape came with one track and is filled up to the three of the Advanced deck.
    EXPECT_EQ (s.tape()->tracks.size(), 3u);
    EXPECT_EQ (s.tapeName(), "Demo");
    EXPECT_TRUE (s.undoStack().empty());
    EXPECT_FALSE (s.gestureOpen());
    // A replaced tape counts as unsaved until the caller decides otherwise.
    EXPECT_TRUE (s.tapeUnsaved());
    EXPECT_EQ (s.highlightEnd(), 0);
    EXPECT_EQ (s.state(), TransportState::stopped);
}

TEST_F (SessionTest, HelperQueries)
{
    auto& s = open();
    SessionTestAccess::selectedTrack (s) = 0;
    EXPECT_EQ (activeTrackIndex (s), 0);
    s.setMode (Session::advancedDeck);
    s.selectTrack (2);
    EXPECT_EQ (activeTrackIndex (s), 2);
    EXPECT_TRUE (availableInputs (s).empty());

    auto t = tapeWithAudio (s, 1, 1000);
    Clip second = makeClip (makeTake (500));
    second.offset = 5000;
    t.tracks[1].addClip (second);
    s.commit (t, false);
    EXPECT_EQ (clipAt (s, 1, 0).take, t.tracks[1].firstClip.take);
    EXPECT_EQ (clipAt (s, 1, 1).offset, 5000);
    // Two clips make 0 and 1 the valid numbers. Unlike selectClip, which clamps, clipAt throws on
    // both sides of that range.
    EXPECT_THROW (clipAt (s, 1, 2), std::out_of_range);
    EXPECT_THROW (clipAt (s, 1, -1), std::out_of_range);
}

// ---------------------------------------------------------------------------------------------
// The tick

TEST_F (SessionTest, TickEndsPlaybackWhenThePlayerReachedTheEnd)
{
    auto& s = open();
    s.commit (tapeWithAudio (s), false);
    s.setTransport (TransportState::playing);
    // With no end reported, a tick must leave playback running.
    s.timerCallback();
    EXPECT_EQ (s.state(), TransportState::playing);

    // Stands in for what the player reports when it runs out of tape; the tick takes the playhead
    // from this position.
    SessionTestAccess::player (s).stopPosition = 4321;
    SessionTestAccess::player (s).reachedEnd = true;
    s.timerCallback();
    EXPECT_EQ (s.state(), TransportState::stopped);
    EXPECT_EQ (s.playhead(), 4321);
    // The tick clears the report, or the next playback would be ended by the old one.
    EXPECT_FALSE (s.player().reachedEnd);
}

TEST_F (SessionTest, TickEndsAMoveOnceItsTimeHasPassed)
{
    auto& s = open();
    s.commit (tapeWithAudio (s), false);
    SessionTestAccess::glideTarget (s) = 1200;
    // The move is timed from the fixture's own clock, which only goes on when advance is called.
    SessionTestAccess::glideStartMs (s) = ms;
    SessionTestAccess::glideDurationMs (s) = 360.0;
    s.setTransport (TransportState::moving);
    advance (0.3);
    s.timerCallback();
    EXPECT_EQ (s.state(), TransportState::moving);
    // 300 ms are still inside the 360 ms of the move; 60 more reach its end exactly, where the
    // tick stops the transport and puts the playhead on the target.
    advance (0.06);
    s.timerCallback();
    EXPECT_EQ (s.state(), TransportState::stopped);
    EXPECT_EQ (s.playhead(), 1200);
}

TEST_F (SessionTest, TickEndsARecordingWhoseRecorderStopped)
{
    auto& s = open();
    // Only the transport says recording; the recorder was never started, which looks to the tick
    // like one that stopped by itself.
    s.setTransport (TransportState::recording);
    s.timerCallback();
    // Just leaving the recording state is required, not which state comes next.
    EXPECT_NE (s.state(), TransportState::recording);
}

TEST_F (SessionTest, TickLeavesRestingStatesAlone)
{
    auto& s = open();
    for (auto st : { TransportState::empty, TransportState::stopped, TransportState::playbackPaused })
    {
        SessionTestAccess::state (s) = st;
        ChangeCounter changes (s);
        changes.take();
        s.timerCallback();
        EXPECT_EQ (s.state(), st);
        // A tick at rest must send no messages, or listeners would be told to refresh about 30
        // times a second for nothing.
        EXPECT_EQ (changes.take(), 0);
    }
}
