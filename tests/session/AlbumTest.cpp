/*
 * Builds takes of tone and silence and checks how a session cuts one take into songs, names and
 * tags them, and writes them out as an album. songsTake makes the audio, withTake puts it on the
 * first track, and the dividers then come from splitAtSilences, from the divider calls or straight
 * through SessionTestAccess. Dividers and song names are separate lists that have to stay in step:
 * n dividers inside the take make n + 1 songs. Saving goes on after saveAlbum returns, so the
 * files and the final status are read only after finish. The last test needs no session and
 * searches a Take directly.
 */
#include "formats/FlacTags.h"
#include "session/SessionFixture.h"

#include <cmath>

using namespace spoolbox;

namespace
{
constexpr double rate = 16000.0;

// Frame number of a time at the shared rate, so at (30) is 480000. Rounding matters for times such
// as 30.3, whose product may come out just below the whole frame and would be cut to one frame
// less.
juce::int64 at (double seconds)
{
    return (juce::int64) std::llround (seconds * rate);
}

// A mono take of stretches of tone (true) and silence (false), each given in seconds.
Take::Ptr songsTake (const std::vector<std::pair<bool, double>>& parts)
{
    double total = 0.0;
    for (const auto& p : parts)
        total += p.second;
    // The extra second is only asked for, not filled: the split test expects its last song to end
    // at at (81), the plain sum of its parts.
    auto take = Take::create (rate, 1, total + 1.0);
    std::vector<float> block (4096);
    juce::int64 position = 0;
    for (const auto& [loud, seconds] : parts)
    {
        const auto frames = at (seconds);
        // The loop moves on by what append returns, not by n, so after a short append the next
        // block is generated again from the first frame that was not taken.
        for (juce::int64 done = 0; done < frames;)
        {
            const int n = (int) std::min<juce::int64> (4096, frames - done);
            // The phase comes from the frame's place in the whole take, so the sine has no jump at
            // a block edge. Its peak of 0.3 is about -10.5 dBFS, far above the -45 and -55 dB
            // thresholds, while the gaps are exact zeros.
            for (int i = 0; i < n; ++i)
                block[(size_t) i] = loud ? (float) (0.3 * std::sin ((double) (position + done + i) * 0.07)) : 0.0f;
            const float* src[1] = { block.data() };
            done += take->append (src, n);
        }
        position += frames;
    }
    return take;
}

class AlbumTest : public spoolbox::testing::SessionTest
{
protected:
    // Changes a copy of the open session's tape and commits it, because tape() hands out the state
    // the session holds. The clip starts at 0, so take frames and tape positions agree until a
    // test trims it. The name matters to the tests of the album title, which falls back to it.
    Session& withTake (Take::Ptr take, const juce::String& name = "Live set")
    {
        auto& s = open();
        TapeState t = *s.tape();
        t.tracks[0].firstClip = spoolbox::testing::makeClip (std::move (take), 0, name);
        s.commit (t, true);
        s.setTransport (TransportState::stopped);
        return s;
    }

    void finish (Session& s) { spoolbox::testing::runUntilIdle (s); }

    static SongInfo song (const juce::String& title, const juce::String& artist = {}, const juce::String& album = {})
    {
        SongInfo info;
        info.title = title;
        info.artist = artist;
        info.album = album;
        return info;
    }
};
} // namespace

