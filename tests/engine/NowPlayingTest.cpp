/*
 * Checks how NowPlaying chooses one media session among several and turns it into a SongInfo. The
 * choice and cover tests call readSnapshot directly on a scripted source, so each rule is tried
 * without a thread or a bus. The bus tests start a real reader against test players on a private
 * bus and wait for its snapshot to change, since the reader polls by itself. They also cover
 * stopping: a player that hangs must not hold up stop, nor leave a poll cut off halfway.
 */
#include "engine/NowPlaying.h"

#include "common/Fixtures.h"
#include "common/MediaPlayers.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

using namespace spoolbox;
using spoolbox::testing::eventually;
using spoolbox::testing::PrivateBus;
using spoolbox::testing::runTool;
using spoolbox::testing::TempFolder;
using spoolbox::testing::TestPlayer;

namespace
{
// A scripted list of media sessions for the choice and cover rules.
class FakeSource : public platform::MediaSessionSource
{
public:
    bool connect() override { return true; }
    bool refresh() override { return true; }
    const std::vector<platform::MediaSession>& sessions() const override { return list; }
    int currentSession() const override { return current; }
    // props runs parallel to list; at() throws if a test lists a session without its properties,
    // or if a negative index gets this far.
    std::optional<platform::MediaProperties> properties (int s) override { return props.at ((size_t) s); }
    bool readThumbnail (int, juce::MemoryBlock& bytes, size_t maxBytes) override
    {
        ++thumbnailReads;
        // The cap is honoured here, so a cover of exactly maxBytes shows that the caller passed
        // its limit on. Only the size counts: setSize leaves the new bytes unset.
        bytes.setSize (std::min (thumbnailSize, maxBytes));
        return true;
    }

    std::vector<platform::MediaSession> list;
    std::vector<platform::MediaProperties> props;
    // An index into list, or -1 when no session is the current one.
    int current = -1;
    size_t thumbnailSize = 10;
    int thumbnailReads = 0;
};

// The desktop's players as the reader sees them, counting the polls that began and ended.
class WatchedSource : public platform::MediaSessionSource
{
public:
    // The counts belong to the test and must outlive the reader that owns this source.
    WatchedSource (std::atomic<int>& begunCount, std::atomic<int>& endedCount) : begun (begunCount), ended (endedCount)
    {
    }

    bool connect() override { return inner->connect(); }
    bool refresh() override
    {
        // The counts bracket the inner call, so begun is one ahead of ended exactly while a poll
        // is under way.
        ++begun;
        const bool ok = inner->refresh();
        ++ended;
        return ok;
    }
    const std::vector<platform::MediaSession>& sessions() const override { return inner->sessions(); }
    int currentSession() const override { return inner->currentSession(); }
    std::optional<platform::MediaProperties> properties (int s) override { return inner->properties (s); }
    bool readThumbnail (int s, juce::MemoryBlock& bytes, size_t maxBytes) override
    {
        return inner->readThumbnail (s, bytes, maxBytes);
    }

private:
    std::unique_ptr<platform::MediaSessionSource> inner = platform::createMprisSource();
    std::atomic<int>& begun;
    std::atomic<int>& ended;
};

platform::MediaProperties song (const juce::String& title, const juce::String& artist)
{
    platform::MediaProperties p;
    // The padding lets the tests see that titles are trimmed: "  Tune " has to come out as "Tune".
    p.title = "  " + title + " ";
    p.artist = artist;
    p.hasThumbnail = true;
    return p;
}

} // namespace

TEST (NowPlayingChoice, PrefersTheRecordedProgramThenCurrentThenPlaying)
{
    FakeSource source;
    // "Player.exe" has to find "PLAYER.instance7", so the match can be neither case-sensitive nor
    // on the whole name. That session is neither current nor playing, which leaves the recorded
    // program as the only reason to choose it.
    source.list = { { "browser", true }, { "PLAYER.instance7", false } };
    source.props = { song ("Web", "Site"), song ("Tune", "Band") };
    source.current = 0;
    bool playing = true;
    SongInfo none;
    auto info = NowPlaying::readSnapshot (source, "Player.exe", none, playing);
    EXPECT_EQ (info.title, "Tune");
    EXPECT_EQ (info.appId, "PLAYER.instance7");
    EXPECT_FALSE (playing);

    // No session matches "other", so the choice falls to the current one, index 0.
    info = NowPlaying::readSnapshot (source, "other", none, playing);
    EXPECT_EQ (info.title, "Web");
    EXPECT_TRUE (playing);

    // Without a recorded program or a current session, the one that is playing wins.
    source.current = -1;
    source.list[0].playing = false;
    source.list[1].playing = true;
    EXPECT_EQ (NowPlaying::readSnapshot (source, {}, none, playing).title, "Tune");

    source.list[1].playing = false;
    info = NowPlaying::readSnapshot (source, {}, none, playing);
    EXPECT_EQ (info, SongInfo {});
    EXPECT_FALSE (playing);

    // With no sessions at all, a recorded program must not lead to a lookup in the empty props.
    FakeSource empty;
    EXPECT_EQ (NowPlaying::readSnapshot (empty, "Player.exe", none, playing), SongInfo {});
}

