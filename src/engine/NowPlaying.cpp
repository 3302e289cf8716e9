/*
 * Keeps a snapshot of the song the desktop reports as playing. A background thread opens its
 * source once, then each round copies the shared program name and last snapshot under the lock,
 * queries the source unlocked and moves the result in. Callers of current get a copy, so they wait
 * at most for a copy or a move, not for a query.
 */
#include "NowPlaying.h"

namespace spoolbox
{

NowPlaying::NowPlaying (SourceFactory f) : juce::Thread ("Spoolbox now playing"), factory (std::move (f)) {}

// run uses the members, so the thread has to end before they are destroyed.
NowPlaying::~NowPlaying()
{
    stop();
}

void NowPlaying::start()
{
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::low);
}

void NowPlaying::stop()
{
    stopThread (8000);
}

SongInfo NowPlaying::current() const
{
    const juce::ScopedLock sl (lock);
    return info;
}

void NowPlaying::setSourceProgram (const juce::String& program)
{
    const juce::ScopedLock sl (lock);
    sourceProgram = program;
}

SongInfo NowPlaying::readSnapshot (platform::MediaSessionSource& source, const juce::String& program,
                                   const SongInfo& previous, bool& isPlaying)
{
    SongInfo next;
    isPlaying = false;
    if (! source.refresh())
        return next;
    const auto& sessions = source.sessions();

    int chosen = -1;
    if (program.isNotEmpty())
    {
        // The extension is dropped and case ignored: "Player.exe" gives "Player", which matches an
        // appId such as "org.player.app".
        const auto stem = program.upToFirstOccurrenceOf (".", false, false);
        for (size_t i = 0; i < sessions.size() && chosen < 0; ++i)
            if (sessions[i].appId.containsIgnoreCase (stem))
                chosen = (int) i;
    }
    // With no match, the source's own current session is taken, then the first one that is
    // playing.
    if (chosen < 0)
        chosen = source.currentSession();
    for (size_t i = 0; i < sessions.size() && chosen < 0; ++i)
        if (sessions[i].playing)
            chosen = (int) i;
    if (chosen < 0 || chosen >= (int) sessions.size())
        return next;

    isPlaying = sessions[(size_t) chosen].playing;
    const auto properties = source.properties (chosen);
    if (! properties)
        return next;
    next.appId = sessions[(size_t) chosen].appId;
    next.title = properties->title.trim();
    next.artist = properties->artist.trim();
    next.album = properties->album.trim();
    next.albumArtist = properties->albumArtist.trim();
    next.trackNumber = properties->trackNumber;

    // The same title and artist keep the cover already read, so the picture is not fetched again
    // on each round; while none is held, each round tries again.
    if (next.title == previous.title && next.artist == previous.artist && ! previous.cover.isEmpty())
        next.cover = previous.cover;
    else if (properties->hasThumbnail)
    {
        juce::MemoryBlock bytes;
        if (source.readThumbnail (chosen, bytes, maxCoverBytes))
            next.cover = std::move (bytes);
    }
    return next;
}

void NowPlaying::run()
{
    auto source = factory ? factory() : nullptr;
    if (source == nullptr || ! source->connect())
        return;
    while (! threadShouldExit())
    {
        juce::String program;
        SongInfo previous;
        {
            const juce::ScopedLock sl (lock);
            program = sourceProgram;
            previous = info;
        }
        bool isPlaying = false;
        auto next = readSnapshot (*source, program, previous, isPlaying);
        {
            const juce::ScopedLock sl (lock);
            info = std::move (next);
        }
        playing = isPlaying;
        wait (250);
    }
}

} // namespace spoolbox
