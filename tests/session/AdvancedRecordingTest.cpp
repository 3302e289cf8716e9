// REC on the Advanced deck, the status line of a starting recording, the REC hotkey and the
// standby listener's failures, against the private sound server of scripts/with-test-services.
// Each test records a null sink (or its monitor) of its own.

#include "DeviceSessionFixture.h"
#include "EditTestUtil.h"

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
constexpr double rate = 48000.0;
constexpr juce::int64 backingFrames = 480000; // ten seconds on the first track

// Shared set-up for the tests below: it opens a session on the Advanced deck with a chosen tape,
// builds a tape with or without backing audio, and runs a tone player that can be recorded as a
// program.
class AdvancedRecordingTest : public DeviceSessionTest
{
protected:
    // A Session with audio on the Advanced deck, recording the source, holding the tape.
    Session& advanced (const RecordSource& source, const TapeState& tape)
    {
        auto& s = openWithAudio (source, Session::advancedDeck);
        s.replaceTape (tape, "", Session::advancedDeck);
        return s;
    }

    // Three tracks: ten seconds on the first, nothing on the second, two clips on the third.
    static TapeState backingTape()
    {
        // The clips on the third track last one second each, at frames 0 to 48000 and 144000 to
        // 192000. The first track is the longest, so the tape ends at backingFrames, which the
        // play-along test counts on.
        auto t = tapeWith (makeTake (backingFrames, rate), 3);
        t.tracks[2].addClip (makeClip (makeTake (48000, rate), 0, "Take B"));
        t.tracks[2].addClip (makeClip (makeTake (48000, rate), 144000, "Take C"));
        return t;
    }

    // Three tracks without clips: Track 2 can still be armed, but there is nothing to play along,
    // so the status line has to drop its remark about the other tracks.
    static TapeState emptyTape()
    {
        TapeState t;
        for (int i = 0; i < 3; ++i)
            t.addTrack();
        return t;
    }

    // A program of the test's own, playing quietly into the sink until the object goes.
    struct Program
    {
        // The player and the source are given the same program name and title, so that the source
        // refers to the tone this object plays.
        Program (const juce::File& folder, const PrivateSink& sink)
            : player (folder, "spoolbox-tone", "Tone A", 659.0, sink.name, 48000, 0.1, 60.0),
              source (programSource ("spoolbox-tone", "Tone A"))
        {
        }

        // Asks the sound server for a new list on each call, so it can be polled with eventually
        // until the tone has shown up. It matches the program name and ignores the title.
        bool playing() const
        {
            const auto programs = listPlayingPrograms();
            return std::any_of (programs.begin(), programs.end(),
                                [] (const PlayingProgram& p) { return p.program == "spoolbox-tone"; });
        }

        TonePlayer player;
        RecordSource source;
    };

