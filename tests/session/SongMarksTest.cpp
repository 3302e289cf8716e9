// Song changes noted while recording, and how they become album dividers and song names.

#include "SessionFixture.h"
#include "common/MediaPlayers.h"

#include <cmath>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
// A low rate keeps the takes small, 480000 frames for a minute, and still turns the fractions of a
// second used below into whole frames: 32.5 s is frame 260000 and 61.25 s is frame 490000.
constexpr double rate = 8000.0;

// A mono take of a steady tone with silent gaps of one second centred on the given seconds.
Take::Ptr toneWithGaps (double seconds, std::vector<double> gaps)
{
    const auto frames = (juce::int64) (seconds * rate);
    auto take = Take::create (rate, 1, seconds + 1.0);
    std::vector<float> block (1000);
    for (juce::int64 at = 0; at < frames; at += (juce::int64) block.size())
    {
        // The last block may be short: a take of 61.25 s has 490000 frames, which fills 490 blocks
        // exactly, but any length that is not a multiple of 1000 frames ends in a smaller one.
        const int n = (int) std::min<juce::int64> ((juce::int64) block.size(), frames - at);
        for (int i = 0; i < n; ++i)
        {
            // Time is counted from the start of the take and not of the block, so the tone runs on
            // without a jump where two blocks meet.
            const double t = (double) (at + i) / rate;
            // The comparison is strict: a gap at 30 s silences the frames after 29.5 s and before
            // 30.5 s, which are 236001 to 243999. Gaps outside the take have no effect.
            const bool quiet =
                std::any_of (gaps.begin(), gaps.end(), [t] (double g) { return std::abs (t - g) < 0.5; });
            block[(size_t) i] =
                quiet ? 0.0f : 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t);
        }
        const float* src[1] = { block.data() };
        take->append (src, n);
    }
    return take;
}

// The default artist is what puts "Band - " in front of the take names expected below.
SongInfo song (const juce::String& title, const juce::String& artist = "Band")
{
    SongInfo info;
    info.title = title;
    info.artist = artist;
    return info;
}

// Without an info this stands for a press of MARK, which notes a position and an empty SongInfo.
// With one it stands for a song change reported by a player.
SongMarker at (double seconds, const SongInfo& info = {})
{
    return { (juce::int64) (seconds * rate), info };
}

// Adds nothing to SessionTest; it gives these tests a suite name of their own.
class SongMarksTest : public SessionTest
{
};
} // namespace

