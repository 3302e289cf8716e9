// Saving the take, the mix and stems as sound files, and the WAV files written for a drag out.
#include "formats/AudioExport.h"
#include "platform/Places.h"
#include "session/Session.h"

#include <cmath>
#include <set>

namespace spoolbox
{

namespace
{
juce::File dragFolder()
{
    auto folder = userDataFolder().getChildFile ("Drag");
    folder.createDirectory();
    return folder;
}

// A folder path from the settings, when it is absolute and names an existing folder.
juce::File existingFolder (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    juce::File folder (path);
    return folder.isDirectory() ? folder : juce::File();
}

// "1m23.4s": whole minutes, then the seconds with one decimal.
juce::String minutesAndSeconds (juce::int64 position, double rate)
{
    const double seconds = (double) position / rate;
    const auto minutes = (juce::int64) (seconds / 60.0);
    return juce::String (minutes) + "m" + juce::String (seconds - (double) minutes * 60.0, 1) + "s";
}

// A stem's file beside the mix file: "Song - Drums.wav". Two tracks whose names come out the
// same get " (2)", " (3)"... so that no stem overwrites another.
juce::File stemFile (const juce::File& target, const juce::String& trackName, std::set<juce::String>& taken)
{
    const auto stem = target.getFileNameWithoutExtension() + " - " + juce::File::createLegalFileName (trackName);
    auto name = stem;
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
    for (const auto& t : tape.tracks)
        if (t.hasAudio() && ! t.mix.mute && (! anySolo || t.mix.solo))
            stems.emplace_back (t.id, stemFile (target, t.name, taken));
    return stems;
}
} // namespace

std::vector<juce::File> Session::filesSaveWrites (const juce::File& target, bool withStems) const
{
    std::vector<juce::File> files { target };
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
    if (! std::isfinite (f) || f <= 0.0)
        f = 1.0;
    const auto start = (juce::int64) std::floor ((double) c.edit.trimIn / f);
    const auto end = (juce::int64) std::ceil ((double) c.edit.trimOut / f) + track.mix.reverbTail (c.take->sampleRate);
    return { start, std::max (start, end) };
}

void Session::saveTo (const juce::File& target, const SaveOptions& options, bool withStems)
{
    storedSettings->setValue ("saveFolder", target.getParentDirectory().getFullPathName());
    storedSettings->setValue ("saveFormat", options.format);
    if (options.format == mp3 || options.format == ogg || options.format == aac)
        storedSettings->setValue ("mp3Kbps", options.kbps);

    const TapeState::Ptr shared = published;

    if (deck == advancedDeck)
    {
        storedSettings->setValue ("stems", withStems);
        const auto extent = shared->extent();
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
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Spoolbox");
}

juce::File Session::dragOutMix (int trackIndex, juce::String& error)
{
    const auto folder = dragFolder();
    const SaveOptions options;
    const TapeState::Ptr shared = published;

    juce::File file;
    juce::String result;
    if (trackIndex < 0 || trackIndex >= (int) shared->tracks.size())
    {
        if (! shared->hasAudio())
        {
            error = "The tape is empty.";
            return {};
        }
        auto name = takeName();
        if (name.isEmpty())
            name = "Spoolbox mix";
        file = folder.getChildFile (juce::File::createLegalFileName (name) + " (mix).wav");
        const auto extent = shared->extent();
        result = saveMix (*shared, MixRenderer::mix, 0, { extent.first, std::max (extent.first, extent.second) }, file,
                          options, {});
    }
    else
    {
        const auto& track = shared->tracks[(size_t) trackIndex];
        if (! track.hasAudio())
        {
            error = track.name + " has nothing on it.";
            return {};
        }
        const auto& clipName = track.firstClip.takeName;
        const auto name = clipName.isEmpty() ? track.name : track.name + " - " + clipName;
        file = folder.getChildFile (juce::File::createLegalFileName (name) + ".wav");
        const auto extent = track.extent (shared->rate);
        result = saveMix (*shared, MixRenderer::track, track.id,
                          { extent.first, std::max (extent.first, extent.second) }, file, options, {});
    }
    if (result.isNotEmpty())
    {
        error = result;
        return {};
    }
    return file;
}

juce::File Session::dragOutSelection (juce::String& error)
{
    if (! canEdit() || selected.highlightEnd <= selected.highlightStart || ! hasAudio())
    {
        error = "Select a part of the take first.";
        return {};
    }

    const auto folder = dragFolder();
    const SaveOptions options;

    TapeState copy = *published;
    copy.preview = selectionVolume();
    const int trackIndex = deck == advancedDeck ? juce::jlimit (0, (int) copy.tracks.size() - 1, selected.track) : 0;
    const Clip kept = *selectedClipOf (copy);
    auto& track = copy.tracks[(size_t) trackIndex];
    track.clearClips();
    track.addClip (kept);
    const auto shared = std::make_shared<const TapeState> (std::move (copy));

    const double rate = deck != advancedDeck && kept.take != nullptr ? kept.take->sampleRate : shared->rate;
    const auto label = kept.takeName.isNotEmpty() ? kept.takeName : takeName();
    const auto name = juce::File::createLegalFileName (label + " " + minutesAndSeconds (selected.highlightStart, rate) +
                                                       " - " + minutesAndSeconds (selected.highlightEnd, rate));
    const auto file = folder.getNonexistentChildFile (name, ".wav", false);

    const auto scope = deck == advancedDeck ? MixRenderer::track : MixRenderer::take;
    const auto result = saveMix (*shared, scope, shared->tracks[(size_t) trackIndex].id,
                                 { selected.highlightStart, selected.highlightEnd }, file, options, {});
    if (result.isNotEmpty())
    {
        error = result;
        return {};
    }
    return file;
}

} // namespace spoolbox