TEST (NowPlayingChoice, CoverIsReusedAndCapped)
{
    FakeSource source;
    source.list = { { "a", true } };
    source.props = { song ("One", "Band") };
    source.current = 0;
    source.thumbnailSize = NowPlaying::maxCoverBytes + 100;
    bool playing = false;
    auto first = NowPlaying::readSnapshot (source, {}, SongInfo {}, playing);
    EXPECT_EQ (first.cover.getSize(), NowPlaying::maxCoverBytes);
    EXPECT_EQ (source.thumbnailReads, 1);

    // The previous song goes in as the third argument. Title and artist are unchanged, so its
    // cover is carried over and the read count stays at 1.
    auto again = NowPlaying::readSnapshot (source, {}, first, playing);
    EXPECT_EQ (source.thumbnailReads, 1);
    EXPECT_EQ (again.cover, first.cover);

    // A new title by the same artist is enough to fetch the cover again.
    source.props[0] = song ("Two", "Band");
    NowPlaying::readSnapshot (source, {}, again, playing);
    EXPECT_EQ (source.thumbnailReads, 2);
}

TEST (NowPlayingBus, ReportsAndFollowsATestPlayer)
{
    PrivateBus bus;
    ASSERT_TRUE (bus.ok);
    TempFolder dir;
    auto cover = dir.file ("cover.png");
    cover.replaceWithText ("\x89PNG fake picture");
    TestPlayer other (dir, "otherplayer");
    other.write (R"({"status": "Playing", "title": "Elsewhere", "artist": "Nobody"})");
    TestPlayer player (dir, "spoolplayer");
    // Gives otherplayer time to report Playing first; the checks below expect spoolplayer, the
    // later one to start.
    juce::Thread::sleep (100);
    player.write (
        R"({"status": "Playing", "title": " First ", "artist": "Band", "album": "Record", "albumArtist": "All",
                     "track": 4, "art": ")" +
        cover.getFullPathName() + R"("})");

    NowPlaying reader;
    reader.start();
    EXPECT_TRUE (eventually ([&] { return reader.current().title == "First"; }));
    // One copy serves all the checks, so the fields come from the same snapshot even if the reader
    // polls in between.
    const auto info = reader.current();
    EXPECT_EQ (info.artist, "Band");
    EXPECT_EQ (info.album, "Record");
    EXPECT_EQ (info.albumArtist, "All");
    EXPECT_EQ (info.trackNumber, 4);
    EXPECT_EQ (info.appId, "spoolplayer");
    EXPECT_EQ (info.cover.getSize(), cover.getSize());
    EXPECT_TRUE (reader.isPlaying());

    player.write (R"({"status": "Playing", "title": "Second", "artist": "Band"})");
    EXPECT_TRUE (eventually ([&] { return reader.current().title == "Second"; }, 1500));

    // Both players are still playing, so only the recorded program can explain the switch.
    reader.setSourceProgram ("otherplayer");
    EXPECT_TRUE (eventually ([&] { return reader.current().title == "Elsewhere"; }, 1500));

    // A player that stops answering: stop still returns promptly.
    player.write (R"({"hang": true})");
    other.write (R"({"hang": true})");
    // Time for both players to read the hang order and for the reader to run into one that no
    // longer answers.
    juce::Thread::sleep (400);
    const auto before = juce::Time::getMillisecondCounter();
    reader.stop();
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 8000u);
}

TEST (NowPlayingBus, NoPlayerMeansNothingPlays)
{
    PrivateBus bus;
    ASSERT_TRUE (bus.ok);
    NowPlaying reader;
    reader.start();
    // A fixed wait, because the expected state is also the starting state: eventually would
    // succeed before the first poll.
    juce::Thread::sleep (600);
    EXPECT_EQ (reader.current(), SongInfo {});
    EXPECT_FALSE (reader.isPlaying());
}

TEST (NowPlayingBus, ArtThatIsNoRegularFileIsNotRead)
{
    PrivateBus bus;
    ASSERT_TRUE (bus.ok);
    TempFolder dir;
    const auto fifo = dir.file ("cover.fifo");
    ASSERT_EQ (runTool ({ "mkfifo", fifo.getFullPathName() }), 0);
    const auto folder = dir.file ("covers");
    ASSERT_TRUE (folder.createDirectory());
    TestPlayer player (dir, "spoolart");

    NowPlaying reader;
    reader.start();
    // Opening a FIFO would wait for a writer that never comes, and a device never ends.
    for (const auto& art : { fifo.getFullPathName(), juce::String ("/dev/zero"), folder.getFullPathName() })
    {
        SCOPED_TRACE (art);
        // Each round gets its own title, such as "Song cover.fifo" or "Song zero", so the wait
        // cannot succeed on the snapshot of the round before.
        const auto title = "Song " + juce::File (art).getFileName();
        player.write (R"({"status": "Playing", "title": ")" + title + R"(", "artist": "Band", "art": ")" + art + "\"}");
        ASSERT_TRUE (eventually ([&] { return reader.current().title == title; }));
        EXPECT_TRUE (reader.current().cover.isEmpty());
    }
}

TEST (NowPlayingBus, StopDoesNotWaitForEveryPlayerThatDoesNotAnswer)
{
    PrivateBus bus;
    ASSERT_TRUE (bus.ok);
    TempFolder dir;
    // Together they take longer to time out than stop waits for the reader.
    std::vector<std::unique_ptr<TestPlayer>> players;
    for (int i = 0; i < 8; ++i)
    {
        players.push_back (std::make_unique<TestPlayer> (dir, "spoolhang" + juce::String (i)));
        players.back()->write (R"({"hang": true})");
    }
    juce::Thread::sleep (400); // each reads its state every 50 ms

    // Declared before the reader, so they are destroyed after it and its source.
    std::atomic<int> begun { 0 }, ended { 0 };
    NowPlaying reader ([&] { return std::make_unique<WatchedSource> (begun, ended); });
    reader.start();
    // stop has to come once polling has begun; with no poll at all, the final comparison would
    // pass as 0 == 0.
    ASSERT_TRUE (eventually ([&] { return begun.load() > 0; }));
    reader.stop();
    // A reader killed by force would have left its poll unfinished.
    EXPECT_EQ (ended.load(), begun.load());
}