TEST_F (AlbumTest, SplitsAtSilencesWithThePresets)
{
    auto& s = withTake (songsTake ({ { true, 25 }, { false, 3 }, { true, 25 }, { false, 3 }, { true, 25 } }));
    EXPECT_EQ (s.splitAtSilences (-45.0f, 2.0, 20.0), 3);
    ASSERT_EQ (s.albumDividers().size(), 2u);
    // A divider lands in the middle of its gap: the first gap runs from 25 to 28 s, giving 26.5,
    // and the second from 53 to 56 s, giving 54.5.
    EXPECT_NEAR ((double) s.albumDividers()[0] / rate, 26.5, 0.05);
    EXPECT_NEAR ((double) s.albumDividers()[1] / rate, 54.5, 0.05);
    EXPECT_EQ (s.statusText(),
               "3 tracks found. Drag a divider to move it, right-click one to remove it; ALBUM > Save as an "
               "album writes them as files.");
    // The ranges cover the take from end to end, so each half of a gap belongs to the song beside
    // it and no audio is left out.
    EXPECT_EQ (s.songRanges().size(), 3u);
    EXPECT_EQ (s.songRanges().front().first, 0);
    EXPECT_EQ (s.songRanges().back().second, at (81));

    // A pause of 1.5 s between the last two songs is too short for a 2 s gap, long enough for 1 s.
    auto& t = withTake (songsTake ({ { true, 25 }, { false, 3 }, { true, 25 }, { false, 1.5 }, { true, 25 } }));
    EXPECT_EQ (t.splitAtSilences (-45.0f, 2.0, 20.0), 2);
    EXPECT_EQ (t.splitAtSilences (-45.0f, 1.0, 20.0), 3);
    EXPECT_EQ (t.splitAtSilences (-55.0f, 0.5, 20.0), 3);

    // Nothing but one song: one track, and the song names start again.
    auto& u = withTake (songsTake ({ { true, 30 } }));
    // The name is planted to show that a split throws the old names away even when it finds no gap
    // and adds no divider.
    SessionTestAccess::songNameEntries (u) = { song ("Kept?") };
    EXPECT_EQ (u.splitAtSilences (-45.0f, 2.0, 20.0), 1);
    EXPECT_TRUE (u.albumDividers().empty());
    EXPECT_TRUE (SessionTestAccess::songNameEntries (u).empty());
    EXPECT_EQ (u.statusText(),
               "No gaps of 2.0 s or more below -45 dB: one track. Try a shorter gap, or add dividers at the playhead.");
}

TEST_F (AlbumTest, NoDividerAtTheStartOrWithinTheMinimumSongLength)
{
    // A silent lead-in, a 10 s intro, then two songs.
    auto& s =
        withTake (songsTake ({ { false, 2 }, { true, 10 }, { false, 3 }, { true, 25 }, { false, 3 }, { true, 25 } }));
    // The lead-in gives no divider. The gap from 12 to 15 s would put one at 13.5 s, leaving a
    // first song shorter than the 20 s minimum, so only the gap from 40 to 43 s counts.
    EXPECT_EQ (s.splitAtSilences (-45.0f, 2.0, 20.0), 2);
    ASSERT_EQ (s.albumDividers().size(), 1u);
    EXPECT_NEAR ((double) s.albumDividers()[0] / rate, 41.5, 0.05);

    // A short last song is dropped the same way.
    auto& t = withTake (songsTake ({ { true, 25 }, { false, 3 }, { true, 25 }, { false, 3 }, { true, 8 } }));
    // The second gap has its middle at 54.5 s of a 64 s take. The song after it would last 9.5 s,
    // so that divider goes and the first one stays.
    EXPECT_EQ (t.splitAtSilences (-45.0f, 2.0, 20.0), 2);

    // Recording or busy: nothing is done.
    SessionTestAccess::state (t) = TransportState::recording;
    EXPECT_EQ (t.splitAtSilences (-45.0f, 2.0, 20.0), 0);
    EXPECT_EQ (t.albumDividers().size(), 1u);
}

