// The mixer's side of the Session: a track's speed that would make its clips overlap, the track
// meters, and the album that a click on another track or clip would otherwise throw away.

#include "SessionFixture.h"

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
class MixingTest : public SessionTest
{
protected:
    // An Advanced tape of three tracks; the first holds two clips end to end.
    Session& endToEnd()
    {
        TapeState t;
        for (int i = 0; i < 3; ++i)
            t.addTrack();
        t.tracks[0].firstClip = makeClip (makeTake (48000), 0, "First");
        t.tracks[0].addClip (makeClip (makeTake (48000), 48000, "Second"));
        t.tracks[1].firstClip = makeClip (makeTake (96000), 0, "Other");
        auto& s = open();
        s.replaceTape (t, "", Session::advancedDeck);
        SessionTestAccess::undoStack (s).clear();
        return s;
    }

    // An album of three songs on the selected take, with names reported while recording.
    static void giveAlbum (Session& s)
    {
        SessionTestAccess::albumDividers (s) = { 16000, 32000 };
        auto& names = SessionTestAccess::songNameEntries (s);
        names.resize (3);
        names[0].title = "Intro";
        names[1].title = "Theme";
        names[1].artist = "The Band";
        names[2].title = "Outro";
        SessionTestAccess::albumTitleEntry (s) = "Live at Home";
    }

    static void expectAlbum (const Session& s)
    {
        EXPECT_EQ (s.albumDividers(), (std::vector<juce::int64> { 16000, 32000 }));
        const auto names = s.songNames();
        ASSERT_EQ (names.size(), 3u);
        EXPECT_EQ (names[0].title, "Intro");
        EXPECT_EQ (names[1].artist, "The Band");
        EXPECT_EQ (names[2].title, "Outro");
        EXPECT_EQ (s.albumTitle(), "Live at Home");
    }
};
} // namespace

TEST_F (MixingTest, ASpeedThatWouldMakeClipsOverlapIsRefused)
{
    auto& s = endToEnd();
    const auto before = s.tape();

    struct Case
    {
        float speed, pitch;
        bool keepTempo;
        bool refused;
    };
    const Case cases[] = {
        { 0.5f, 0.0f, true, true },    // twice as long: the first clip runs into the second
        { 0.99f, 0.0f, true, true },   // a little longer is still too long
        { 1.0f, -12.0f, false, true }, // an octave down without keep-tempo: twice as long too
        { 1.0f, -12.0f, true, false }, // keep-tempo: the lengths stay
        { 2.0f, 0.0f, true, false },   // shorter leaves gaps
    };
    for (const auto& c : cases)
    {
        s.replaceTape (*before, "", Session::advancedDeck);
        SessionTestAccess::statusText (s).clear();
        TrackMix m = s.tape()->tracks[0].mix;
        m.speed = c.speed;
        m.pitch = c.pitch;
        m.pitchKeepTempo = c.keepTempo;
        const auto published = s.tape();
        s.setTrackMix (0, m);
        if (c.refused)
        {
            EXPECT_EQ (s.tape(), published) << c.speed << " " << c.pitch;
            EXPECT_EQ (s.statusText(), "That duration would overlap another clip. Move it or shorten it first.");
            EXPECT_TRUE (s.statusIsWarning());
        }
        else
        {
            EXPECT_EQ (s.tape()->tracks[0].mix, m) << c.speed << " " << c.pitch;
            EXPECT_FALSE (clipsOverlap (s.tape()->tracks[0], s.tape()->rate));
        }
    }

    // A track of one clip slows down freely, and other fields of an overlapping track still change.
    TrackMix slow = s.tape()->tracks[1].mix;
    slow.speed = 0.5f;
    s.setTrackMix (1, slow);
    EXPECT_EQ (s.tape()->tracks[1].mix.speed, 0.5f);
}

TEST_F (MixingTest, TrackMetersStartAtZeroAndAreTakenFromThePlayer)
{
    auto& s = endToEnd();
    for (float peak : s.trackMeter())
        EXPECT_EQ (peak, 0.0f);
    SessionTestAccess::player (s).trackPeaks[2].store (0.5f);
    s.takeTrackMeters();
    EXPECT_EQ (s.trackMeter()[2], 0.5f);
    s.takeTrackMeters(); // taken: the player starts again from 0
    EXPECT_EQ (s.trackMeter()[2], 0.0f);
}

TEST_F (MixingTest, UndoBringsBackTheAlbumThatSelectingAnotherTrackDropped)
{
    auto& s = endToEnd();
    giveAlbum (s);

    s.selectTrack (1);
    EXPECT_TRUE (s.albumDividers().empty());
    EXPECT_TRUE (SessionTestAccess::songNameEntries (s).empty());
    ASSERT_EQ (s.undoStack().size(), 1u);

    s.undo();
    EXPECT_EQ (s.selectedTrack(), 0);
    expectAlbum (s);

    // Redo drops it again, and undo brings it back once more.
    s.redo();
    EXPECT_EQ (s.selectedTrack(), 1);
    EXPECT_TRUE (s.albumDividers().empty());
    s.undo();
    expectAlbum (s);
}

TEST_F (MixingTest, UndoBringsBackTheAlbumThatPickingAnotherClipDropped)
{
    auto& s = endToEnd();
    giveAlbum (s);
    s.selectClip (0, 1, true);
    EXPECT_EQ (s.selectedClip(), 1);
    EXPECT_TRUE (s.albumDividers().empty());
    s.undo();
    EXPECT_EQ (s.selectedClip(), 0);
    expectAlbum (s);
}

TEST_F (MixingTest, SelectionChangesWithoutAnAlbumPushNoStep)
{
    auto& s = endToEnd();
    s.selectTrack (1);
    s.selectClip (0, 1, false);
    s.selectClip (0, 1, true); // the same clip: nothing dropped
    EXPECT_TRUE (s.undoStack().empty());

    // Empty song entries are no album.
    SessionTestAccess::songNameEntries (s).resize (2);
    s.selectTrack (2);
    EXPECT_TRUE (s.undoStack().empty());
}
