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
    return toneTake (hz, std::vector<float> ((size_t) seconds, level));
}

class CleanUpJobsTest : public spoolbox::testing::SessionTest
{
protected:
    Session& withTake (Take::Ptr take) { return spoolbox::testing::holdTake (open(), std::move (take)); }
    void finish (Session& s) { spoolbox::testing::runUntilIdle (s); }
};
} // namespace

TEST_F (CleanUpJobsTest, PanelRowsMakeSettings)
{
    const auto s = Session::cleanUpSettingsFor (2, 3, 2);
    EXPECT_EQ (s.humMode, 2);
    EXPECT_EQ (s.humHarmonics, 8);
    EXPECT_EQ (s.clickStrength, 3);
    EXPECT_EQ (s.hissReduction, 12.0f);
    EXPECT_EQ (s.hissFrom, s.hissTo);
    EXPECT_EQ (Session::cleanUpSettingsFor (7, 0, 0).humMode, 0);
    EXPECT_EQ (Session::cleanUpSettingsFor (0, 0, 3).hissReduction, 18.0f);
}

TEST_F (CleanUpJobsTest, RefusalsBeforeAnythingRuns)
{
    auto& s = open();
    s.cleanUp (Session::cleanUpSettingsFor (1, 0, 0));
    EXPECT_EQ (s.statusText, "Record or load a take first, then CLEAN UP.");
    auto& t = withTake (toneTake (50, 3));
    t.cleanUp (CleanUpSettings {});
    EXPECT_EQ (t.statusText, "Choose what to take out first: hum, clicks or hiss.");
    EXPECT_NE (t.state, TransportState::busy);
}

TEST_F (CleanUpJobsTest, HumIsTakenOutAsOneUndoStep)
{
    auto source = toneTake (50, 6);
    auto& s = withTake (source);
    const auto depth = s.undoStack.size();
    s.cleanUp (Session::cleanUpSettingsFor (1, 0, 0));
    EXPECT_EQ (s.state, TransportState::busy);
    EXPECT_EQ (s.statusText, "Cleaning up the take...");
    finish (s);
    EXPECT_EQ (s.statusText, "Cleaned up: the 50 Hz hum taken out. UNDO puts it back as it was.");
    EXPECT_FALSE (s.statusIsWarning);
    EXPECT_EQ (s.undoStack.size(), depth + 1);
    const auto& clip = s.tape->tracks[0].firstClip;
    EXPECT_NE (clip.take, source);
    EXPECT_EQ (clip.take->frames(), source->frames());
    EXPECT_EQ (clip.takeName, "Take 1");
    EXPECT_EQ (s.cleanSourceTake, nullptr);
    EXPECT_EQ (s.cleanedTake, nullptr);
    s.undo();
    EXPECT_EQ (s.tape->tracks[0].firstClip.take, source);
}

TEST_F (CleanUpJobsTest, NothingFoundLeavesTheTape)
{
    auto& s = withTake (toneTake (440, 6));
    const auto before = s.tape;
    const auto depth = s.undoStack.size();
    s.cleanUp (Session::cleanUpSettingsFor (1, 0, 0));
    finish (s);
    EXPECT_EQ (s.statusText, "Cleaned up: no hum found.");
    EXPECT_EQ (s.undoStack.size(), depth);
    EXPECT_EQ (s.tape, before);
}

TEST_F (CleanUpJobsTest, ChangedTrackPutsNothingInPlace)
{
    auto& s = withTake (toneTake (50, 6));
    s.cleanUp (Session::cleanUpSettingsFor (2, 0, 0));
    // The take is replaced while the job runs.
    TapeState t = *s.tape;
    t.tracks[0].firstClip.take = toneTake (50, 6);
    const auto replaced = t.tracks[0].firstClip.take;
    s.commit (t, true);
    finish (s);
    EXPECT_EQ (s.statusText, "The track was changed while it was cleaned, so nothing was put in place.");
    EXPECT_TRUE (s.statusIsWarning);
    EXPECT_EQ (s.tape->tracks[0].firstClip.take, replaced);
}

TEST_F (CleanUpJobsTest, HissNoteAndStop)
{
    auto& s = withTake (toneTake (440, 6, 0.5f));
    s.cleanUp (Session::cleanUpSettingsFor (0, 0, 2));
    finish (s);
    EXPECT_TRUE (s.statusText.startsWith ("Nothing was found to clean up. The quietest parts are too loud to be hiss ("));
    EXPECT_TRUE (s.statusIsWarning);

    s.cleanUp (Session::cleanUpSettingsFor (2, 2, 0));
    s.stop();
    finish (s);
    EXPECT_EQ (s.statusText, "CLEAN UP was stopped; the take is as it was.");
    EXPECT_FALSE (s.statusIsWarning);
}

