/*
 * Brings decoded files onto the tape, with the transport in the loading state until they are done.
 * A plain load places the loader's take at once, and finishLoad sets the clip's edit when the
 * final number of frames is known. For dropped files, dropFiles fills a queue, startImport starts
 * one file, and finishLoad stores its result and calls startImport again until finishImport places
 * them all. The importing flag decides which of the two routes finishLoad and stopLoading take, so
 * it must be set before the first file starts and cleared when the import ends.
 */
#include "Session.h"
#include "formats/NameText.h"
#include "model/TimeText.h"

#include <cmath>

// Sound files come onto the tape in three ways: LOAD on the Simple deck replaces the take, LOAD
// on the Advanced deck fills the selected track or a new one, and dropped files are imported one
// after another onto free tracks. The take loader decodes on its own thread; the tick watches it
// and calls finishLoad when it has ended. A plain load shows its take growing on the tape; an
// import changes nothing on the tape until every file has been decoded, and is one undo step.

namespace spoolbox
{

namespace
{
// One day: the latest start accepted for dropped files. At 48000 Hz that is 4,147,200,000 frames,
// more than 32 bits hold.
constexpr double longestStartSeconds = 86400.0;

// A timeline position in frames, rounded to the nearest frame with halves away from zero.
juce::int64 framesAt (double rate, double seconds)
{
    return (juce::int64) std::llround (rate * seconds);
}

// 44100 gives "44.1", 48000 gives "48".
juce::String kiloHertzText (double rate)
{
    auto text = juce::String (rate / 1000.0, 1);
    // The zeros and the point are trimmed in two steps, because trimming both at once would turn
    // "100.0" into "1".
    text = text.trimCharactersAtEnd ("0");
    return text.trimCharactersAtEnd (".");
}

bool refusedWhileBusy (const Session& s)
{
    return s.isRecording() || s.isBusyOrLoading();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// LOAD

void Session::loadFile (const juce::File& file)
{
    if (refusedWhileBusy (*this))
    {
        setStatus ("Stop first, then LOAD.", false);
        return;
    }

    // Only the Simple deck asks, since a load there replaces the take. Without a confirm callback
    // the load goes ahead unasked.
    if (deck != advancedDeck && ! published->tracks.empty())
    {
        const auto& take = published->tracks[0].firstClip.take;
        if (take != nullptr && take->frames() > 0 && unsavedTake && confirm)
        {
            const auto question = "Load " + file.getFileName() + "?\n\n\"" + takeName() + "\" has not been saved.";
            confirm (question,
                     [weak = juce::WeakReference<Session> (this), file]
                     {
                         // The answer may come after the Session is gone, hence the weak
                         // reference.
                         if (auto* s = weak.get())
                         {
                             // Cleared first, or the second call would ask the same question
                             // again. That call also repeats the busy check, as the state may have
                             // changed meanwhile.
                             s->unsavedTake = false;
                             s->loadFile (file);
                         }
                     });
            return;
        }
    }
    startLoad (file, false);
}

void Session::importFile (const juce::File& file)
{
    if (deck != advancedDeck)
    {
        loadFile (file);
        return;
    }
    if (refusedWhileBusy (*this))
    {
        setStatus ("Stop first, then LOAD.", false);
        return;
    }

    // The lower bound of 0 keeps the limits valid on an empty tape.
    const int last = std::max (0, (int) published->tracks.size() - 1);
    const int track = juce::jlimit (0, last, selected.track);
    // A selected track whose first clip is free takes the file; otherwise the file gets a new
    // track while there is room.
    if (published->tracks.empty() || published->tracks[(size_t) track].firstClip.take == nullptr)
        startLoad (file, false);
    else if ((int) published->tracks.size() < maxTracks)
        startLoad (file, true);
    else
        setStatus ("A tape can have up to " + juce::String (maxTracks) + " tracks.", false);
}

void Session::startLoad (const juce::File& file, bool asNewTrack)
{
    // Asked before anything else changes, so a refused file leaves playback, tape and undo as they
    // were.
    const auto refusal = loader.load (file);
    if (refusal.isNotEmpty())
    {
        setStatus (refusal, true);
        return;
    }

    // Fetched before playback stops, because on the Advanced deck the take is placed at the
    // playhead.
    if (transport == TransportState::playing)
        playheadAt = playback.position.load();
    playback.stop();

    // Comes before the tape is changed, so that undo returns to the state before the load.
    pushUndo();
    TapeState copy = withMinimumTracks (*published);
    if (asNewTrack)
    {
        copy.addTrack();
        selected.track = (int) copy.tracks.size() - 1;
        selected.clip = 0;
    }

    selected.track = juce::jlimit (0, (int) copy.tracks.size() - 1, selected.track);
    // Remembered for finishLoad, which must find this track again whatever is selected by then.
    loadTrack = deck == advancedDeck ? selected.track : 0;
    loadingFile = file;
    importing = false;
    const juce::int64 start = deck == advancedDeck ? std::max<juce::int64> (0, playheadAt) : 0;

    // The take goes onto the tape while it is still being decoded.
    placeTake (copy, loadTrack, loader.take, cleanName (file.getFileNameWithoutExtension()), start);

    selected.clip = 0;
    selected.clipPicked = false;
    clearSongNames();
    albumTitleText.clear();

    setTransport (TransportState::loading);
    commit (copy, true);
    // Follows the commit so that the flag ends up false: the take comes from a file and needs no
    // saving.
    if (deck != advancedDeck)
        unsavedTake = false;

    clearHighlight();
    if (deck != advancedDeck)
        playheadAt = cursorAt = 0;

    setStatus ("Loading " + file.getFileName() + "...", false);
    rememberLoadFolder (file);
}

void Session::finishLoad()
{
    // Reached when the loader ends and also from stopLoading, so the take may hold only part of
    // the file.
    const auto error = loader.takeError();

    if (importing)
    {
        const auto take = loader.take;
        // One bad file does not end the import: it is noted and the next one is started.
        if (error.isEmpty() && take != nullptr && take->frames() > 0)
            importedTakes.emplace_back (loadingFile, take);
        else
            importFailures.add (loadingFile.getFileName() + ": " + (error.isNotEmpty() ? error : "no audio was read"));
        startImport();
        return;
    }

    TapeState copy = *published;
    const int track = juce::jlimit (0, std::max (0, (int) copy.tracks.size() - 1), loadTrack);
    Take::Ptr take;
    juce::String trackName;
    if (! copy.tracks.empty())
    {
        auto& clip = copy.tracks[(size_t) track].firstClip;
        take = clip.take;
        // Rebuilt here because the final number of frames is known only now. If STOP came after 10
        // of 30 seconds, the edit covers those 10 seconds.
        clip.edit = EditState (take != nullptr ? take->frames() : 0);
        trackName = copy.tracks[(size_t) track].name;
    }

    setTransport (TransportState::stopped);
    commit (copy, deck == advancedDeck);
    if (deck != advancedDeck)
        unsavedTake = false;
    if (! hasAudio())
        setTransport (TransportState::empty);

    // Checked after the commit, so whatever was decoded before the error stays on the tape.
    if (error.isNotEmpty())
    {
        setStatus (error, true);
        return;
    }
    const auto name = loadingFile.getFileName();
    if (take == nullptr || take->frames() <= 0)
    {
        setStatus ("Nothing was loaded from " + name + ".", false);
        return;
    }
    juce::String text = "Loaded " + name;
    if (deck == advancedDeck)
        text << " onto " << trackName;
    text << ": " << formatClock ((double) take->frames() / take->sampleRate, true) << ", "
         << kiloHertzText (take->sampleRate) << " kHz " << (take->numChannels == 1 ? "mono." : "stereo.");
    setStatus (text, false);
}

void Session::rememberLoadFolder (const juce::File& file)
{
    // Files from the takes folder do not change the remembered load folder.
    if (! file.isAChildOf (takesFolder()))
        storedSettings->setValue ("loadFolder", file.getParentDirectory().getFullPathName());
}

// ---------------------------------------------------------------------------------------------
// Dropped files

void Session::dropFiles (const std::vector<juce::File>& files, int trackIndex, double seconds)
{
    if (refusedWhileBusy (*this))
    {
        setStatus ("Stop first, then drop your audio files.", false);
        return;
    }
    if (files.empty())
        return;
    if ((int) files.size() > maxDroppedFiles)
    {
        setStatus ("Drop up to " + juce::String (maxDroppedFiles) + " audio files at a time.", true);
        return;
    }

    if (transport == TransportState::playing)
        playheadAt = playback.position.load();
    playback.stop();

    // An index equal to the number of tracks is allowed and leads to a new track: on a tape of 4
    // tracks, 9 becomes 4. Negative means the first track.
    importTrack = trackIndex < 0 ? 0 : std::min (trackIndex, (int) published->tracks.size());
    // NaN, infinite and negative times start at 0.
    importStartSeconds = std::isfinite (seconds) && seconds >= 0.0 ? std::min (seconds, longestStartSeconds) : 0.0;
    importQueue = files;
    importedTakes.clear();
    importFailures.clear();
    importIndex = 0;
    importing = true;
    setTransport (TransportState::loading);
    startImport();
}

void Session::startImport()
{
    // Runs past refused files and returns as soon as one is being decoded; finishLoad calls in
    // again for the next.
    for (;;)
    {
        if (importIndex >= (juce::int64) importQueue.size())
        {
            finishImport();
            return;
        }
        // The index moves on before the status is written, so the first of three files shows as
        // 1/3.
        loadingFile = importQueue[(size_t) importIndex++];
        const auto refusal = loader.load (loadingFile);
        if (refusal.isNotEmpty())
        {
            importFailures.add (refusal);
            continue;
        }
        setStatus ("Importing " + loadingFile.getFileName() + " (" + juce::String (importIndex) + "/" +
                       juce::String ((juce::int64) importQueue.size()) + ")... STOP cancels.",
                   false);
        return;
    }
}

void Session::finishImport()
{
    importing = false;
    setTransport (hasAudio() ? TransportState::stopped : TransportState::empty);
    TapeState copy = *published;

    int placed = 0;
    int firstTrack = -1;
    juce::File firstFile;
    for (const auto& [file, take] : importedTakes)
    {
        // Checked for each file, so those that no longer fit are listed by name while the earlier
        // ones are kept.
        if (copy.clipCount() >= maxClips)
        {
            importFailures.add (file.getFileName() + ": the tape already has " + juce::String (maxClips) + " clips");
            continue;
        }
        // Skips occupied tracks: a file dropped on index 1 when 1 and 2 hold takes lands on 3,
        // which is added if the tape ends there.
        while (importTrack < (int) copy.tracks.size() && copy.tracks[(size_t) importTrack].firstClip.take != nullptr)
            ++importTrack;
        if (importTrack >= (int) copy.tracks.size())
        {
            if ((int) copy.tracks.size() >= maxTracks)
            {
                importFailures.add (file.getFileName() + ": the tape already has " + juce::String (maxTracks) +
                                    " tracks");
                continue;
            }
            copy.addTrack();
            importTrack = (int) copy.tracks.size() - 1;
        }

        const int track = importTrack;
        placeTake (copy, track, take, cleanName (file.getFileNameWithoutExtension()), 0);
        // Counted at the tape's rate, not the take's, because offsets are timeline positions.
        copy.tracks[(size_t) track].firstClip.offset = framesAt (copy.rate, importStartSeconds);
        if (firstTrack < 0)
        {
            firstTrack = track;
            firstFile = file;
        }
        importTrack = track + 1;
        ++placed;
    }

    if (placed > 0)
    {
        // The Simple deck works with the first track from position 0, so any other placement
        // switches to the Advanced deck.
        if (deck != advancedDeck && (firstTrack != 0 || placed > 1 || importStartSeconds > 0.0))
            setMode (advancedDeck);

        // One undo step covers all the files, and none is made when nothing was placed.
        pushUndo();
        selected.track = firstTrack;
        selected.clip = 0;
        selected.clipPicked = false;
        commit (withMinimumTracks (copy), true);

        clearSongNames();
        albumTitleText.clear();
        clearHighlight();
        playheadAt = cursorAt = framesAt (published->rate, importStartSeconds);
        setTransport (TransportState::stopped);
        rememberLoadFolder (firstFile);
    }

    importQueue.clear();
    importedTakes.clear();
    updatePlayer();

    juce::String text = "Imported " + juce::String (placed) + (placed == 1 ? " audio file." : " audio files.");
    if (! importFailures.isEmpty())
        text << " " << importFailures.joinIntoString ("; ");
    else if (placed > 0)
        text << " Ctrl+Z undoes the import.";
    // A single failure marks the message as an error, even if other files were imported.
    setStatus (text, ! importFailures.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// STOP while loading

void Session::stopLoading()
{
    if (transport != TransportState::loading || opening)
        return;
    // The loader must have been stopped before the queue is cleared or finishLoad reads the take.
    loader.stop();
    if (importing)
    {
        importing = false;
        importQueue.clear();
        importedTakes.clear();
        setTransport (hasAudio() ? TransportState::stopped : TransportState::empty);
        setStatus ("Import cancelled. Your tracks are unchanged.", false);
        return;
    }
    // A stopped plain load keeps what was decoded so far, whereas a stopped import above discards
    // all its files.
    finishLoad();
}

} // namespace spoolbox