    // STOP once the take holds audio, so that the recording keeps a take and its undo step.
    static void stopWithAudio (Session& s)
    {
        // The take is held here for the whole wait. A failed ASSERT returns from this helper only,
        // not from the calling test, so callers check the tape themselves afterwards.
        const auto take = s.recorder().take;
        ASSERT_NE (take, nullptr);
        ASSERT_TRUE (eventually ([&] { return take->frames() > 0; }, 20000)); // a new null sink answers late
        s.timerCallback();
        s.stop();
    }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Where the take goes

TEST_F (AdvancedRecordingTest, TheTakeReplacesTheArmedTracksClipsAtThePlayheadAndUndoBringsThemBack)
{
    NEED_SERVER();
    PrivateSink sink ("Placement_Test");
    struct Case
    {
        int armed;
        juce::int64 playhead;
        int track;
        juce::int64 start;
    };
    const Case cases[] = {
        { 7, 24000, 2, 24000 }, // beyond the last track: the last one, with its two clips
        { -3, -500, 0, 0 },     // below the first: the first, and never before the tape's start
        { 1, 96000, 1, 96000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.armed);
        auto& s = advanced (outputSource (sink.name), backingTape());
        // Both values are set directly on the session so that the out-of-range ones reach record()
        // as they are. With three tracks, armed 7 must end up as index 2, and armed -3 with
        // playhead -500 as track 0 at frame 0.
        SessionTestAccess::armedTrack (s) = c.armed;
        SessionTestAccess::playhead (s) = c.playhead;
        // A copy of the whole tape, not a reference: record() changes the session's tape, and the
        // copy is what the other tracks and the undone tape are compared with.
        const auto before = *s.tape();
        const auto steps = s.undoStack().size();

        s.record();
        ASSERT_EQ (s.state(), TransportState::recording) << s.statusText();
        EXPECT_EQ (s.recordingTrack(), c.track);
        EXPECT_EQ (SessionTestAccess::recordingStart (s), c.start);
        // The undo step is already there when the recording starts, not first at STOP.
        EXPECT_EQ (s.undoStack().size(), steps + 1);
        EXPECT_FALSE (s.player().playing.load()); // one output: nothing plays along
        const auto& track = s.tape()->tracks[(size_t) c.track];
        EXPECT_EQ (track.clipCount(), 1);
        // The clip on the tape holds the recorder's own take, so it grows while frames arrive and
        // needs no replacing at STOP.
        EXPECT_EQ (track.firstClip.take, s.recorder().take);
        EXPECT_EQ (track.firstClip.offset, c.start);
        // The name contains a time but is compared as fixed text, so this relies on the session
        // running on a pinned clock.
        EXPECT_EQ (track.firstClip.takeName, "Take 2026-01-02 09.05.07");
        for (size_t i = 0; i < before.tracks.size(); ++i)
        {
            if ((int) i == c.track)
                continue;
            EXPECT_EQ (s.tape()->tracks[i], before.tracks[i]) << "track " << i;
        }

        stopWithAudio (s);
        ASSERT_EQ (s.tape()->tracks[(size_t) c.track].clipCount(), 1);
        s.undo();
        // The whole tape is compared, so undo must bring back the replaced clips and leave nothing
        // of the new take. In the first case that means two clips on the third track again.
        EXPECT_EQ (*s.tape(), before);
        EXPECT_EQ (s.tape()->tracks[2].clipCount(), 2);
    }
}

TEST_F (AdvancedRecordingTest, WhilePlayingTheTakeStartsWhereThePlayerIs)
{
    NEED_SERVER();
    PrivateSink sink ("Playing_Test");
    auto& s = advanced (outputSource (sink.name), backingTape());
    SessionTestAccess::armedTrack (s) = 1;
    s.setPlayhead (24000);
    s.play();
    ASSERT_EQ (s.state(), TransportState::playing);
    // Waits until the player is 9600 frames, or 0.2 s, past the playhead. From frame 33600 on, a
    // take starting at 24000 can no longer be mistaken for one starting at the player.
    ASSERT_TRUE (eventually ([&] { return s.player().position.load() > 24000 + 9600; }));

    // The player keeps moving while record() runs, so the exact start cannot be known. Reading the
    // position on both sides of the call gives the range in which it must lie.
    const auto before = s.player().position.load();
    s.record();
    const auto after = s.player().position.load();
    ASSERT_EQ (s.state(), TransportState::recording) << s.statusText();
    EXPECT_GE (SessionTestAccess::recordingStart (s), before); // not the playhead PLAY started from
    EXPECT_LE (SessionTestAccess::recordingStart (s), after);
    EXPECT_EQ (s.tape()->tracks[1].firstClip.offset, SessionTestAccess::recordingStart (s));
    EXPECT_FALSE (s.player().playing.load());
    s.stop();
}

TEST_F (AdvancedRecordingTest, ForAProgramOrEverythingTheOtherTracksPlayAlongForAnHourFromTheStart)
{
    NEED_SERVER();
    PrivateSink sink ("Along_Test");
    Program program (temp.path(), sink);
    // The tone has to be listed as playing before it can be chosen as a source, and a new player
    // needs a moment to get there.
    ASSERT_TRUE (eventually ([&] { return program.playing(); }));
    for (const auto& source : { everythingSource(), program.source })
    {
        SCOPED_TRACE (source.kind);
        auto& s = advanced (source, backingTape());
        SessionTestAccess::armedTrack (s) = 1;
        s.setPlayhead (24000);
        // Nothing is playing here, so the take must start at the playhead, 24000, and not at the
        // player's old position as it would during playback.
        SessionTestAccess::player (s).position = 0; // where the player was left

        s.record();
        ASSERT_EQ (s.state(), TransportState::recording) << s.statusText();
        EXPECT_EQ (SessionTestAccess::recordingStart (s), 24000);
        EXPECT_TRUE (s.player().playing.load());
        // The end of the tape plus one hour: 480000 + 48000 * 3600 = 173280000 frames. It is fixed
        // when the recording starts, so playback can run on past the last backing clip while the
        // take gets longer.
        const auto stop = backingFrames + (juce::int64) (rate * 3600.0);
        EXPECT_EQ (s.player().stopPosition.load(), stop);
        EXPECT_TRUE (eventually ([&] { return s.player().position.load() >= 24000; }));

        // The growing clip does not move the end of the play-along.
        ASSERT_TRUE (eventually ([&] { return s.recorder().take->frames() > 0; }, 20000));
        s.timerCallback();
        EXPECT_EQ (s.state(), TransportState::recording);
        EXPECT_TRUE (s.player().playing.load());
        EXPECT_EQ (s.player().stopPosition.load(), stop);

        s.stop();
        EXPECT_FALSE (s.player().playing.load());
    }
}

// ---------------------------------------------------------------------------------------------
// The status line of a starting recording

TEST_F (AdvancedRecordingTest, TheStatusLineSaysWhatIsRecordedOntoWhichTrackAndHowItStartsAndStops)
{
    NEED_SERVER();
    PrivateSink sink ("Status_Test");
    Program program (temp.path(), sink);
    ASSERT_TRUE (eventually ([&] { return findInput (listInputs(), sink.monitor()) != nullptr; }));
    ASSERT_TRUE (eventually ([&] { return program.playing(); }));

    const auto output = outputSource (sink.name);
    // The numbers are the first channel and the channel count: 0 and 2 give Front Left / Front
    // Right, while 1 and 1 give Front Right alone.
    const auto pair = inputSource (sink.monitor(), 0, 2);
    const auto right = inputSource (sink.monitor(), 1, 1);
    const juce::String silent = " The other tracks stay silent: to hear them, record from 'Everything the PC plays'.";
    const juce::String along = " - the other tracks play along, and Spoolbox is left out of the take.";
    const juce::String pairName = "Monitor of Status_Test - Front Left / Front Right";
    struct Case
    {
        int deck;
        RecordSource source;
        // backing chooses between the two tapes and is used for the Advanced deck only; the Simple
        // deck rows leave it false, which also makes them expect no play-along.
        bool backing, autoRec;
        // Seconds of silence before the recording stops by itself; 0 turns that off and drops the
        // sentence. The text splits minutes and seconds: 90 reads 1 min 30 s, and 60 reads just 1
        // min.
        double silence;
        juce::String line;
    };
    // The rows cross deck, source, backing and AUTO. With backing audio the closing remark depends
    // on the source: silent tracks for an output, play-along for everything or a program,
    // headphones for an input. With AUTO on, the silence limit moves into the bracket instead of
    // being a sentence of its own.
    const Case cases[] = {
        { Session::simpleDeck, output, false, false, 0.0, "Recording what plays on Status_Test." },
        { Session::simpleDeck, output, false, false, 90.0,
          "Recording what plays on Status_Test. It stops by itself after 1 min 30 s of silence." },
        { Session::simpleDeck, output, false, true, 0.0,
          "Waiting for sound... (AUTO: recording starts with the sound.) Recording what plays on Status_Test." },
        { Session::simpleDeck, right, false, false, 0.0, "Recording input Monitor of Status_Test - Front Right." },
        { Session::advancedDeck, output, true, false, 0.0, "Recording onto Track 2 from Status_Test." + silent },
        { Session::advancedDeck, output, true, true, 5.0,
          "Waiting for sound... (AUTO: recording starts with the sound, and stops after 5 s of silence.) Recording "
          "onto Track 2 from Status_Test." +
              silent },
        { Session::advancedDeck, everythingSource(), true, false, 0.0,
          "Recording everything but Spoolbox onto Track 2" + along },
        { Session::advancedDeck, everythingSource(), false, false, 60.0,
          "Recording everything but Spoolbox onto Track 2. It stops by itself after 1 min of silence." },
        { Session::advancedDeck, program.source, true, false, 0.0, "Recording Tone A onto Track 2" + along },
        { Session::advancedDeck, program.source, false, false, 0.0, "Recording Tone A onto Track 2." },
        { Session::advancedDeck, pair, true, false, 0.0,
          "Recording input " + pairName +
              " onto Track 2. Use headphones to keep the backing tracks out of the microphone." },
        { Session::advancedDeck, pair, false, true, 0.0,
          "Waiting for sound... (AUTO: recording starts with the sound.) Recording input " + pairName +
              " onto Track 2." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        auto& s = openWithAudio (c.source, c.deck);
        if (c.deck == Session::advancedDeck)
        {
            s.replaceTape (c.backing ? backingTape() : emptyTape(), "", Session::advancedDeck);
            // Tracks are counted from 0 in the code and from 1 in the text, so index 1 reads Track
            // 2.
            SessionTestAccess::armedTrack (s) = 1;
        }
        s.setAutoRecord (c.autoRec);
        s.setStopAfterSilence (c.silence);

        s.record();
        // With AUTO the state is already recording while the session still waits for sound;
        // recordingWaitedForSound() tells the two apart, and STOP clears it.
        ASSERT_EQ (s.state(), TransportState::recording) << s.statusText();
        EXPECT_EQ (s.statusText(), c.line);
        EXPECT_FALSE (s.statusIsWarning());
        EXPECT_EQ (s.recordingWaitedForSound(), c.autoRec);
        // An input plays the backing too, though its status line speaks of headphones instead of
        // playing along. Only an output keeps the other tracks silent.
        const bool playsAlong = c.backing && c.source.kind != RecordSource::kindOutput;
        EXPECT_EQ (s.player().playing.load(), playsAlong);
        s.stop();
        EXPECT_FALSE (s.recordingWaitedForSound());
    }
}

// ---------------------------------------------------------------------------------------------
// The REC hotkey

TEST_F (AdvancedRecordingTest, TheHotkeyRecordsOverAnUnsavedTakeWithoutAskingAndSaysSo)
{
    NEED_SERVER();
    PrivateSink sink ("Hotkey_Test");
    struct Case
    {
        bool unsaved;
        juce::String line;
    };
    const Case cases[] = {
        { true, "Recording what plays on Hotkey_Test. (\"Take 1\" was not saved: UNDO after STOP brings it back.)" },
        { false, "Recording what plays on Hotkey_Test." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.unsaved);
        auto& s = openWithAudio (sink);
        holdTake (s, makeTake (48000));
        // The flag alone decides whether the remark in brackets is added. UNDO brings the earlier
        // take back in both cases.
        SessionTestAccess::takeUnsaved (s) = c.unsaved;
        const auto earlier = s.tape()->tracks[0].firstClip.take;
        int asked = 0;
        s.setConfirm ([&] (const juce::String&, std::function<void()>) { ++asked; });

        s.recordNow();
        ASSERT_EQ (s.state(), TransportState::recording) << s.statusText();
        EXPECT_EQ (asked, 0);
        EXPECT_EQ (s.statusText(), c.line);
        EXPECT_FALSE (s.statusIsWarning());

        stopWithAudio (s);
        s.undo();
        EXPECT_EQ (s.tape()->tracks[0].firstClip.take, earlier);
        EXPECT_EQ (s.tape()->tracks[0].firstClip.takeName, "Take 1");
    }
}

TEST_F (AdvancedRecordingTest, AHotkeyStartThatFailsLeavesTheWarningAlone)
{
    NEED_SERVER();
    const auto missingInput = inputSource ("Monitor of Spoolbox_No_Such_Input", 0, 2);
    for (const auto& source : { missingInput, outputSource ("spoolbox_no_such_sink") })
    {
        SCOPED_TRACE (source.kind);
        // What the recorder itself says about the source.
        LoopbackRecorder probe;
        // The expected text comes from a separate recorder given the same source, so the session
        // must show the recorder's message unchanged. The wording itself is pinned for the input
        // only.
        const auto refusal = probe.start (source, {}, false, {}, 0.0);
        ASSERT_TRUE (refusal.isNotEmpty());
        if (source.kind == RecordSource::kindInput)
        {
            EXPECT_EQ (refusal, "The selected microphone or interface is unavailable. Reconnect it or choose an input "
                                "in RECORD FROM.");
        }

        auto& s = openWithAudio (source, Session::simpleDeck);
        holdTake (s, makeTake (48000));
        const auto before = *s.tape();
        const auto steps = s.undoStack().size();

        // A refused start must change nothing but the status: the held take stays on the tape, no
        // undo step is added, and no remark about an unsaved take is put after the warning.
        s.recordNow();
        EXPECT_EQ (s.statusText(), refusal);
        EXPECT_TRUE (s.statusIsWarning());
        EXPECT_EQ (s.state(), TransportState::stopped);
        EXPECT_EQ (*s.tape(), before);
        EXPECT_EQ (s.undoStack().size(), steps);
    }
}

// ---------------------------------------------------------------------------------------------
// The standby listener

TEST_F (AdvancedRecordingTest, AStandbyStartThatFailsWarnsForAnInputOnlyAndWaitsBeforeTryingAgain)
{
    NEED_SERVER();
    struct Case
    {
        RecordSource source;
        juce::String warning; // empty: the failure stays silent
    };
    const Case cases[] = {
        { inputSource ("Monitor of Spoolbox_No_Such_Input", 0, 1),
          "The selected microphone or interface is unavailable. Reconnect it or choose an input in RECORD FROM." },
        { outputSource ("spoolbox_no_such_sink"), "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source.kind);
        auto& s = openWithAudio (c.source, Session::simpleDeck, 10.0);
        // Puts the status back to Ready. after checking it, so that a warning seen later must come
        // from a new attempt and not be left over from the last one.
        auto expectStatus = [&]
        {
            EXPECT_EQ (s.statusText(), c.warning.isNotEmpty() ? c.warning : "Ready.");
            EXPECT_EQ (s.statusIsWarning(), c.warning.isNotEmpty());
            s.setStatus ("Ready.", false);
        };
        s.setStatus ("Ready.", false);

        advance (0.6);
        s.timerCallback(); // the check tries to start the listener
        EXPECT_FALSE (s.recorder().isThreadRunning());
        // The clock ms counts milliseconds, while advance takes seconds. A failed attempt at T +
        // 600 sets the next one to T + 15600, for the silent output as well as for the input.
        EXPECT_EQ (SessionTestAccess::standbyRetryAt (s), ms + 15000.0);
        expectStatus();

        advance (0.6);
        s.timerCallback(); // too soon to try again
        EXPECT_EQ (s.statusText(), "Ready.");
        // The clock is now at T + 1200, and taking off the 600 gives the same T + 15600: a tick
        // that comes too early must not push the retry further away.
        EXPECT_EQ (SessionTestAccess::standbyRetryAt (s), ms - 600.0 + 15000.0);

        // This brings the clock to T + 16200, past the retry time. The listener is tried again,
        // fails again and waits until T + 31200, and an input gets its warning a second time.
        advance (15.0);
        s.timerCallback();
        EXPECT_FALSE (s.recorder().isThreadRunning());
        EXPECT_EQ (SessionTestAccess::standbyRetryAt (s), ms + 15000.0);
        expectStatus();
    }
}