TEST_F (AlbumTest, DividersByHandCarryTheSongNames)
{
    auto& s = withTake (songsTake ({ { true, 60 } }));
    s.setSongName (0, song ("First"));
    s.addDivider (at (30));
    EXPECT_EQ (s.statusText(), "2 tracks.");
    s.addDivider (at (30.3)); // closer than half a second to another
    EXPECT_EQ (s.albumDividers().size(), 1u);
    // The take is 60 s long. A divider at or beyond either end would make an empty song, so both
    // 61 s and 0 are turned down and the list stays at one.
    s.addDivider (at (61));
    EXPECT_EQ (s.statusText(), "A divider goes inside the take.");
    s.addDivider (0);
    EXPECT_EQ (s.albumDividers().size(), 1u);

    s.setSongName (1, song ("Second"));
    // The new divider sorts in before the one at 30 s, so the songs are now 0 to 10, 10 to 30 and
    // 30 to 60 s. An empty name has to go in at index 1, or "Second" would slide onto the middle
    // song.
    s.addDivider (at (10)); // splits the first song: the part after it starts unnamed
    auto names = s.songNames();
    ASSERT_EQ (names.size(), 3u);
    EXPECT_EQ (names[0].title, "First");
    EXPECT_EQ (names[1].title, "");
    EXPECT_EQ (names[2].title, "Second");

    // Dragged past its neighbour, a divider stops one frame before it.
    s.moveDivider (0, at (45));
    // Stopping at frame 479999 keeps the dividers in rising order and leaves the song between them
    // one frame long rather than empty. The end of the take limits the last divider in the same
    // way, at frame 959999.
    EXPECT_EQ (s.albumDividers()[0], at (30) - 1);
    s.moveDivider (1, at (100));
    EXPECT_EQ (s.albumDividers()[1], at (60) - 1);
    s.moveDivider (5, 0); // no such divider
    s.moveDivider (0, at (10));

    // Removing a divider keeps the names of the song before it.
    s.setSongName (1, song ("Middle"));
    // Songs 0 and 1 become one. The entry after the removed divider, "Middle", is dropped, and
    // "Second" moves down from index 2 to 1.
    s.removeDivider (0);
    names = s.songNames();
    ASSERT_EQ (names.size(), 2u);
    EXPECT_EQ (names[0].title, "First");
    EXPECT_EQ (names[1].title, "Second");
    s.removeAllDividers();
    EXPECT_EQ (s.songNames().size(), 1u);
    EXPECT_EQ (s.songNames()[0].title, "First");
    EXPECT_EQ (s.songRanges(), (std::vector<TimeRange> { { 0, at (60) } }));
}

