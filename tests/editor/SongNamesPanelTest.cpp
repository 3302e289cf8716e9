/*
 * Checks the song names panel against a real session: its size and rows, and the path of typed
 * text from a box to the stored names. Most tests build a take with a known number of songs, open
 * a panel on it, type into its boxes and read the result back from the session. A panel belongs to
 * the division into songs it was opened with. Once that changes, its edits must be refused and a
 * new panel opened.
 */
#include "editor/SongNamesPanel.h"

#include "common/MessagePump.h"
#include "session/SessionFixture.h"

#include <gtest/gtest.h>

namespace spoolbox::ui
{
namespace
{

using testing::SessionTest;

class SongNamesPanelTest : public SessionTest
{
protected:
    // A minute-long take with dividers that make the given number of songs.
    Session& withSongs (int songs)
    {
        auto& s = open();
        const juce::int64 length = 48000 * 60;
        testing::holdTake (s, testing::makeTake (length));
        // One divider fewer than songs: three songs put them at samples 960000 and 1920000 of
        // 2880000, and one song gets none.
        for (int i = 1; i < songs; ++i)
            s.addDivider (length * i / songs);
        return s;
    }

    static void type (juce::TextEditor& box, const juce::String& text)
    {
        // The text editor reports a change through the message queue, so the text reaches the
        // session only once messages are pumped.
        box.setText (text, juce::sendNotification);
        testing::pumpFor (50);
    }
};

TEST_F (SongNamesPanelTest, OneRowPerSongInsideTheTakeAndTenBeforeAScrollBar)
{
    // Each row adds 30 px to a base of 146: 146 + 3 * 30 = 236. The height stops growing at ten
    // rows, so eleven songs keep 446 and scroll.
    const struct
    {
        int songs, height;
    } cases[] = { { 1, 176 }, { 3, 236 }, { 10, 446 }, { 11, 446 } };
    for (const auto& c : cases)
    {
        auto& s = withSongs (c.songs);
        ASSERT_EQ ((int) s.songRanges().size(), c.songs);
        SongNamesPanel panel (s);
        EXPECT_EQ (panel.rowCount(), c.songs);
        EXPECT_EQ (panel.getHeight(), c.height) << c.songs;
        EXPECT_EQ (panel.getWidth(), 540);
        EXPECT_EQ (panel.row (c.songs - 1).titleBox.getTextToShowWhenEmpty(), "Track " + juce::String (c.songs));
        EXPECT_EQ (panel.rowsViewport().getVerticalScrollBar().isVisible(), c.songs > 10) << c.songs;
    }

    // Opened without a take, so there are no rows and only the base height remains.
    auto& empty = open();
    SongNamesPanel none (empty);
    EXPECT_EQ (none.rowCount(), 0);
    EXPECT_EQ (none.getHeight(), 146);
}

TEST_F (SongNamesPanelTest, KeystrokesReachTheSessionTrimmed)
{
    auto& s = withSongs (3);
    SongNamesPanel panel (s);
    type (panel.row (1).titleBox, "  Second song ");
    type (panel.row (1).artistBox, " Someone");
    // Only the stored copy is trimmed. The box keeps the spaces, so text does not shift while
    // someone is typing.
    EXPECT_EQ (panel.row (1).titleBox.getText(), "  Second song ");
    auto songs = s.songNames();
    EXPECT_EQ (songs[1].title, "Second song");
    EXPECT_EQ (songs[1].artist, "Someone");
    EXPECT_EQ (songs[0].title, "");

    type (panel.albumArtistEditor(), " Various Artists ");
    for (const auto& song : s.songNames())
        EXPECT_EQ (song.albumArtist, "Various Artists");

    type (panel.albumNameEditor(), "  Live at home ");
    EXPECT_EQ (s.albumTitle(), "Live at home");
    // An emptied album name falls back to the take's name instead of staying blank.
    type (panel.albumNameEditor(), "");
    EXPECT_EQ (s.albumTitle(), s.takeName());

    // The box opens with the album artist of the last song that has one.
    auto first = s.songNames()[0];
    first.albumArtist = "Earlier";
    s.setSongName (0, first);
    auto last = s.songNames()[2];
    last.albumArtist = "Later";
    s.setSongName (2, last);
    SongNamesPanel again (s);
    EXPECT_EQ (again.albumArtistEditor().getText(), "Later");
}

TEST_F (SongNamesPanelTest, NothingIsWrittenOnceTheSongsChanged)
{
    auto& s = withSongs (2);
    SongNamesPanel panel (s);
    // The divider at 10 s splits the first song, so two songs become three and the open panel's
    // row numbers no longer match them.
    s.addDivider (48000 * 10);
    const auto before = s.songNames();
    type (panel.row (0).titleBox, "Renamed");
    type (panel.albumArtistEditor(), "Band");
    EXPECT_EQ (s.songNames(), before);
    EXPECT_EQ (s.statusText(), "The songs changed. Open the song names again.");
}

TEST_F (SongNamesPanelTest, ASongIndexOutsideTheListChangesNothing)
{
    auto& s = withSongs (1);
    const auto name = s.takeName();
    SongInfo info;
    info.title = "Elsewhere";
    // With one song only index 0 exists. An index past the end or below zero must be ignored, not
    // moved to the nearest song.
    s.setSongName (5, info);
    s.setSongName (-1, info);
    EXPECT_EQ (s.takeName(), name);
    EXPECT_EQ (s.songNames()[0].title, "");
}

} // namespace
} // namespace spoolbox::ui
