#include "SongTags.h"

namespace spoolbox
{

bool SongTags::isEmpty() const
{
    return title.isEmpty() && artist.isEmpty() && album.isEmpty() && albumArtist.isEmpty() && year.isEmpty()
           && genre.isEmpty() && comment.isEmpty() && trackNumber == 0 && cover.isEmpty();
}

juce::String SongTags::displayName() const
{
    return artist.isNotEmpty() ? artist + " - " + title : title;
}

} // namespace spoolbox
