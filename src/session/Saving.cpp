// Saving the take, the mix and stems as sound files.
#include "formats/AudioExport.h"
#include "session/Session.h"

#include <cmath>
#include <set>

namespace spoolbox
{

namespace
{
// A folder path from the settings, when it is absolute and names an existing folder.
juce::File existingFolder (const juce::String& path)
{
    // A relative path is turned away before a File is made from it, since juce::File expects an
    // absolute one. The empty File returned here tells saveFolder to use its fallback.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    juce::File folder (path);
    return folder.isDirectory() ? folder : juce::File();
}

// A stem's file beside the mix file: "Song - Drums.wav". Two tracks whose names come out the
// same get " (2)", " (3)"... so that no stem overwrites another.
juce::File stemFile (const juce::File& target, const juce::String& trackName, std::set<juce::String>& taken)
{
    // Making a name legal drops characters, so "A/B" and "AB" both come out as "AB". That is why
    // the check is made on the finished name.
    const auto stem = target.getFileNameWithoutExtension() + " - " + juce::File::createLegalFileName (trackName);
    auto name = stem;
    // Numbered names are checked as well. For tracks called "Drums (2)", "Drums" and "Drums", the
    // third finds both the plain name and " (2)" taken and gets " (3)".
    for (int n = 2; taken.count (name) > 0; ++n)
        name = stem + " (" + juce::String (n) + ")";
    taken.insert (name);
    return target.getSiblingFile (name + target.getFileExtension());
}
// The stems of a save: each audible track's id and its file beside the mix file.
std::vector<std::pair<int, juce::File>> stemFiles (const TapeState& tape, const juce::File& target)
{
    std::vector<std::pair<int, juce::File>> stems;
    const bool anySolo = tape.anySolo();
    std::set<juce::String> taken;
    // Mute wins over solo. Once any track is soloed, those without solo get no stem, and neither
    // does a track without audio.
    for (const auto& t : tape.tracks)
        if (t.hasAudio() && ! t.mix.mute && (! anySolo || t.mix.solo))
            stems.emplace_back (t.id, stemFile (target, t.name, taken));
    return stems;
}
} // namespace

std::vector<juce::File> Session::filesSaveWrites (const juce::File& target, bool withStems) const
{
    std::vector<juce::File> files { target };
    // Uses the same stemFiles as saveTo, so for the same tape this list matches what a save
    // writes. A change to the naming belongs in that function, not here.
    if (deck == advancedDeck && withStems)
        for (const auto& stem : stemFiles (*published, target))
            files.push_back (stem.second);
    return files;
}

juce::Range<juce::int64> Session::takeRange() const
{
    if (published->tracks.empty() || published->tracks[0].firstClip.take == nullptr)
        return {};
    const auto& track = published->tracks[0];
    const auto& c = track.firstClip;
    double f = (double) c.rateFactor() * (double) track.mix.rateFactor();
    // The factor divides below, so zero, a negative or a non-finite value is replaced by normal
    // speed.
    if (! std::isfinite (f) || f <= 0.0)
        f = 1.0;
    // Trim points count the take's own frames, the range counts frames after the speed change. A
    // trim of 48000 to 144000 at factor 2 gives 24000 to 72000, plus the reverb tail. Rounding
    // outwards keeps partial frames at both ends.
    const auto start = (juce::int64) std::floor ((double) c.edit.trimIn / f);
    const auto end = (juce::int64) std::ceil ((double) c.edit.trimOut / f) + track.mix.reverbTail (c.take->sampleRate);
    return { start, std::max (start, end) };
}

void Session::saveTo (const juce::File& target, const SaveOptions& options, bool withStems)
{
    storedSettings->setValue ("saveFolder", target.getParentDirectory().getFullPathName());
    storedSettings->setValue ("saveFormat", options.format);
    // A save in another format leaves the last chosen bit rate alone. The three formats share one
    // setting.
    if (options.format == mp3 || options.format == ogg || options.format == aac)
        storedSettings->setValue ("mp3Kbps", options.kbps);

    // The job works on this snapshot. Edits publish a new TapeState instead of changing this one,
    // so the saved sound is the tape as it was when the save was asked for.
    const TapeState::Ptr shared = published;

    if (deck == advancedDeck)
    {
        storedSettings->setValue ("stems", withStems);
        const auto extent = shared->extent();
        // The mix and every stem are rendered over this one range, so the files have equal length
        // and line up when laid side by side.
        const juce::Range<juce::int64> range { extent.first, std::max (extent.first, extent.second) };

        const auto stems = withStems ? stemFiles (*shared, target) : std::vector<std::pair<int, juce::File>>();
        const auto kind =
            stems.empty() ? juce::String ("mix") : "mix and " + juce::String ((int) stems.size()) + " tracks";

        startSaving (
            [shared, target, options, range, stems] (const JobProgress& progress) -> juce::String
            {
                if (stems.empty())
                    return saveMix (*shared, MixRenderer::mix, 0, range, target, options, progress);
                // The mix and its stems replace what was there only when every one is written.
                std::vector<MixPart> parts { { MixRenderer::mix, 0, range, target, options } };
                for (const auto& [id, file] : stems)
                    if (shared->trackIndexById (id) >= 0)
                        parts.push_back ({ MixRenderer::track, id, range, file, options });
                return saveMixes (*shared, parts, progress);
            },
            target, kind, {});
        return;
    }

    auto copy = options;
    // One set of song tags fits only an undivided take, so dividers rule it out, as does a first
    // song without a title.
    if (selected.albumDividers.empty() && ! songNameList.empty() && songNameList[0].title.isNotEmpty())
        copy.tags = albumSongTags (0, {});
    const int trackId = shared->tracks.empty() ? 0 : shared->tracks[0].id;
    const auto range = takeRange();
    startSaving ([shared, target, copy, trackId, range] (const JobProgress& progress)
                 { return saveMix (*shared, MixRenderer::take, trackId, range, target, copy, progress); },
                 target, "take", {});
}

SaveOptions Session::savedOptions() const
{
    SaveOptions options;
    // A stored number outside 0 to 7 is moved to the nearer end, so a damaged settings file still
    // gives a format in that range.
    options.format = juce::jlimit (0, 7, storedSettings->getIntValue ("saveFormat", wav24));
    options.kbps = storedSettings->getIntValue ("mp3Kbps", 320);
    return options;
}

bool Session::savedStems() const
{
    return storedSettings->getBoolValue ("stems", false);
}

juce::File Session::saveFolder() const
{
    const auto saved = existingFolder (storedSettings->getValue ("saveFolder"));
    if (saved != juce::File())
        return saved;
    // This folder is only named here, not created.
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Spoolbox");
}

} // namespace spoolbox
