// The album: dividers that split the selected take into songs, the songs' names and tags, and
// saving the songs as numbered, tagged files.
#include "formats/AudioExport.h"
#include "formats/NameText.h"
#include "model/EditedAudio.h"
#include "session/Session.h"

#include <algorithm>
#include <cmath>

namespace spoolbox
{

namespace
{
// Null only when the tape has no tracks. Otherwise the active index is clamped into the list, so a
// stale index still gives a real track.
const Track* editedTrack (const Session& s)
{
    const auto& tracks = s.tape()->tracks;
    if (tracks.empty())
        return nullptr;
    return &tracks[(size_t) juce::jlimit (0, (int) tracks.size() - 1, activeTrackIndex (s))];
}

// The take's kept range on the timeline, without the reverb's ring-out.
TimeRange keptSpan (const Session& s)
{
    const auto& e = s.currentEdit();
    const int t = activeTrackIndex (s);
    // Rounds outwards, the start down and the end up, so that no part of a kept frame falls
    // outside: 100.4 to 200.2 becomes 100 to 201.
    return { (juce::int64) std::floor (s.editedToTimeline (t, (double) e.trimIn)),
             (juce::int64) std::ceil (s.editedToTimeline (t, (double) e.trimOut)) };
}

// The stretch of the timeline that holds the songs: the kept range and the reverb's ring-out.
TimeRange albumSpan (const Session& s)
{
    auto span = keptSpan (s);
    // Only the end differs between the decks; the start stays that of the kept range. On the
    // Advanced deck a tape without tracks adds no ring-out.
    if (s.mode() != Session::advancedDeck)
        span.second = s.takeEnd();
    else if (const auto* track = editedTrack (s))
        span.second += track->mix.reverbTail (s.tape()->rate);
    return span;
}

// The rate dividers are measured in: the take's on the Simple deck, the tape's on the Advanced.
double dividerRate (const Session& s)
{
    const auto take = s.selectedTake();
    if (s.mode() != Session::advancedDeck && take != nullptr)
        return take->sampleRate;
    return s.tape()->rate;
}

// A folder name that stays inside its parent: never empty, "." or "..".
juce::String safeFolderName (const juce::String& name)
{
    // createLegalFileName drops the slashes, so a typed name cannot lead into another folder.
    // Trimming comes before the tests, so a name of spaces alone also falls back to "Album".
    const auto legal = juce::File::createLegalFileName (name).trim();
    return legal.isEmpty() || legal.containsOnly (".") ? juce::String ("Album") : legal;
}
} // namespace

// Gives one bit per window of the kept range, true where the edited sound is louder than the
// threshold. Bit i covers the frames from trimIn + i * windowFrames, which is how splitAtSilences
// turns a bit back into a position.
std::vector<bool> Session::loudWindows (const Take& take, const EditState& edit, int windowFrames, float thresholdDb)
{
    std::vector<bool> bits;
    const int w = std::max (1, windowFrames);
    // Turns dB into a linear level: -20 dB gives 0.1. From -100 dB down the limit is 0, and as the
    // comparison below is strict, only complete silence then counts as quiet.
    const float g = thresholdDb > -100.0f ? std::pow (10.0f, thresholdDb / 20.0f) : 0.0f;
    std::vector<float> left ((size_t) w), right ((size_t) w);
    float* dest[2] = { left.data(), right.data() };
    for (juce::int64 p = edit.trimIn; p < edit.trimOut; p += w)
    {
        // The last window may be shorter than w. The mean below divides by the frames really
        // rendered, two channels of n each, so a short window is not taken for a quiet one.
        const int n = (int) std::min<juce::int64> (w, edit.trimOut - p);
        renderEdited (take, edit, p, n, dest, 2);
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (double) left[(size_t) i] * left[(size_t) i] + (double) right[(size_t) i] * right[(size_t) i];
        bits.push_back (std::sqrt (sum / (2.0 * n)) > (double) g);
    }
    return bits;
}

// Finds the quiet stretches in the edited take, puts a divider in the middle of each that
// qualifies, and returns the number of songs, or 0 when nothing can be edited. The dividers and
// song names there before are replaced.
int Session::splitAtSilences (float threshold, double gap, double songMin)
{
    if (! canEdit())
        return 0;
    const auto take = selectedTake();
    const auto edit = currentEdit();
    const int w = std::max (1, (int) (take->sampleRate * 0.05));
    const auto bits = loudWindows (*take, edit, w, threshold);
    // The gap in windows of 50 ms, at least one: a gap of 2 s needs 40 quiet windows in a row.
    const auto gapWindows = (size_t) std::max (gap / 0.05, 1.0);

    std::vector<juce::int64> candidates;
    const size_t n = bits.size();
    bool open = false;
    size_t begin = 0;
    // Runs one step past the last window. That step counts as loud, which closes a gap still open
    // at the end, and the order of the test keeps bits[n] from being read.
    for (size_t i = 0; i <= n; ++i)
    {
        const bool loud = i == n || bits[i];
        if (! loud && ! open)
        {
            open = true;
            begin = i;
        }
        else if (loud && open)
        {
            open = false;
            // Silence that touches the start or the end of the take separates no songs, so it is
            // passed over. Otherwise the middle window is taken: quiet windows 100 to 139 give
            // begin 100 and i 140, so the divider goes to window 120.
            if (begin > 0 && i < n && i - begin >= gapWindows)
                candidates.push_back (edit.trimIn + (juce::int64) w * (juce::int64) ((begin + i) / 2));
        }
    }

    const auto songFrames = (juce::int64) (take->sampleRate * std::max (0.0, songMin));
    std::vector<juce::int64> kept;
    juce::int64 last = edit.trimIn;
    // Each candidate is measured from the last one kept, not from the last one seen. With a
    // shortest song of 60 s, gaps at 30, 70, 100 and 140 s leave 70 and 140.
    for (const auto c : candidates)
        if (c - last >= songFrames)
        {
            kept.push_back (c);
            last = c;
        }
    // A last song that is too short joins the one before it. Dropping one divider is enough,
    // because the one before lies at least songFrames earlier.
    if (! kept.empty() && edit.trimOut - kept.back() < songFrames)
        kept.pop_back();

    // The names go too: they belong to songs by position, and the new dividers cut different
    // songs.
    selected.albumDividers.clear();
    songNameList.clear();
    // The candidates count frames of the edited take, while dividers are kept as timeline
    // positions.
    for (const auto c : kept)
        selected.albumDividers.push_back (
            (juce::int64) std::llround (editedToTimeline (activeTrackIndex (*this), (double) c)));
    // songRanges, songNameIndices and moveDivider all rely on ascending order.
    std::sort (selected.albumDividers.begin(), selected.albumDividers.end());
    sendChangeMessage();

    if (selected.albumDividers.empty())
        setStatus ("No gaps of " + juce::String (gap, 1) + " s or more below " + juce::String ((int) threshold) +
                       " dB: one track. Try a shorter gap, or add dividers at the playhead.",
                   false);
    else
        setStatus (juce::String ((int) selected.albumDividers.size() + 1) +
                       " tracks found. Drag a divider to move it, right-click one to remove it; ALBUM > Save as an "
                       "album writes them as files.",
                   false);
    return (int) selected.albumDividers.size() + 1;
}

void Session::addDivider (juce::int64 position)
{
    if (! canEdit())
        return;
    const auto [lo, hi] = keptSpan (*this);
    // Strictly inside, so that neither the first nor the last song can be empty.
    if (! (lo < position && position < hi))
    {
        setStatus ("A divider goes inside the take.", false);
        return;
    }
    // A divider within half a second of another is ignored without a message, 22050 frames at 44.1
    // kHz. This also stops duplicates.
    const double near = dividerRate (*this) * 0.5;
    for (const auto d : selected.albumDividers)
        if (std::abs ((double) (d - position)) < near)
            return;

    // Must come before the divider is added: songNames() sizes the list by the dividers, and the
    // insertion below needs one entry for each song as it stands now.
    songNameList = songNames();
    // Counts the dividers before the new one, which is the index of the song being cut. With
    // dividers at 100 and 300, one at 200 gives k = 1: song 1 keeps its name for its first half,
    // and a blank entry goes in at 2.
    const auto k = (size_t) std::count_if (selected.albumDividers.begin(), selected.albumDividers.end(),
                                           [&] (juce::int64 d) { return d < position; });
    songNameList.insert (songNameList.begin() + (std::ptrdiff_t) (k + 1), SongInfo {});
    selected.albumDividers.push_back (position);
    std::sort (selected.albumDividers.begin(), selected.albumDividers.end());
    sendChangeMessage();
    setStatus (juce::String ((int) selected.albumDividers.size() + 1) + " tracks.", false);
}

void Session::moveDivider (int i, juce::int64 position)
{
    if (i < 0 || i >= (int) selected.albumDividers.size())
        return;
    const auto [lo, hi] = keptSpan (*this);
    const auto index = (size_t) i;
    // The divider stays at least one frame from its neighbours, or from the ends of the take:
    // between 100 and 200 it can go from 101 to 199. It cannot pass another divider, so the names
    // need no change.
    const juce::int64 lower = (index == 0 ? lo : selected.albumDividers[index - 1]) + 1;
    // The outer max keeps the upper limit from falling below the lower one, which jlimit requires.
    const juce::int64 upper =
        std::max (lower, (index + 1 == selected.albumDividers.size() ? hi : selected.albumDividers[index + 1]) - 1);
    selected.albumDividers[index] = juce::jlimit (lower, upper, position);
    sendChangeMessage();
}

void Session::removeDivider (int i)
{
    if (i < 0 || i >= (int) selected.albumDividers.size())
        return;
    // Padded while the divider still exists, so entry i + 1 is certain to be there. The joined
    // song keeps the name of its earlier half; the later half's entry is dropped.
    songNameList = songNames();
    songNameList.erase (songNameList.begin() + i + 1);
    selected.albumDividers.erase (selected.albumDividers.begin() + i);
    sendChangeMessage();
}

void Session::removeAllDividers()
{
    if (selected.albumDividers.empty())
        return;
    // Copied before the dividers are cleared; the whole take then carries the first song's name
    // and tags.
    const auto first = songNames().front();
    selected.albumDividers.clear();
    songNameList = { first };
    sendChangeMessage();
}

std::vector<TimeRange> Session::songRanges() const
{
    std::vector<TimeRange> ranges;
    if (! hasAudio())
        return ranges;
    auto [s, e] = albumSpan (*this);
    // Dividers outside the span, for instance after a tighter trim, are skipped but stay in the
    // list. With a span of 0 to 1000, dividers at 300 and 700 give 0-300, 300-700 and 700-1000.
    for (const auto d : selected.albumDividers)
        if (s < d && d < e)
        {
            ranges.emplace_back (s, d);
            s = d;
        }
    // With audio there is at least one range, even without dividers. The max keeps its length from
    // going negative.
    ranges.emplace_back (s, std::max (s, e));
    return ranges;
}

// Gives, for each range of songRanges(), the index of its entry in songNames(). The two differ
// when dividers lie outside the span, as the names count every divider.
std::vector<int> Session::songNameIndices() const
{
    std::vector<int> indices;
    if (! hasAudio())
        return indices;
    auto [s, e] = albumSpan (*this);
    // Dividers at or before the start have already used up names. With dividers at 100 and 300 and
    // a span from 200, the first song is entry 1 and the next is entry 2.
    indices.push_back ((int) std::count_if (selected.albumDividers.begin(), selected.albumDividers.end(),
                                            [s = s] (juce::int64 d) { return d <= s; }));
    // The test must stay the same as in songRanges(), or ranges and names no longer pair up.
    for (size_t i = 0; i < selected.albumDividers.size(); ++i)
        if (s < selected.albumDividers[i] && selected.albumDividers[i] < e)
        {
            indices.push_back ((int) i + 1);
            s = selected.albumDividers[i];
        }
    return indices;
}

// Always one entry more than there are dividers: missing ones are filled in blank, surplus ones
// cut off. The stored list may have any length, so the methods here read it through this one.
std::vector<SongInfo> Session::songNames() const
{
    auto names = songNameList;
    names.resize (selected.albumDividers.size() + 1);
    return names;
}

void Session::setSongName (int k, const SongInfo& info)
{
    songNameList = songNames();
    if (k < 0 || k >= (int) songNameList.size())
        return;
    songNameList[(size_t) k] = info;

    // Off the Advanced deck, a single song is the take itself, so its title also becomes the
    // take's name. An empty title leaves that name alone.
    if (deck != advancedDeck && info.title.isNotEmpty() && songRanges().size() == 1 && ! published->tracks.empty())
    {
        TapeState renamed = *published;
        renamed.tracks[0].firstClip.takeName = cleanName (juce::File::createLegalFileName (songDisplayName (info)));
        publish (std::move (renamed));
        updatePlayer();
    }
    sendChangeMessage();
}

void Session::setAlbumArtist (const juce::String& artist)
{
    // Filled up first, so that songs without an entry so far get the artist too.
    songNameList = songNames();
    for (auto& song : songNameList)
        song.albumArtist = artist;
    sendChangeMessage();
}

void Session::setCustomAlbumTitle (const juce::String& title)
{
    albumTitleText = title;
}

// The custom title wins, then the album name that the songs agree on, then the take's name. Blank
// entries do not count: "Live", "" and "Live" give "Live", while "Live" and "Demo" give the take's
// name.
juce::String Session::albumTitle() const
{
    if (albumTitleText.isNotEmpty())
        return albumTitleText;
    juce::String shared;
    for (const auto& entry : songNames())
    {
        if (entry.album.isEmpty())
            continue;
        if (shared.isNotEmpty() && shared != entry.album)
            return takeName();
        shared = entry.album;
    }
    return shared.isNotEmpty() ? shared : takeName();
}

// Here k counts the songs of songRanges(), not the stored names; songNameIndices() translates. A k
// out of range gives empty tags.
SongTags Session::albumSongTags (int k, const juce::String& fallback) const
{
    const auto indices = songNameIndices();
    const int n = (int) indices.size();
    if (k < 0 || k >= n)
        return {};
    const auto names = songNames();
    const auto entry = [&] (int song) -> const SongInfo&
    { return names[(size_t) juce::jlimit (0, (int) names.size() - 1, indices[(size_t) song])]; };
    const auto& s = entry (k);

    SongTags tags;
    // "Track 3" and the like stand in only when there are several songs; a single untitled one
    // stays without a title.
    tags.title = s.title.isNotEmpty() ? s.title : (n >= 2 ? "Track " + juce::String (k + 1) : juce::String());
    tags.artist = s.artist;
    tags.album = albumTitleText.isNotEmpty() ? albumTitleText : (s.album.isNotEmpty() ? s.album : fallback);
    tags.albumArtist = s.albumArtist;
    // Without an album artist of its own, the song gets the artist the songs share, or "Various
    // Artists" as soon as two differ. Songs without an artist are passed over.
    if (n >= 2 && tags.albumArtist.isEmpty())
    {
        juce::String common;
        for (int i = 0; i < n; ++i)
        {
            const auto& artist = entry (i).artist;
            if (artist.isEmpty())
                continue;
            if (common.isNotEmpty() && common != artist)
            {
                common = "Various Artists";
                break;
            }
            common = artist;
        }
        tags.albumArtist = common;
    }
    if (n >= 2)
    {
        tags.trackNumber = k + 1;
        tags.trackTotal = n;
    }
    tags.cover = s.cover;
    // A song without a cover borrows the first one found in song order.
    for (int i = 0; i < n && tags.cover.isEmpty(); ++i)
        tags.cover = entry (i).cover;
    return tags;
}

void Session::saveAlbum (const juce::File& chosenFolder, const juce::String& name, const SaveOptions& options)
{
    if (! canEdit())
        return;
    const auto ranges = songRanges();
    if (ranges.size() < 2)
    {
        setStatus (
            "There is one track: find the gaps with ALBUM, or add dividers at the playhead, then save the album.",
            false);
        return;
    }
    storedSettings->setValue ("albumFolder", chosenFolder.getFullPathName());
    storedSettings->setValue ("saveFormat", options.format);
    // The bit rate is stored only for the formats that use it, so saving in another format leaves
    // the last choice in place.
    if (options.format == mp3 || options.format == ogg || options.format == aac)
        storedSettings->setValue ("mp3Kbps", options.kbps);

    const auto folder = chosenFolder.getChildFile (safeFolderName (name.isNotEmpty() ? name : juce::String ("Album")));

    TapeState copy = *published;
    const int t = juce::jlimit (0, (int) copy.tracks.size() - 1, activeTrackIndex (*this));
    // Copied out before clearClips() empties the track it comes from. The songs are then rendered
    // from this clip alone, without the track's other clips.
    const Clip kept = *selectedClipOf (copy);
    copy.tracks[(size_t) t].clearClips();
    copy.tracks[(size_t) t].addClip (kept);
    // The job reads this constant snapshot, so later edits to the tape do not reach the songs
    // being written.
    const auto shared = std::make_shared<const TapeState> (std::move (copy));
    const auto scope = deck == advancedDeck ? MixRenderer::track : MixRenderer::take;
    const int trackId = shared->tracks[(size_t) t].id;

    struct Song
    {
        TimeRange range;
        juce::File file;
        SongTags tags;
    };
    std::vector<Song> songs;
    const auto files = albumFiles (chosenFolder, name, options);
    for (size_t k = 0; k < ranges.size() && k < files.size(); ++k)
        songs.push_back ({ ranges[k], files[k], albumSongTags ((int) k, name) });

    // Both are read here because songs is moved into the job in the call below.
    const auto count = songs.size();
    const auto first = songs.front().file;
    startSaving (
        [shared, scope, trackId, folder, options,
         songs = std::move (songs)] (const JobProgress& progress) -> juce::String
        {
            if (folder.createDirectory().failed())
                return "The album folder could not be made: " + folder.getFullPathName();
            // The songs replace what was there only when every one is written.
            std::vector<MixPart> parts;
            for (const auto& song : songs)
            {
                // Each song needs its own copy of the options, as the tags differ from file to
                // file.
                auto songOptions = options;
                songOptions.tags = song.tags;
                parts.push_back ({ scope, trackId, { song.range.first, song.range.second }, song.file, songOptions });
            }
            return saveMixes (*shared, parts, progress);
        },
        first, "album of " + juce::String ((int) count) + " tracks", {});
}

std::vector<juce::File> Session::albumFiles (const juce::File& chosenFolder, const juce::String& name,
                                             const SaveOptions& options) const
{
    const auto folder = chosenFolder.getChildFile (safeFolderName (name.isNotEmpty() ? name : juce::String ("Album")));
    const auto extension = extensionFor (options.format);
    const auto ranges = songRanges();
    const auto indices = songNameIndices();
    const auto names = songNames();
    std::vector<juce::File> files;
    for (size_t k = 0; k < ranges.size() && ! names.empty(); ++k)
    {
        // Two digits keep the files in album order when sorted by name, and the number keeps songs
        // with equal titles apart. The third song without a title becomes "03 - Track 03".
        const auto number = juce::String ((int) k + 1).paddedLeft ('0', 2);
        const int entry = k < indices.size() ? indices[k] : 0;
        const auto& title = names[(size_t) juce::jlimit (0, (int) names.size() - 1, entry)].title;
        const auto label = title.isNotEmpty() ? title : "Track " + number;
        files.push_back (folder.getChildFile (juce::File::createLegalFileName (number + " - " + label) + extension));
    }
    return files;
}

juce::File Session::albumFolder() const
{
    // The last album folder comes first, then the general save folder. A stored path counts only
    // while it is still a directory, and is checked to be absolute before juce::File gets it.
    for (const auto* key : { "albumFolder", "saveFolder" })
    {
        const auto path = storedSettings->getValue (key);
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
            return juce::File (path);
    }
    // This folder may not exist yet; the job in saveAlbum makes the folders it needs.
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Spoolbox");
}

} // namespace spoolbox