TEST_F (AlbumTest, DividersOutsideTheTakeKeepTheNamesInPlace)
{
    auto& s = withTake (songsTake ({ { true, 40 } }));
    // With the trim at 15 s the divider at 10 s lies outside the clip, so three songs are left.
    // Their entries are still 1, 2 and 3: "A" is skipped, not deleted. Song numbers given to
    // albumSongTags count the visible songs, so they have to go through songNameIndices to reach
    // the right entry.
    SessionTestAccess::albumDividers (s) = { at (10), at (20), at (30) };
    SessionTestAccess::songNameEntries (s) = { song ("A"), song ("B"), song ("C"), song ("D") };
    TapeState t = *s.tape();
    t.tracks[0].firstClip.edit.trimIn = at (15);
    s.commit (t, true);
    EXPECT_EQ (s.songRanges(),
               (std::vector<TimeRange> { { at (15), at (20) }, { at (20), at (30) }, { at (30), at (40) } }));
    EXPECT_EQ (s.songNameIndices(), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (s.albumSongTags (0, {}).title, "B");
    EXPECT_EQ (s.albumSongTags (2, {}).title, "D");
}

TEST_F (AlbumTest, TheSongTagTable)
{
    auto& s = withTake (songsTake ({ { true, 30 } }), "Take 7");
    SessionTestAccess::albumDividers (s) = { at (10), at (20) };
    auto withCover = song ("", "Ann");
    withCover.cover.append ("cover bytes", 11);
    // The gaps in these entries are what the table has to fill: the second song lacks a title and
    // an album, and the third has only a title. A blank artist does not count as a different one,
    // so "Ann" is still the only artist named.
    SessionTestAccess::songNameEntries (s) = { song ("Opening", "Ann", "Live"), withCover, song ("Closing") };

    const auto first = s.albumSongTags (0, "Fallback");
    EXPECT_EQ (first.title, "Opening");
    EXPECT_EQ (first.album, "Live");
    EXPECT_EQ (first.albumArtist, "Ann"); // the one artist the songs name
    EXPECT_EQ (first.trackNumber, 1);
    EXPECT_EQ (first.trackTotal, 3);
    EXPECT_EQ (first.cover, withCover.cover); // the first cover of the album
    // The fallback album is used only where the song has none of its own, which is why the first
    // song kept "Live" above.
    const auto second = s.albumSongTags (1, "Fallback");
    EXPECT_EQ (second.title, "Track 2");
    EXPECT_EQ (second.album, "Fallback");
    EXPECT_EQ (s.albumSongTags (2, {}).trackNumber, 3);
    EXPECT_TRUE (s.albumSongTags (3, {}).isEmpty());
    EXPECT_TRUE (s.albumSongTags (-1, {}).isEmpty());

    // Two different artists now give "Various Artists". The song's own album artist beats that,
    // and a typed album title beats even the album stored with the song.
    SessionTestAccess::songNameEntries (s)[2].artist = "Bob";
    EXPECT_EQ (s.albumSongTags (2, {}).albumArtist, "Various Artists");
    SessionTestAccess::songNameEntries (s)[2].albumArtist = "Own";
    EXPECT_EQ (s.albumSongTags (2, {}).albumArtist, "Own");
    SessionTestAccess::albumTitleEntry (s) = "Typed";
    EXPECT_EQ (s.albumSongTags (0, {}).album, "Typed");

    // The album title: typed, else the one album the songs share, else the take's name.
    EXPECT_EQ (s.albumTitle(), "Typed");
    SessionTestAccess::albumTitleEntry (s).clear();
    EXPECT_EQ (s.albumTitle(), "Live");
    SessionTestAccess::songNameEntries (s)[2].album = "Other";
    EXPECT_EQ (s.albumTitle(), "Take 7");

    // One song: no numbers and no made-up title.
    SessionTestAccess::albumDividers (s).clear();
    // With no divider there is one song, and the tags leave the numbers at 0 and the title empty
    // instead of writing "Track 1" of 1.
    SessionTestAccess::songNameEntries (s) = { song ("") };
    const auto only = s.albumSongTags (0, {});
    EXPECT_EQ (only.title, "");
    EXPECT_EQ (only.trackNumber, 0);
    EXPECT_EQ (only.trackTotal, 0);
}

TEST_F (AlbumTest, NamingTheOnlySongRenamesTheTake)
{
    auto& s = withTake (songsTake ({ { true, 5 } }));
    // The flag is cleared first so that the test can tell whether the renaming sets it. Naming the
    // only song changes the take's name on the tape, but it counts neither as an unsaved change
    // nor as an undo step. The colon is taken out of the name.
    SessionTestAccess::takeUnsaved (s) = false;
    const auto undoDepth = s.undoStack().size();
    s.setSongName (0, song ("Title: One", "Artist"));
    EXPECT_EQ (s.tape()->tracks[0].firstClip.takeName, "Artist - Title One");
    EXPECT_FALSE (s.takeUnsaved());
    EXPECT_EQ (s.undoStack().size(), undoDepth);
}

TEST_F (AlbumTest, SavesTheSongsAsNumberedTaggedFiles)
{
    // Twelve songs are enough to need two digits in the file names. The tone has no pauses, so the
    // dividers are set by hand, in rising order at 1 to 11 s.
    std::vector<std::pair<bool, double>> parts;
    for (int k = 0; k < 12; ++k)
        parts.push_back ({ true, 1.0 });
    auto& s = withTake (songsTake (parts));
    for (int k = 1; k < 12; ++k)
        SessionTestAccess::albumDividers (s).push_back (at (k));
    for (int k = 0; k < 12; ++k)
        SessionTestAccess::songNameEntries (s).push_back (
            song (k == 2 ? juce::String() : "Song " + juce::String (k + 1), "Band"));

    SaveOptions o;
    o.format = flac16;
    s.saveAlbum (folder, "Best: Of", o);
    // The colon is dropped from the folder's name only; the album tag read back below still says
    // "Best: Of".
    const auto albumFolder = folder.getChildFile ("Best Of");
    EXPECT_EQ (s.statusText(), "Saving 01 - Song 1.flac...");
    finish (s);
    EXPECT_EQ (s.statusText(),
               "Saved the album of 12 tracks: 01 - Song 1.flac in " + albumFolder.getFullPathName() + ".");

    const auto files = albumFolder.findChildFiles (juce::File::findFiles, false);
    EXPECT_EQ (files.size(), 12);
    const auto third = albumFolder.getChildFile ("03 - Track 03.flac");
    ASSERT_TRUE (third.existsAsFile());
    const auto tags = readFlacTags (third);
    EXPECT_EQ (tags.title, "Track 3");
    EXPECT_EQ (tags.trackNumber, 3);
    EXPECT_EQ (tags.trackTotal, 12);
    EXPECT_EQ (tags.album, "Best: Of");
    EXPECT_EQ (tags.albumArtist, "Band");
    const auto last = albumFolder.getChildFile ("12 - Song 12.flac");
    ASSERT_TRUE (last.existsAsFile());
    EXPECT_EQ (readFlacTags (last).title, "Song 12");
    juce::String out;
    // The flac tool decodes the whole file and checks it, so this proves the audio is sound and
    // not just the tags. Its output is printed if the exit code is not 0.
    EXPECT_EQ (spoolbox::testing::runTool ({ "flac", "--test", "--silent", last.getFullPathName() }, &out), 0) << out;

    // The choices are kept for the next album.
    EXPECT_EQ (s.albumFolder(), folder);
    EXPECT_EQ (s.savedOptions().format, flac16);
}

TEST_F (AlbumTest, AlbumFoldersStayInsideTheChosenFolder)
{
    auto& s = withTake (songsTake ({ { true, 4 } }));
    s.saveAlbum (folder, "x", {});
    EXPECT_EQ (s.statusText(),
               "There is one track: find the gaps with ALBUM, or add dividers at the playhead, then save the album.");
    EXPECT_NE (s.state(), TransportState::busy);

    SessionTestAccess::albumDividers (s) = { at (2) };
    // None of these leaves a usable folder name, so each one becomes "Album". Taken literally,
    // ".." would put the songs in the parent of "chosen", which the second check looks for.
    for (const auto* name : { "..", "", "/" })
    {
        s.saveAlbum (folder.getChildFile ("chosen"), name, {});
        finish (s);
        EXPECT_TRUE (
            folder.getChildFile ("chosen").getChildFile ("Album").getChildFile ("01 - Track 01.wav").existsAsFile())
            << name;
        EXPECT_FALSE (folder.getChildFile ("01 - Track 01.wav").exists()) << name;
    }
}

TEST (TakeQuietTest, QuietestPointNear)
{
    // Loud noise with a quiet stretch from 10.0 to 10.4 s.
    const double r = 8000.0;
    auto take = Take::create (r, 2, 30.0);
    std::vector<float> a (8000), b (8000);
    // The fixed seed gives the same noise on each run. Loud samples reach 0.25 and quiet ones
    // 0.0005, so the quiet stretch stands out clearly.
    juce::Random random (5);
    for (int second = 0; second < 20; ++second)
    {
        for (int i = 0; i < 8000; ++i)
        {
            const double t = second + i / r;
            const float level = t >= 10.0 && t < 10.4 ? 0.001f : 0.5f;
            a[(size_t) i] = (random.nextFloat() - 0.5f) * level;
            b[(size_t) i] = (random.nextFloat() - 0.5f) * level;
        }
        const float* src[2] = { a.data(), b.data() };
        take->append (src, 8000);
    }
    // The search starts at 9 s and has to reach forward past 10 s. The answer is the middle of the
    // quiet stretch, 10.2 s, and not its first quiet frame.
    const auto p = take->quietestPointNear ((juce::int64) (9.0 * r), 2.0);
    EXPECT_NEAR ((double) p / r, 10.2, 0.03);
    EXPECT_EQ (take->quietestPointNear (100, 0.0), 100);        // no reach
    EXPECT_EQ (take->quietestPointNear (100, 0.001), 100);      // less than two windows
    // The limit is the 20 s that were appended, not the 30 s asked for when the take was created.
    EXPECT_LT (take->quietestPointNear (0, 1000.0), 20 * 8000); // a reach beyond the take stays inside it
}
