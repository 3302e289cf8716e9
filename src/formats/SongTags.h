#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox
{

// Song information that travels with a take, a mix or one song of an album into saved files.
struct SongTags
{
    juce::String title, artist, album, albumArtist, year, genre, comment;
    int trackNumber = 0;
    int trackTotal = 0;
    juce::MemoryBlock cover; // bytes of the cover picture file

    // Empty: all seven texts empty, no track number and no cover (the total does not count).
    bool isEmpty() const;
    // "artist - title", or the title alone when there is no artist.
    juce::String displayName() const;

    SongTags() = default;
    SongTags (const SongTags&) = default;
    SongTags& operator= (const SongTags&) = default;
    // juce::MemoryBlock's move keeps the source's size, so the moves leave the cover empty themselves.
    SongTags (SongTags&& other) noexcept;
    SongTags& operator= (SongTags&& other) noexcept;
    ~SongTags() = default;

    bool operator== (const SongTags&) const = default;
};

} // namespace spoolbox
