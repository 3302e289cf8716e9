/*
 * Moves tags so that the source loses its cover along with its texts, and derives the emptiness
 * test and the display name from the fields.
 */
#include "SongTags.h"

namespace spoolbox
{

SongTags::SongTags (SongTags&& other) noexcept
{
    *this = std::move (other);
}

SongTags& SongTags::operator= (SongTags&& other) noexcept
{
    // A self-move must do nothing, because cover.reset() below would discard the picture itself.
    if (this != &other)
    {
        title = std::move (other.title);
        artist = std::move (other.artist);
        album = std::move (other.album);
        albumArtist = std::move (other.albumArtist);
        year = std::move (other.year);
        genre = std::move (other.genre);
        comment = std::move (other.comment);
        trackNumber = other.trackNumber;
        trackTotal = other.trackTotal;
        // Emptied first, so the swap leaves the source a cover of size 0.
        cover.reset();
        cover.swapWith (other.cover);
    }
    return *this;
}

bool SongTags::isEmpty() const
{
    return title.isEmpty() && artist.isEmpty() && album.isEmpty() && albumArtist.isEmpty() && year.isEmpty() &&
           genre.isEmpty() && comment.isEmpty() && trackNumber == 0 && cover.isEmpty();
}

juce::String SongTags::displayName() const
{
    return artist.isNotEmpty() ? artist + " - " + title : title;
}

} // namespace spoolbox