// Runs each list of marks on a fresh 60 s take whose one silence lies around 30 s. A mark within
// reach of that silence must move to it, and marks close to the start, to the end or to another
// mark must not make a song of their own.
TEST_F (SongMarksTest, MarksBecomeDividersAtTheQuietPointsAndNameTheSongs)
{
    struct Case
    {
        const char* what;
        std::vector<SongMarker> markers;
        // Dividers lie between songs, so the titles are always one more than the dividers: none
        // gives one song, and one at 30 s gives two.
        std::vector<double> dividers; // seconds, each within the gap around it
        std::vector<juce::String> titles;
    };
    // The marks at 31.5, 32 and 32.5 s come after the silence, as a late report would, and all end
    // up at 30 s. The one at 57 s is 3 s from the end and leaves no divider. A named mark at 3 s
    // replaces the first title, while an unnamed one there changes nothing.
    const Case cases[] = {
        { "one song all through", { at (0, song ("A")) }, {}, { "A" } },
        { "a new song at a gap", { at (0, song ("A")), at (32.5, song ("B")) }, { 30 }, { "A", "B" } },
        { "in any order", { at (32.5, song ("B")), at (0, song ("A")) }, { 30 }, { "A", "B" } },
        { "a change 3 s in renames the song", { at (0, song ("A")), at (3, song ("B")) }, {}, { "B" } },
        { "a MARK 3 s after a change is ignored",
          { at (0, song ("A")), at (32.5, song ("B")), at (33.5) },
          { 30 },
          { "A", "B" } },
        { "a change near the end is dropped", { at (0, song ("A")), at (57, song ("B")) }, {}, { "A" } },
        { "a MARK starts an unnamed song", { at (0, song ("A")), at (31.5) }, { 30 }, { "A", "" } },
        { "the first change at 2 s names the first song", { at (2, song ("A")) }, {}, { "A" } },
        { "the sound before a late first change is unnamed", { at (32, song ("A")) }, { 30 }, { "", "A" } },
        { "a MARK 3 s in does nothing", { at (3) }, {}, { "" } },
    };
    for (const auto& c : cases)
    {
        auto& s = open();
        holdTake (s, toneWithGaps (60.0, { 30.0 }));
        // Converts the marks at once, which is why the list is expected to be empty straight
        // afterwards.
        s.setSongMarkers (c.markers);

        EXPECT_TRUE (s.songMarkers().empty()) << c.what;
        // The sizes are asserted before the loops, because the loops index both lists with the
        // same counter.
        ASSERT_EQ (s.albumDividers().size(), c.dividers.size()) << c.what;
        // The tolerance is half the width of the silence, so any point inside it passes and the
        // exact frame chosen is left open.
        for (size_t i = 0; i < c.dividers.size(); ++i)
            EXPECT_NEAR ((double) s.albumDividers()[i] / rate, c.dividers[i], 0.5) << c.what;
        const auto names = s.songNames();
        ASSERT_EQ (names.size(), c.titles.size()) << c.what;
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ (names[i].title, c.titles[i]) << c.what;

        // One named song names the take.
        const auto& name = s.tape()->tracks[0].firstClip.takeName;
        // Two songs, or one without a title, leave the name that holdTake gave the clip.
        if (c.titles.size() == 1 && c.titles[0].isNotEmpty())
            EXPECT_EQ (name, "Band - " + c.titles[0]) << c.what;
        else
            EXPECT_EQ (name, "Take 1") << c.what;
    }
}

// Forbidden characters are removed and not replaced: "AC/DC" becomes "ACDC" and "Here/There?"
// becomes "HereThere". Naming the take must count neither as an edit to undo nor as something left
// to save.
TEST_F (SongMarksTest, TheTakeNameIsMadeFitForAFileAndKeepsTheUnsavedFlags)
{
    auto& s = open();
    holdTake (s, toneWithGaps (20.0, {}));
    // Cleared by hand after the tape is set up, so that a true flag later can only come from the
    // naming. The undo depth is taken at the same point for the same reason.
    SessionTestAccess::takeUnsaved (s) = SessionTestAccess::tapeUnsaved (s) = false;
    const auto steps = s.undoStack().size();
    s.setSongMarkers ({ at (0, song ("Live: Here/There?", "AC/DC")) });
    EXPECT_EQ (s.tape()->tracks[0].firstClip.takeName, "ACDC - Live HereThere");
    EXPECT_FALSE (s.takeUnsaved());
    EXPECT_FALSE (s.tapeUnsaved());
    EXPECT_EQ (s.undoStack().size(), steps);

    // Without an artist the title alone.
    s.setSongMarkers ({ at (0, song ("Solo", "")) });
    EXPECT_EQ (s.tape()->tracks[0].firstClip.takeName, "Solo");
}

