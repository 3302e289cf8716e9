#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <optional>
#include <vector>

namespace spoolbox::platform
{

// One program that reports what it plays to the desktop.
struct MediaSession
{
    juce::String appId; // the player's id on the desktop
    bool playing = false;
};

struct MediaProperties
{
    juce::String title, artist, album, albumArtist;
    int trackNumber = 0;
    bool hasThumbnail = false;
};

// The desktop's list of media players. Every call may block for at most its time-out.
class MediaSessionSource
{
public:
    virtual ~MediaSessionSource() = default;
    // False when the desktop has no such service; the reader then ends quietly.
    virtual bool connect() = 0;
    // Reads the players anew, in a stable order; false when the read failed. It gives up between
    // players once the calling thread is asked to exit.
    virtual bool refresh() = 0;
    virtual const std::vector<MediaSession>& sessions() const = 0;
    // The player the desktop counts as current, -1 when none.
    virtual int currentSession() const = 0;
    virtual std::optional<MediaProperties> properties (int session) = 0;
    // Up to maxBytes of the session's thumbnail picture; false when it could not be read or is
    // not a regular file.
    virtual bool readThumbnail (int session, juce::MemoryBlock& bytes, size_t maxBytes) = 0;
};

// MPRIS players on the D-Bus session bus.
std::unique_ptr<MediaSessionSource> createMprisSource();

} // namespace spoolbox::platform
