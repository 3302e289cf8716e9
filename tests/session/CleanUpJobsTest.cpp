/*
 * Checks the session's jobs on a recorded take: cleaning out hum, clicks and hiss, measuring the
 * loudness, and setting the clip's volume to a loudness target. A job is started by one call,
 * leaves the session busy, and puts its result or message in place while finish runs the session
 * until it is idle. The tests compare status texts, the depth of the undo stack and the tape
 * pointer itself, which shows whether a job touched the tape at all. Some of them change the tape
 * between start and finish, as a user could.
 */
#include "EditTestUtil.h"

#include <cmath>
#include <functional>
#include <vector>

using namespace spoolbox;
using spoolbox::testing::makeClip;

namespace
{
constexpr double pi = 3.14159265358979323846;

// A mono take of one second per level, each second the wave (a function of the frame, within
// +-1) at that level.
Take::Ptr levelledTake (const std::vector<float>& levels, double rate, const std::function<double (juce::int64)>& wave)
{
    const auto second = (juce::int64) rate;
    return spoolbox::testing::takeOf ((juce::int64) levels.size() * second, rate, 1,
                                      [&] (juce::int64 i, int)
                                      { return levels[(size_t) (i / second)] * (float) wave (i); });
}

Take::Ptr toneTake (double hz, const std::vector<float>& levels, double rate = 48000.0)
{
    return levelledTake (levels, rate, [=] (juce::int64 i) { return std::sin (2 * pi * hz * (double) i / rate); });
}

Take::Ptr toneTake (double hz, double seconds, float level = 0.1f)
{
    // The cast drops any fraction of a second, so 2.5 would give a take of 2 s. The default level
    // of 0.1 is a peak of -20 dBFS.
    return toneTake (hz, std::vector<float> ((size_t) seconds, level));
}

class CleanUpJobsTest : public spoolbox::testing::SessionTest
{
protected:
    Session& withTake (Take::Ptr take) { return spoolbox::testing::holdTake (open(), std::move (take)); }
    void finish (Session& s) { spoolbox::testing::runUntilIdle (s); }

    // The Advanced deck with three clips of 50 Hz hum, 3 s each, on the first of two tracks; the
    // middle clip is selected.
    Session& advancedWithClips()
    {
        TapeState t;
        t.addTrack();
        t.addTrack();
        // The clips start at 0, 4 and 8 s, which leaves a second of silence after each. Each has a
        // take of its own, so a job can tell them apart by their takes.
        for (int i = 0; i < 3; ++i)
            t.tracks[0].addClip (makeClip (toneTake (50, 3), i * 4 * 48000, "Take " + juce::String (i + 1)));
        auto& s = open();
        s.replaceTape (t, "", Session::advancedDeck);
        s.selectClip (0, 1, true);
        return s;
    }

    // Starts a job, then changes the tape as the message thread may while it runs, and lets the
    // job end. Returns the changed tape.
    TapeState::Ptr changeWhileRunning (Session& s, const std::function<void (TapeState&)>& change)
    {
        EXPECT_EQ (s.state(), TransportState::busy);
        TapeState t = *s.tape();
        change (t);
        s.commit (t, true);
        const auto changed = s.tape();
        finish (s);
        return changed;
    }
};

// What the message thread may do to the tape of advancedWithClips while a job runs.
struct TapeChange
{
    const char* what;
    std::function<void (TapeState&)> change;
};

const TapeChange clipDeleted { "the clip and the one after it deleted", [] (TapeState& t)
                               {
                                   // The later clip goes first, because removing clip 1 would move
                                   // clip 2 into its place. Afterwards the track has no clip at
                                   // index 1 at all.
                                   t.tracks[0].removeClip (2);
                                   t.tracks[0].removeClip (1);
                               } };
// The empty second track moves up to index 0, so a job that looked only at the index would still
// find a track there.
const TapeChange trackRemoved { "the track removed", [] (TapeState& t) { t.tracks.erase (t.tracks.begin()); } };
} // namespace

TEST_F (CleanUpJobsTest, PanelRowsMakeSettings)
{
    const auto s = Session::cleanUpSettingsFor (2, 3, 2);
    EXPECT_EQ (s.humMode, 2);
    EXPECT_EQ (s.humHarmonics, 8);
    EXPECT_EQ (s.clickStrength, 3);
    // Rows 2 and 3 of the hiss setting stand for 12 and 18 dB.
    EXPECT_EQ (s.hissReduction, 12.0f);
    // An empty stretch: the panel does not say where to learn the hiss, and the session takes that
    // from the selection when the job starts.
    EXPECT_EQ (s.hissFrom, s.hissTo);
    // A row outside the panel's choices turns hum removal off instead of being passed on.
    EXPECT_EQ (Session::cleanUpSettingsFor (7, 0, 0).humMode, 0);
    EXPECT_EQ (Session::cleanUpSettingsFor (0, 0, 3).hissReduction, 18.0f);
}