// Marks count from the start of the take, dividers from the start of the tape. The clip begins at
// 10 s, so the silence at 30 s in the take must give a divider at 40 s, which is frame 320000.
TEST_F (SongMarksTest, OnTheAdvancedDeckTheDividersSitOnTheTimelineOfTheTrack)
{
    auto& s = open();
    s.setMode (Session::advancedDeck);
    TapeState t = *s.tape();
    t.rate = rate;
    // Makes sure that index 1 exists before it is used, and leaves track 0 without a take for the
    // last part of the test.
    while (t.tracks.size() < 2)
        t.tracks.emplace_back();
    t.tracks[1].firstClip = makeClip (toneWithGaps (60.0, { 30.0 }), (juce::int64) (10 * rate));
    s.commit (t, true);
    s.setTransport (TransportState::stopped);
    // Starts on the other track, so the check after the call shows that markersToDividers selects
    // the track it worked on.
    SessionTestAccess::selectedTrack (s) = 0;

    SessionTestAccess::songMarkers (s) = { at (0, song ("A")), at (32.5, song ("B")) };
    s.markersToDividers (1, (juce::int64) (60 * rate));
    EXPECT_EQ (s.selectedTrack(), 1);
    ASSERT_EQ (s.albumDividers().size(), 1u);
    EXPECT_NEAR ((double) s.albumDividers()[0] / rate, 40.0, 0.5); // 10 s into the tape

    // A track out of range, or one without a take, only empties the marks.
    for (const int track : { -1, 2, 0 })
    {
        // Filled anew on each turn, since the call before emptied the list. The one divider from
        // the successful call must survive all three.
        SessionTestAccess::songMarkers (s) = { at (0, song ("A")), at (32.5, song ("B")) };
        s.markersToDividers (track, (juce::int64) (60 * rate));
        EXPECT_TRUE (s.songMarkers().empty()) << track;
        EXPECT_EQ (s.albumDividers().size(), 1u) << track;
    }
}

TEST_F (SongMarksTest, MarkWhileRecordingNotesTheTakeLengthAndOtherwiseExplains)
{
    auto& s = open();
    s.mark();
    EXPECT_EQ (s.statusText(), "MARK puts a divider in while recording: a new song starts here.");
    EXPECT_FALSE (s.statusIsWarning());
    EXPECT_TRUE (s.songMarkers().empty());

    // A recording in progress, as far as MARK can tell.
    SessionTestAccess::recorder (s).take = toneWithGaps (61.25, {});
    SessionTestAccess::state (s) = TransportState::recordingPaused;
    s.mark();
    ASSERT_EQ (s.songMarkers().size(), 1u);
    EXPECT_EQ (s.songMarkers()[0].position, (juce::int64) (61.25 * rate));
    EXPECT_EQ (s.songMarkers()[0].info, SongInfo());
    EXPECT_EQ (s.statusText(), "Marked: a new song starts at 01:01.2.");
    EXPECT_FALSE (s.statusIsWarning());

    // Without a take the mark is at the start, counted at 48 kHz.
    SessionTestAccess::recorder (s).take = nullptr;
    SessionTestAccess::state (s) = TransportState::recording;
    s.mark();
    // Looks at the last mark because the one from the first recording is still in the list.
    EXPECT_EQ (s.songMarkers().back().position, 0);
    EXPECT_EQ (s.statusText(), "Marked: a new song starts at 00:00.0.");
    // Ends the pretended recording before TearDown destroys the Session.
    SessionTestAccess::recorder (s).take = nullptr;
    SessionTestAccess::state (s) = TransportState::stopped;
}