namespace
{
// Reads "... <number> LUFS ..." style numbers out of a status text, in order.
std::vector<double> numbersIn (const juce::String& text)
{
    std::vector<double> out;
    juce::StringArray words;
    words.addTokens (text.replaceCharacters ("(),", "   "), " ", "");
    for (const auto& w : words)
        if (w.containsOnly ("-+.0123456789") && w.containsAnyOf ("0123456789"))
            out.push_back (w.getDoubleValue());
    return out;
}
} // namespace

TEST_F (CleanUpJobsTest, LoudnessReportFollowsTheClipGain)
{
    auto& s = withTake (toneTake (997, 4, 0.1f));
    s.measureLoudness();
    EXPECT_EQ (s.statusText, "Measuring the loudness...");
    finish (s);
    const auto plain = numbersIn (s.statusText);
    ASSERT_TRUE (s.statusText.startsWith ("Loudness ")) << s.statusText;
    EXPECT_TRUE (s.statusText.endsWith (" dBFS, as SAVE writes it (Spotify and YouTube play at -14 LUFS)."));
    ASSERT_GE (plain.size(), 2u);
    EXPECT_NEAR (plain[1], -20.0, 0.1); // the peak of a 0.1 sine

    TapeState t = *s.tape;
    t.tracks[0].firstClip.edit.gain = 6.0f;
    s.commit (t, true);
    s.measureLoudness();
    finish (s);
    const auto louder = numbersIn (s.statusText);
    ASSERT_GE (louder.size(), 2u);
    EXPECT_NEAR (louder[0], plain[0] + 6.0, 0.051);
    EXPECT_NEAR (louder[1], plain[1] + 6.0, 0.051);
}

TEST_F (CleanUpJobsTest, SimpleDeckMeasuresTheTrimmedTakeAtItsOwnRate)
{
    // The trims leave 2.5 s to 5.5 s of the take: half a second at 0.1, two at 0.05, half a second
    // at 0.1. A stretch that misses either end of it, or runs on into the silence after it, reads
    // otherwise.
    auto& s = withTake (toneTake (997, { 0.5f, 0.5f, 0.1f, 0.05f, 0.05f, 0.1f, 0.5f, 0.5f }, 44100.0));
    TapeState t = *s.tape;
    t.rate = 48000.0; // the tape runs at another rate than the take
    auto& clip = t.tracks[0].firstClip;
    clip.offset = 2 * 48000;
    clip.edit.trimIn = 110250;  // 2.5 s
    clip.edit.trimOut = 242550; // 5.5 s
    s.commit (t, true);
    s.measureLoudness();
    finish (s);
    EXPECT_EQ (
        s.statusText,
        "Loudness -23.5 LUFS, loudest moment -20.0 dBFS, as SAVE writes it (Spotify and YouTube play at -14 LUFS).");
}

TEST_F (CleanUpJobsTest, NormaliseStopsAtThePeakLimitAndTheGainRange)
{
    auto& s = withTake (toneTake (997, 4, 0.1f)); // peak -20 dBFS
    const auto depth = s.undoStack.size();
    s.normalizeLoudness (-5.0f); // the peak allows at most -1 - (-20) = +19 dB
    finish (s);
    EXPECT_EQ (s.undoStack.size(), depth + 1);
    const float g = s.tape->tracks[0].firstClip.edit.gain;
    EXPECT_LE (g, 19.0f + 0.01f);
    EXPECT_TRUE (s.statusText.contains (" LUFS before, ")) << s.statusText;

    // A target the peaks forbid.
    s.normalizeLoudness (10.0f);
    finish (s);
    EXPECT_NEAR (s.tape->tracks[0].firstClip.edit.gain, 19.0f, 0.01f);
    EXPECT_TRUE (s.statusText.contains ("Any louder and the peaks would go over -1 dBFS, so it stops there")) << s.statusText;

    // A clip so quiet that the gain would pass +24 dB stops there and says so.
    auto& q = withTake (toneTake (997, 4, 0.0005f)); // about -66 dBFS peak
    q.normalizeLoudness (-14.0f);
    finish (q);
    EXPECT_EQ (q.tape->tracks[0].firstClip.edit.gain, 24.0f);
    EXPECT_TRUE (q.statusText.endsWith ("The clip's volume goes from -60 to +24 dB, so the target could not be reached.")) << q.statusText;

    auto& silent = withTake (toneTake (997, 4, 0.0f));
    silent.measureLoudness();
    finish (silent);
    EXPECT_EQ (silent.statusText, "There is nothing to measure: the take is silent (or shorter than half a second).");
}