TEST_F (CleanUpJobsTest, WhileRecordingItSaysWhatSaveSays)
{
    auto& t = withTake (toneTake (50, 3));
    SessionTestAccess::state (t) = TransportState::recording;
    t.cleanUp (Session::cleanUpSettingsFor (1, 0, 0));
    EXPECT_EQ (t.statusText(), "Spoolbox is recording: STOP first, then CLEAN UP.");
    EXPECT_TRUE (t.statusIsWarning());
    SessionTestAccess::state (t) = TransportState::stopped;
}

TEST_F (CleanUpJobsTest, RefusalsBeforeAnythingRuns)
{
    auto& s = open();
    s.cleanUp (Session::cleanUpSettingsFor (1, 0, 0));
    EXPECT_EQ (s.statusText(), "Record or load a take first, then CLEAN UP.");
    auto& t = withTake (toneTake (50, 3));
    // Settings as they are by default ask for nothing, so the call is refused before a job is
    // started, even though there is a take.
    t.cleanUp (CleanUpSettings {});
    EXPECT_EQ (t.statusText(), "Choose what to take out first: hum, clicks or hiss.");
    EXPECT_NE (t.state(), TransportState::busy);
}

TEST_F (CleanUpJobsTest, HumIsTakenOutAsOneUndoStep)
{
    auto source = toneTake (50, 6);
    auto& s = withTake (source);
    const auto depth = s.undoStack().size();
    s.cleanUp (Session::cleanUpSettingsFor (1, 0, 0));
    EXPECT_EQ (s.state(), TransportState::busy);
    EXPECT_EQ (s.statusText(), "Cleaning up the take...");
    finish (s);
    EXPECT_EQ (s.statusText(), "Cleaned up: the 50 Hz hum taken out. UNDO puts it back as it was.");
    EXPECT_FALSE (s.statusIsWarning());
    EXPECT_EQ (s.undoStack().size(), depth + 1);
    const auto& clip = s.tape()->tracks[0].firstClip;
    // The cleaned audio is a new Take of the same length, so the clip's edits still fit. The old
    // one is not written to, which lets undo bring back the very same object.
    EXPECT_NE (clip.take, source);
    EXPECT_EQ (clip.take->frames(), source->frames());
    EXPECT_EQ (clip.takeName, "Take 1");
    // The session has to let go of both takes once the job has ended, or it would keep their audio
    // in memory.
    EXPECT_EQ (SessionTestAccess::cleanUpSource (s), nullptr);
    EXPECT_EQ (SessionTestAccess::cleanUpResult (s), nullptr);
    s.undo();
    EXPECT_EQ (s.tape()->tracks[0].firstClip.take, source);
}

TEST_F (CleanUpJobsTest, NothingFoundLeavesTheTape)
{
    auto& s = withTake (toneTake (440, 6));
    const auto before = s.tape();
    const auto depth = s.undoStack().size();
    s.cleanUp (Session::cleanUpSettingsFor (1, 0, 0));
    finish (s);
    EXPECT_EQ (s.statusText(), "Cleaned up: no hum found.");
    EXPECT_EQ (s.undoStack().size(), depth);
    // The same pointer means that nothing was committed, not even an equal copy of the tape.
    EXPECT_EQ (s.tape(), before);
}

TEST_F (CleanUpJobsTest, ChangedTrackPutsNothingInPlace)
{
    const TapeChange changes[] = {
        { "the take replaced", [] (TapeState& t) { t.tracks[0].clip (1).take = toneTake (50, 3); } },
        { "the clip deleted, the next one in its place", [] (TapeState& t) { t.tracks[0].removeClip (1); } },
        clipDeleted,
        trackRemoved,
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        auto& s = advancedWithClips();
        s.cleanUp (Session::cleanUpSettingsFor (1, 0, 0));
        const auto depth = s.undoStack().size();
        const auto changed = changeWhileRunning (s, c.change);
        EXPECT_EQ (s.statusText(), "The track was changed while it was cleaned, so nothing was put in place.");
        EXPECT_TRUE (s.statusIsWarning());
        EXPECT_EQ (s.tape(), changed);
        EXPECT_EQ (s.undoStack().size(), depth);
        EXPECT_EQ (SessionTestAccess::cleanUpSource (s), nullptr);
        EXPECT_EQ (SessionTestAccess::cleanUpResult (s), nullptr);
    }
}