// A player on a private bus reports songs, and noteSongChanges is called by hand after each
// report, so every step has a known take length. The list grows to five marks: One, a MARK, Two,
// another MARK and Three.
TEST_F (SongMarksTest, SongsReportedByThePlayerAreNotedWhileRecording)
{
    PrivateBus bus;
    if (! bus.ok)
        GTEST_SKIP() << "needs dbus-daemon";
    TempFolder dir;
    TestPlayer player (dir, "spoolmarks");
    const auto cover = dir.file ("cover.png");
    ASSERT_TRUE (cover.replaceWithText ("picture bytes"));

    auto& s = open();
    SessionTestAccess::nowPlayingReader (s).start();
    auto take = toneWithGaps (2.0, {});
    SessionTestAccess::recorder (s).take = take;
    SessionTestAccess::state (s) = TransportState::recording;
    // Adds silence to the take that the recorder also holds, which moves the position where the
    // next mark would go.
    const auto grow = [&take] (double seconds)
    {
        std::vector<float> zeros ((size_t) (seconds * rate), 0.0f);
        const float* src[1] = { zeros.data() };
        take->append (src, (int) zeros.size());
    };
    // Waits until the reader has caught up with what the player wrote. Without withCover the cover
    // has to be absent, so a report still carrying the old picture does not pass.
    const auto reported = [&s] (const juce::String& title, bool playing, bool withCover = false)
    {
        return eventually (
            [&]
            {
                const auto current = SessionTestAccess::nowPlayingReader (s).current();
                return current.title == title && SessionTestAccess::nowPlayingReader (s).isPlaying() == playing &&
                       withCover == ! current.cover.isEmpty();
            });
    };

    player.write (R"({"status": "Playing", "title": "One", "artist": "Band"})");
    ASSERT_TRUE (reported ("One", true));
    s.noteSongChanges();
    ASSERT_EQ (s.songMarkers().size(), 1u);
    EXPECT_EQ (s.songMarkers()[0].position, 0); // the first song starts with the take
    EXPECT_EQ (s.songMarkers()[0].info.title, "One");
    EXPECT_EQ (s.songMarkers()[0].info.artist, "Band");
    EXPECT_EQ (s.statusText(), "Recording: Band - One.");

    // The same song again notes nothing.
    grow (1.0);
    s.noteSongChanges();
    EXPECT_EQ (s.songMarkers().size(), 1u);

    // A MARK between songs does not hide the song before it.
    s.mark();
    s.noteSongChanges();
    EXPECT_EQ (s.songMarkers().size(), 2u);

    player.write (R"({"status": "Playing", "title": "Two", "artist": "Band"})");
    ASSERT_TRUE (reported ("Two", true));
    s.noteSongChanges();
    ASSERT_EQ (s.songMarkers().size(), 3u);
    EXPECT_EQ (s.songMarkers()[2].position, take->frames());
    // The song number counts named marks only: this is the third mark but the second song.
    EXPECT_EQ (s.statusText(), "Recording: Band - Two (song 2).");

    // A cover that comes later joins the song.
    player.write (R"({"status": "Playing", "title": "Two", "artist": "Band", "art": ")" + cover.getFullPathName() +
                  "\"}");
    ASSERT_TRUE (reported ("Two", true, true));
    s.noteSongChanges();
    ASSERT_EQ (s.songMarkers().size(), 3u);
    EXPECT_EQ (s.songMarkers()[2].info.cover.toString(), "picture bytes");

    // A paused player, names turned off, an input source or AUTO REC waiting: nothing is noted.
    player.write (R"({"status": "Paused", "title": "Three", "artist": "Band"})");
    ASSERT_TRUE (reported ("Three", false));
    s.noteSongChanges();
    EXPECT_EQ (s.songMarkers().size(), 3u);

    // Three is now playing and not yet noted, so each call below would add it if its one obstacle
    // did not hold. Each obstacle is lifted before the next is set up, apart from the input
    // source, which stays for the MARK.
    player.write (R"({"status": "Playing", "title": "Three", "artist": "Band"})");
    ASSERT_TRUE (reported ("Three", true));
    SessionTestAccess::nameSongs (s) = false;
    s.noteSongChanges();
    SessionTestAccess::nameSongs (s) = true;
    SessionTestAccess::recorder (s).waitingForSound = true;
    s.noteSongChanges();
    SessionTestAccess::recorder (s).waitingForSound = false;
    RecordSource input;
    input.kind = RecordSource::kindInput;
    SessionTestAccess::simpleSource (s) = input;
    s.noteSongChanges();
    EXPECT_EQ (s.songMarkers().size(), 3u);
    s.mark(); // MARK still works
    EXPECT_EQ (s.songMarkers().size(), 4u);

    // A default source records an output again, and Three is noted at last as the fifth mark and
    // third song.
    SessionTestAccess::simpleSource (s) = {};
    s.noteSongChanges();
    EXPECT_EQ (s.songMarkers().size(), 5u);
    EXPECT_EQ (s.statusText(), "Recording: Band - Three (song 3).");

    // The local bus and player are gone by the time TearDown destroys the Session, so the reader
    // is stopped while they still exist.
    SessionTestAccess::nowPlayingReader (s).stop();
    SessionTestAccess::recorder (s).take = nullptr;
    SessionTestAccess::state (s) = TransportState::stopped;
}
