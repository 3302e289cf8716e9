// MPRIS media players on the D-Bus session bus, through sd-bus.
#include "platform/MediaSessions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace spoolbox::platform
{

namespace
{
constexpr uint64_t callTimeoutUsec = 1500000; // no call may hold up the reader's stop for long
const char* const mprisPrefix = "org.mpris.MediaPlayer2.";
const char* const playerInterface = "org.mpris.MediaPlayer2.Player";

// Reads a string or the first string of a string array, from inside a variant.
juce::String readStringish (sd_bus_message* m, const char* contents)
{
    juce::String result;
    if (std::strcmp (contents, "s") == 0)
    {
        const char* s = nullptr;
        // The pointer leads into the message's own memory, so the text is copied before the
        // message is released.
        if (sd_bus_message_read (m, "s", &s) > 0 && s != nullptr)
            result = juce::String::fromUTF8 (s);
        return result;
    }
    if (std::strcmp (contents, "as") == 0)
    {
        char** strv = nullptr;
        if (sd_bus_message_read_strv (m, &strv) >= 0 && strv != nullptr)
        {
            if (strv[0] != nullptr)
                result = juce::String::fromUTF8 (strv[0]);
            // Unlike a single string, the array and each string in it are allocated for the
            // caller, so both are freed here.
            for (char** p = strv; *p != nullptr; ++p)
                free (*p);
            free (strv);
        }
        return result;
    }
    // An unexpected type must still be consumed, since the caller can leave the variant only once
    // its contents are read.
    sd_bus_message_skip (m, contents);
    return result;
}

// Players differ in the integer type they send, so four are accepted and brought into the range of
// int. A "u" of 4000000000 becomes 2147483647 and an "x" of -5 becomes 0, while an "i" passes
// unchanged, negative values included. Other types give 0.
int readIntish (sd_bus_message* m, const char* contents)
{
    if (std::strcmp (contents, "i") == 0)
    {
        int32_t v = 0;
        sd_bus_message_read (m, "i", &v);
        return v;
    }
    if (std::strcmp (contents, "u") == 0 || std::strcmp (contents, "x") == 0 || std::strcmp (contents, "t") == 0)
    {
        if (contents[0] == 'u')
        {
            uint32_t v = 0;
            sd_bus_message_read (m, "u", &v);
            return (int) std::min<uint32_t> (v, 0x7fffffff);
        }
        int64_t v = 0;
        sd_bus_message_read (m, contents, &v);
        return (int) juce::jlimit<int64_t> (0, 0x7fffffff, v);
    }
    sd_bus_message_skip (m, contents);
    return 0;
}

// Needs connect first, then refresh; the session numbers the other methods take are positions in
// the list of the latest successful refresh. Calling properties also stores the art address that
// readThumbnail later uses.
class MprisSource : public MediaSessionSource
{
public:
    ~MprisSource() override
    {
        if (bus != nullptr)
            sd_bus_flush_close_unref (bus);
    }

    bool connect() override { return sd_bus_open_user (&bus) >= 0; }

    // Results are gathered in local vectors and moved into place at the end, so a refresh that
    // gives up early leaves the previous list and its bus names paired. A player whose status
    // cannot be read stays listed as not playing.
    bool refresh() override
    {
        std::vector<juce::String> names;
        if (! listPlayers (names))
            return false;
        std::vector<MediaSession> fresh;
        for (const auto& name : names)
        {
            // A player that does not answer costs a whole time-out: a reader asked to stop
            // must not wait for the rest of them.
            if (juce::Thread::currentThreadShouldExit())
                return false;
            // The id is the player's own part of its bus name ("vlc", "spotify.instance7"):
            // every bus name holds "MediaPlayer2", which must not match a program's name.
            MediaSession s;
            s.appId = name.substring ((int) std::strlen (mprisPrefix));
            s.playing = playbackStatus (name) == "Playing";
            // MPRIS has no current player: the one that most recently started playing counts.
            auto& seen = lastPlaying[name];
            // Only the change from not playing to playing takes a new number. If A starts it gets
            // 1, then B gets 2; when A is seen paused and later playing again it gets 3 and counts
            // as current. Players already playing at the first refresh are numbered in name order.
            if (s.playing && ! seen.first)
                seen.second = ++startCounter;
            seen.first = s.playing;
            fresh.push_back (s);
        }
        // Forgets players that left the bus, so one that comes back under the same name starts
        // without a number.
        for (auto it = lastPlaying.begin(); it != lastPlaying.end();)
            it = std::find (names.begin(), names.end(), it->first) == names.end() ? lastPlaying.erase (it)
                                                                                  : std::next (it);
        list = std::move (fresh);
        busNames = std::move (names);
        return true;
    }

    const std::vector<MediaSession>& sessions() const override { return list; }

    int currentSession() const override
    {
        int best = -1;
        juce::uint64 bestStart = 0;
        for (size_t i = 0; i < list.size(); ++i)
        {
            const auto it = lastPlaying.find (busNames[i]);
            // A start number of 0 means never seen playing and cannot win here. A paused player
            // keeps its number, so it remains current until another one starts.
            if (it != lastPlaying.end() && it->second.second > bestStart)
            {
                bestStart = it->second.second;
                best = (int) i;
            }
        }
        return best;
    }

    std::optional<MediaProperties> properties (int session) override
    {
        if (session < 0 || session >= (int) list.size())
            return {};
        sd_bus_message* reply = nullptr;
        if (! getProperty (busNames[(size_t) session], "Metadata", &reply))
            return {};
        MediaProperties p;
        artUrl.clear();
        // The reply is a variant holding an array of dictionary entries, each a string key with a
        // variant value. Every level must be entered in turn before its contents can be read.
        if (sd_bus_message_enter_container (reply, 'v', "a{sv}") > 0 &&
            sd_bus_message_enter_container (reply, 'a', "{sv}") > 0)
        {
            while (sd_bus_message_enter_container (reply, 'e', "sv") > 0)
            {
                const char* key = nullptr;
                char type = 0;
                const char* contents = nullptr;
                // An entry that cannot be read ends the loop, and the fields filled so far are
                // still returned.
                if (sd_bus_message_read (reply, "s", &key) <= 0 ||
                    sd_bus_message_peek_type (reply, &type, &contents) <= 0 ||
                    sd_bus_message_enter_container (reply, 'v', contents) <= 0)
                    break;
                const juce::String k (key);
                if (k == "xesam:title")
                    p.title = readStringish (reply, contents);
                else if (k == "xesam:artist")
                    p.artist = readStringish (reply, contents);
                else if (k == "xesam:album")
                    p.album = readStringish (reply, contents);
                else if (k == "xesam:albumArtist")
                    p.albumArtist = readStringish (reply, contents);
                else if (k == "xesam:trackNumber")
                    p.trackNumber = readIntish (reply, contents);
                else if (k == "mpris:artUrl")
                    artUrl = readStringish (reply, contents);
                else
                    sd_bus_message_skip (reply, contents);
                // Both exits are needed in this order, inner before outer, to place the reader at
                // the next entry.
                sd_bus_message_exit_container (reply); // variant
                sd_bus_message_exit_container (reply); // dict entry
            }
        }
        sd_bus_message_unref (reply);
        artSession = session;
        // Tells only that the art address is a local file address; whether the file exists is
        // found out in readThumbnail. Art given as a web address counts as no thumbnail.
        p.hasThumbnail = juce::URL (artUrl).isLocalFile();
        return p;
    }

    bool readThumbnail (int session, juce::MemoryBlock& bytes, size_t maxBytes) override
    {
        // Only the session last read by properties has its art address stored, so a request for a
        // different one is refused.
        if (session != artSession || ! juce::URL (artUrl).isLocalFile())
            return false;
        // The path comes from another program: only a regular file is read, since opening a
        // FIFO would wait for a writer and a device could be read without end.
        const auto path = juce::URL (artUrl).getLocalFile().getFullPathName();
        struct stat info = {};
        if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return false;
        // O_NONBLOCK keeps the open itself from waiting should the name now lead to a FIFO, and
        // O_NOCTTY keeps a terminal from becoming the controlling one.
        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return false;
        // Checked again on what was opened, in case the name was swapped in between.
        bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size >= 0;
        if (ok)
        {
            // A larger file is cut, not refused: with a limit of 1000 bytes, a file of 5000 gives
            // its first 1000 and the result is still true.
            const auto size = (size_t) std::min<juce::uint64> ((juce::uint64) info.st_size, maxBytes);
            bytes.setSize (size);
            size_t got = 0;
            while (got < size)
            {
                const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + got, size - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += (size_t) n;
            }
            // Trims the block to what arrived, as the file may have shrunk since its size was
            // taken or a read may have failed.
            bytes.setSize (got);
        }
        ::close (fd);
        return ok;
    }

private:
    bool listPlayers (std::vector<juce::String>& names)
    {
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        bool ok = sd_bus_message_new_method_call (bus, &call, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListNames") >= 0 &&
                  sd_bus_call (bus, call, callTimeoutUsec, &error, &reply) >= 0;
        if (ok)
        {
            char** strv = nullptr;
            ok = sd_bus_message_read_strv (reply, &strv) >= 0;
            if (strv != nullptr)
            {
                for (char** p = strv; *p != nullptr; ++p)
                {
                    if (std::strncmp (*p, mprisPrefix, std::strlen (mprisPrefix)) == 0)
                        names.push_back (juce::String::fromUTF8 (*p));
                    free (*p);
                }
                free (strv);
            }
        }
        // The bus promises no order for its names; sorting gives the session list the same order
        // at each refresh.
        std::sort (names.begin(), names.end());
        sd_bus_error_free (&error);
        sd_bus_message_unref (call);
        sd_bus_message_unref (reply);
        return ok;
    }

    // On success the reply passes to the caller, who must unref it; on failure the caller's
    // pointer stays null. The value inside is still wrapped in a variant.
    bool getProperty (const juce::String& name, const char* property, sd_bus_message** reply)
    {
        sd_bus_message* call = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const bool ok = sd_bus_message_new_method_call (bus, &call, name.toRawUTF8(), "/org/mpris/MediaPlayer2",
                                                        "org.freedesktop.DBus.Properties", "Get") >= 0 &&
                        sd_bus_message_append (call, "ss", playerInterface, property) >= 0 &&
                        sd_bus_call (bus, call, callTimeoutUsec, &error, reply) >= 0;
        sd_bus_error_free (&error);
        sd_bus_message_unref (call);
        return ok;
    }

    // Gives an empty text on any failure, which refresh then treats as not playing.
    juce::String playbackStatus (const juce::String& name)
    {
        sd_bus_message* reply = nullptr;
        if (! getProperty (name, "PlaybackStatus", &reply))
            return {};
        const char* status = nullptr;
        juce::String result;
        if (sd_bus_message_enter_container (reply, 'v', "s") > 0 && sd_bus_message_read (reply, "s", &status) > 0 &&
            status != nullptr)
            result = status;
        sd_bus_message_unref (reply);
        return result;
    }

    sd_bus* bus = nullptr;
    std::vector<MediaSession> list;
    std::vector<juce::String> busNames;                                // of list's sessions, in the same order
    // Keyed by bus name rather than position, so the start order survives when players come and go
    // between refreshes.
    std::map<juce::String, std::pair<bool, juce::uint64>> lastPlaying; // playing now, start order
    juce::uint64 startCounter = 0;
    juce::String artUrl;
    int artSession = -1;
};
} // namespace

std::unique_ptr<MediaSessionSource> createMprisSource()
{
    return std::make_unique<MprisSource>();
}

} // namespace spoolbox::platform