TEST_F (CleanUpJobsTest, HissIsLearnedFromTheHighlightedStretchOfTheTake)
{
    // One second per level of a steady tone at half the sample rate, whose level in dBFS is
    // exact: the highlighted stretch is -40 dBFS, the quietest parts are -60 dBFS.
    const auto take = levelledTake ({ 0.1f, 0.1f, 0.001f, 0.01f, 0.1f, 0.1f }, 48000.0,
                                    [] (juce::int64 i) { return i % 2 == 0 ? 1.0 : -1.0; });
    struct Case
    {
        const char* what;
        std::function<void (EditState&)> edit;
        TimeRange highlight; // take frames 144000 .. 192000 in every case
    };
    // The highlight is given in clip positions and has to be traced back through the edits.
    // Cutting the first second moves take frame 144000 to 96000. Reversing 96000 to 192000 swaps
    // the third and fourth seconds. Read without the edits, 96000 to 144000 would be the -60 dBFS
    // second, and the text would show it.
    const Case cases[] = {
        { "no edits", [] (EditState&) {}, { 144000, 192000 } },
        { "an earlier second cut", [] (EditState& e) { e.cut (0, 48000); }, { 96000, 144000 } },
        { "the clip reversed in the highlight", [] (EditState& e) { e.reverse (96000, 192000); }, { 96000, 144000 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& s = withTake (take);
        TapeState t = *s.tape();
        c.edit (t.tracks[0].firstClip.edit);
        s.commit (t, true);
        auto highlight = c.highlight;
        s.setSelection (highlight);
        s.cleanUp (Session::cleanUpSettingsFor (0, 0, 2));
        finish (s);
        EXPECT_EQ (s.statusText(), "Cleaned up: the hiss turned down (learned from the selection, at -40 dBFS). UNDO "
                                   "puts it back as it was.");
    }

    // Nothing highlighted: the quietest parts.
    auto& s = withTake (take);
    s.cleanUp (Session::cleanUpSettingsFor (0, 0, 2));
    finish (s);
    EXPECT_EQ (
        s.statusText(),
        "Cleaned up: the hiss turned down (learned from the quiet parts, at -60 dBFS). UNDO puts it back as it was.");
}

TEST_F (CleanUpJobsTest, HissNoteAndStop)
{
    // A steady tone at 0.5 has no quiet part: its RMS is about -9 dBFS throughout. Hiss reduction
    // was the only thing asked for, so the job ends with a warning and no change.
    auto& s = withTake (toneTake (440, 6, 0.5f));
    s.cleanUp (Session::cleanUpSettingsFor (0, 0, 2));
    finish (s);
    EXPECT_TRUE (
        s.statusText().startsWith ("Nothing was found to clean up. The quietest parts are too loud to be hiss ("));
    EXPECT_TRUE (s.statusIsWarning());

    s.cleanUp (Session::cleanUpSettingsFor (2, 2, 0));
    // The stop is only a request; the message appears once the job has ended. Being stopped by the
    // user is not a warning.
    s.stop();
    finish (s);
    EXPECT_EQ (s.statusText(), "CLEAN UP was stopped; the take is as it was.");
    EXPECT_FALSE (s.statusIsWarning());
}

TEST_F (CleanUpJobsTest, LoudnessReportFollowsTheClipGain)
{
    auto& s = withTake (toneTake (997, 4, 0.1f));
    s.measureLoudness();
    EXPECT_EQ (s.statusText(), "Measuring the loudness...");
    finish (s);
    EXPECT_EQ (
        s.statusText(),
        "Loudness -20.0 LUFS, loudest moment -20.0 dBFS, as SAVE writes it (Spotify and YouTube play at -14 LUFS).");
    EXPECT_FALSE (s.statusIsWarning());

    TapeState t = *s.tape();
    // Six decibels more on the clip raise both numbers by six, so the measurement includes the
    // clip's gain. It only reads, which is why the gain and the undo depth are checked afterwards.
    t.tracks[0].firstClip.edit.gain = 6.0f;
    s.commit (t, true);
    const auto depth = s.undoStack().size();
    s.measureLoudness();
    finish (s);
    EXPECT_EQ (
        s.statusText(),
        "Loudness -14.0 LUFS, loudest moment -14.0 dBFS, as SAVE writes it (Spotify and YouTube play at -14 LUFS).");
    EXPECT_EQ (s.tape()->tracks[0].firstClip.edit.gain, 6.0f);
    EXPECT_EQ (s.undoStack().size(), depth);
}

TEST_F (CleanUpJobsTest, SimpleDeckMeasuresTheTrimmedTakeAtItsOwnRate)
{
    // The trims leave 2.5 s to 5.5 s of the take: half a second at 0.1, two at 0.05, half a second
    // at 0.1. A stretch that misses either end of it, or runs on into the silence after it, reads
    // otherwise.
    auto& s = withTake (toneTake (997, { 0.5f, 0.5f, 0.1f, 0.05f, 0.05f, 0.1f, 0.5f, 0.5f }, 44100.0));
    TapeState t = *s.tape();
    t.rate = 48000.0; // the tape runs at another rate than the take
    auto& clip = t.tracks[0].firstClip;
    clip.offset = 2 * 48000;
    // The trims count frames of the take, so 110250 / 44100 is 2.5 s. Divided by the tape's 48000
    // it would be about 2.3 s, and the measured stretch would start too early.
    clip.edit.trimIn = 110250;  // 2.5 s
    clip.edit.trimOut = 242550; // 5.5 s
    s.commit (t, true);
    s.measureLoudness();
    finish (s);
    EXPECT_EQ (
        s.statusText(),
        "Loudness -23.5 LUFS, loudest moment -20.0 dBFS, as SAVE writes it (Spotify and YouTube play at -14 LUFS).");
}

TEST_F (CleanUpJobsTest, NormaliseTexts)
{
    // A 997 Hz tone at 0.1, played on both channels, measures -20.0 LUFS with its peak at -20.0 dBFS:
    // +19 dB at most.
    const auto tone = toneTake (997, 4, 0.1f);
    struct Case
    {
        Take::Ptr take;
        float gainBefore, target, gainAfter;
        const char* text;
    };
    const Case cases[] = {
        { tone, 0.0f, -14.0f, 6.0f, "Loudness -20.0 LUFS before, -14.0 LUFS now (volume 6.0 dB)." },
        { tone, 6.0f, 10.0f, 19.0f,
          "Loudness -14.0 LUFS before, -1.0 LUFS now (volume 19.0 dB). Any louder and the peaks would go over -1 dBFS, "
          "so it stops there - a limiter in the mix would get it louder." },
        // Within 0.05 dB of the peak limit: no limiter sentence.
        { tone, 0.0f, -0.97f, 19.0f, "Loudness -20.0 LUFS before, -1.0 LUFS now (volume 19.0 dB)." },
        // About -66 LUFS: +52 dB would be needed, the clip's volume stops at +24 dB.
        { toneTake (997, 4, 0.0005f), 0.0f, -14.0f, 24.0f,
          "Loudness -66.0 LUFS before, -42.0 LUFS now (volume 24.0 dB). The clip's volume goes from -60 to +24 dB, so "
          "the target could not be reached." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto& s = withTake (c.take);
        TapeState t = *s.tape();
        t.tracks[0].firstClip.edit.gain = c.gainBefore;
        s.commit (t, true);
        const auto depth = s.undoStack().size();
        s.normalizeLoudness (c.target);
        finish (s);
        EXPECT_EQ (s.statusText(), c.text);
        EXPECT_FALSE (s.statusIsWarning());
        EXPECT_NEAR (s.tape()->tracks[0].firstClip.edit.gain, c.gainAfter, 0.05f);
        // The measurement and the volume change together make one undo step, also when the target
        // was not reached.
        EXPECT_EQ (s.undoStack().size(), depth + 1);
    }

    auto& silent = withTake (toneTake (997, 4, 0.0f));
    silent.measureLoudness();
    finish (silent);
    EXPECT_EQ (silent.statusText(), "There is nothing to measure: the take is silent (or shorter than half a second).");
}

TEST_F (CleanUpJobsTest, LoudnessOfAChangedTrackChangesNothing)
{
    // Unlike cleaning, which has one text for both changes, this job tells a missing track from a
    // missing clip, and neither message is a warning.
    const std::pair<TapeChange, const char*> cases[] = {
        { trackRemoved, "The track was removed while it was measured: nothing was changed." },
        { clipDeleted, "The clip was removed while it was measured: nothing was changed." },
    };
    for (const auto& [c, text] : cases)
    {
        SCOPED_TRACE (c.what);
        auto& s = advancedWithClips();
        s.normalizeLoudness (-14.0f);
        // Taken after the job has started, so the check below covers both the change made
        // meanwhile and the end of the job.
        const auto depth = s.undoStack().size();
        const auto changed = changeWhileRunning (s, c.change);
        EXPECT_EQ (s.statusText(), text);
        EXPECT_FALSE (s.statusIsWarning());
        EXPECT_EQ (s.tape(), changed);
        EXPECT_EQ (s.undoStack().size(), depth);
    }
}
