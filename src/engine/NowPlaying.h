#pragma once

#include "platform/MediaSessions.h"

#include <atomic>
#include <functional>
#include <juce_core/juce_core.h>

namespace spoolbox
{

// One song's names as a player reports them.
struct SongInfo
{
    juce::String title, artist, album, albumArtist;
    int trackNumber = 0;
    juce::MemoryBlock cover; // the picture's bytes, at most 8 MiB
    juce::String appId;

    bool operator== (const SongInfo&) const = default;
};

// Polls what the desktop reports as playing every 250 ms on the "Spoolbox now playing" thread.
class NowPlaying : public juce::Thread
{
public:
    using SourceFactory = std::function<std::unique_ptr<platform::MediaSessionSource>()>;

    explicit NowPlaying (SourceFactory factory = platform::createMprisSource);
    ~NowPlaying() override;

    void start();
    void stop();
    SongInfo current() const;
    // The executable file name of the program being recorded, or empty.
    void setSourceProgram (const juce::String& program);
    bool isPlaying() const { return playing.load(); }

    void run() override;

    static constexpr size_t maxCoverBytes = 8388608;

    // One poll: the snapshot for this round, given the previous one.
    static SongInfo readSnapshot (platform::MediaSessionSource& source, const juce::String& program,
                                  const SongInfo& previous, bool& isPlaying);

private:
    SourceFactory factory;
    juce::CriticalSection lock;
    SongInfo info;
    juce::String sourceProgram;
    std::atomic<bool> playing { false };

    JUCE_DECLARE_NON_COPYABLE (NowPlaying)
};

} // namespace spoolbox
