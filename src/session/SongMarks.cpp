/*
 * Collects song markers while a recording runs and afterwards turns them into album dividers and
 * song names. Markers come from the MARK key without a title, and from the tick, which adds a
 * titled one when the player reports another song; both append to notedMarkers. Once the take is
 * complete, markersToDividers() empties that list, sorts it, shifts each later marker to a quiet
 * spot and drops or merges songs that would be too short. Marker positions count frames of the
 * take, while dividers are stored on the timeline.
 */
#include "Session.h"
#include "formats/NameText.h"
#include "model/TimeText.h"

#include <algorithm>

namespace spoolbox
{

juce::String songDisplayName (const SongInfo& song)
{
    return song.artist.isNotEmpty() ? song.artist + " - " + song.title : song.title;
}

void Session::mark()
{
    if (! isRecording())
    {
        setStatus ("MARK puts a divider in while recording: a new song starts here.", false);
        return;
    }
    const auto take = capture.take;
    const auto position = take != nullptr ? take->frames() : juce::int64 (0);
    const double rate = take != nullptr ? take->sampleRate : 48000.0;
    notedMarkers.push_back ({ position, {} });
    setStatus ("Marked: a new song starts at " + formatClock ((double) position / (rate > 1.0 ? rate : 1.0), true) +
                   ".",
               false);
}

// On each tick while recording: a new title or artist from the player starts a new song; a
// cover that arrives late joins the song it belongs to.
void Session::noteSongChanges()
{
    if (! namingSongs || shownSource().kind == RecordSource::kindInput || capture.waitingForSound.load())
        return;

    const auto now = nowPlaying.current();
    // The search runs backwards past untitled MARK entries to the latest titled one, so pressing
    // MARK within a song does not make the same title count as new.
    const auto named = std::find_if (notedMarkers.rbegin(), notedMarkers.rend(),
                                     [] (const SongMarker& m) { return m.info.title.isNotEmpty(); });
    const bool haveNamed = named != notedMarkers.rend();

    if (now.title.isNotEmpty() && nowPlaying.isPlaying() &&
        (! haveNamed || named->info.title != now.title || named->info.artist != now.artist))
    {
        const auto take = capture.take;
        // The first marker goes to 0 however late its title arrives, so the opening seconds belong
        // to that song.
        const juce::int64 position = notedMarkers.empty() || take == nullptr ? 0 : take->frames();
        notedMarkers.push_back ({ position, now });
        const auto songs = std::count_if (notedMarkers.begin(), notedMarkers.end(),
                                          [] (const SongMarker& m) { return m.info.title.isNotEmpty(); });
        setStatus ("Recording: " + songDisplayName (now) +
                       (songs >= 2 ? " (song " + juce::String ((int) songs) + ")" : juce::String()) + ".",
                   false);
    }
    else if (haveNamed && named->info.cover.isEmpty() && ! now.cover.isEmpty() && named->info.title == now.title &&
             named->info.artist == now.artist)
    {
        named->info.cover = now.cover;
    }
}

void Session::setSongMarkers (const std::vector<SongMarker>& markers)
{
    if (&markers != &notedMarkers)
        notedMarkers = markers;
    const auto take = selectedTake();
    markersToDividers (deck == advancedDeck ? selected.track : 0, take != nullptr ? take->frames() : 0);
}

void Session::markersToDividers (int track, juce::int64 length)
{
    // The list is used up even when a check below returns early, so old markers cannot leak into
    // the next recording.
    auto markers = std::move (notedMarkers);
    notedMarkers.clear();
    std::stable_sort (markers.begin(), markers.end(),
                      [] (const SongMarker& a, const SongMarker& b) { return a.position < b.position; });

    if (markers.empty() || track < 0 || track >= (int) published->tracks.size())
        return;
    const auto take = published->tracks[(size_t) track].firstClip.take;
    if (take == nullptr)
        return;
    if (deck == advancedDeck)
        selected.track = track;

    // Songs shorter than this are not split off: their names go to the song before.
    const auto minimumGap = (juce::int64) (take->sampleRate * 5.0);
    clearSongNames();
    std::vector<juce::int64> positions;
    std::vector<SongInfo> names;

    for (const auto& marker : markers)
    {
        const bool titled = marker.info.title.isNotEmpty();
        if (positions.empty())
        {
            // Frame 0 always opens the first song. At 48000 Hz the gap is 240000 frames: a first
            // marker at 96000 just names that song, while one at 480000 leaves it unnamed and is
            // then tried as a divider.
            positions.push_back (0);
            if (marker.position < minimumGap)
            {
                names.push_back (marker.info);
                continue;
            }
            names.push_back ({}); // the audio before the first change is a song without names
        }

        const auto p = take->quietestPointNear (marker.position, titled ? 4.0 : 2.0);
        if (p - positions.back() < minimumGap)
        {
            if (titled)
                names.back() = marker.info;
        }
        else if (length - p >= minimumGap)
        {
            // Both lists grow together, so names[i] belongs to positions[i]. A marker less than
            // the gap from the end is dropped along with its title.
            positions.push_back (p);
            names.push_back (marker.info);
        }
    }

    // Starts at 1 because the first song begins at 0 and needs no divider.
    for (size_t i = 1; i < positions.size(); ++i)
        selected.albumDividers.push_back (
            (juce::int64) std::llround (editedToTimeline (track, (double) positions[i], 0)));
    songNameList = names;

    if (names.size() == 1 && names[0].title.isNotEmpty())
    {
        // The published state is const, so the rename is made on a copy that is then published.
        TapeState renamed = *published;
        renamed.tracks[(size_t) track].firstClip.takeName =
            cleanName (juce::File::createLegalFileName (songDisplayName (names[0])));
        publish (std::move (renamed));
        updatePlayer();
    }
    sendChangeMessage();
}

} // namespace spoolbox
