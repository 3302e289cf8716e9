// The WAV files written for a drag to another program: the highlight at once (it is short), the
// whole mix or one track as a job, kept for as long as the tape stays as it was.
#include "formats/AudioExport.h"
#include "platform/Places.h"
#include "session/Session.h"

namespace spoolbox
{

namespace
{
// The folder is made on each call, so it may be deleted between two drags.
juce::File dragFolder()
{
    auto folder = userDataFolder().getChildFile ("Drag");
    folder.createDirectory();
    return folder;
}

// "1m23.4s": whole minutes, then the seconds with one decimal.
juce::String minutesAndSeconds (juce::int64 position, double rate)
{
    // The rate must be the one the position counts in: 3677940 frames at 44100 are 83.4 seconds,
    // written "1m23.4s".
    const double seconds = (double) position / rate;
    const auto minutes = (juce::int64) (seconds / 60.0);
    return juce::String (minutes) + "m" + juce::String (seconds - (double) minutes * 60.0, 1) + "s";
}

// The job's scope: -1 for the mix (any index that is not a track), else the track's id.
int scopeOf (const TapeState& tape, int trackIndex)
{
    // The id, unlike the index, still names the same track after a reorder, so a stored scope can
    // be compared later.
    if (trackIndex < 0 || trackIndex >= (int) tape.tracks.size())
        return -1;
    return tape.tracks[(size_t) trackIndex].id;
}

// An end that lies before the start gives an empty range at the start.
juce::Range<juce::int64> spanOf (TimeRange extent)
{
    return { extent.first, std::max (extent.first, extent.second) };
}
} // namespace

// Returns a file only if a matching one is ready. Otherwise it starts the job and returns an empty
// file, and the caller asks again once the job is done. An empty file with no error written means
// that the file is being prepared.
juce::File Session::dragOutMix (int trackIndex, juce::String& error)
{
    // The job shares this tape and renders it as it is now, even if another one is published
    // meanwhile.
    const TapeState::Ptr shared = published;
    const int scope = scopeOf (*shared, trackIndex);

    juce::String name;
    juce::Range<juce::int64> range;
    if (scope < 0)
    {
        if (! shared->hasAudio())
        {
            error = "The tape is empty.";
            return {};
        }
        name = takeName();
        if (name.isEmpty())
            name = "Spoolbox mix";
        name += " (mix)";
        range = spanOf (shared->extent());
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
        name = clipName.isEmpty() ? track.name : track.name + " - " + clipName;
        range = spanOf (track.extent (shared->rate));
    }

    // These two tests come before those for recording and busy. A finished file can be handed out
    // in any state, and a drag job makes the transport busy itself, so its own repeat call would
    // otherwise be answered with an error.
    if (const auto ready = readyDragOut (trackIndex); ready != juce::File())
        return ready;
    if (dragOutRunning (trackIndex))
        return {};
    if (isRecording())
    {
        error = "Spoolbox is recording: STOP first, then drag.";
        return {};
    }
    if (isBusyOrLoading())
    {
        error = "One moment - Spoolbox is still " +
                juce::String (transport == TransportState::busy ? "busy with the tape." : "loading.");
        return {};
    }

    const auto file = dragFolder().getChildFile (juce::File::createLegalFileName (name) + ".wav");
    const auto renderScope = scope < 0 ? MixRenderer::mix : MixRenderer::track;
    // The mix has scope -1 and no track id, so 0 is passed in its place.
    const int trackId = std::max (0, scope);
    // Set before the job starts: dragOutRunning compares it just below, and dragOutFinished stores
    // it with the file.
    dragScope = scope;
    startSaving ([shared, renderScope, trackId, range, file] (const JobProgress& progress)
                 { return saveMix (*shared, renderScope, trackId, range, file, SaveOptions(), progress); },
                 file, "drag", "Preparing " + file.getFileName() + " for the drag... STOP cancels.");
    // Whether the job really runs is the test for a successful start; if not, the status text
    // serves as the error.
    if (! dragOutRunning (trackIndex))
        error = status.isNotEmpty() ? status : juce::String ("The drag could not be prepared.");
    return {};
}

juce::File Session::readyDragOut (int trackIndex) const
{
    // The file counts for one tape object. Once another is published, even for a change on a
    // different track, the file is no longer offered. The weak pointer does not keep the old tape
    // alive, and when that is gone it yields null and matches nothing.
    if (readyDragFile == juce::File() || readyDragScope != scopeOf (*published, trackIndex) ||
        readyDragTape.lock() != published)
        return {};
    // The file lies on disk where it can be deleted or changed, so its presence and its size at
    // completion are checked again.
    if (! readyDragFile.existsAsFile() || readyDragFile.getSize() != readyDragSize)
        return {};
    return readyDragFile;
}

bool Session::dragOutRunning (int trackIndex) const
{
    // The kind must match the text dragOutMix passes to startSaving.
    return transport == TransportState::busy && kindOfJob == "drag" && job.started() &&
           dragScope == scopeOf (*published, trackIndex);
}

// Takes over the result of the drag job. An empty result text means success; otherwise the earlier
// ready file and its data stay as they were.
void Session::dragOutFinished (const TapeState::Ptr& startedWith)
{
    if (job.result().isNotEmpty())
    {
        // A cancelled job also has a result text, so this is asked first and shown as a plain
        // message, not an error.
        if (job.cancelRequested())
            setStatus ("The drag was cancelled: nothing was written.", false);
        else
            setStatus (job.result(), true);
        return;
    }
    readyDragFile = targetOfJob;
    readyDragSize = targetOfJob.getSize();
    readyDragScope = dragScope;
    // The tape the job started with is stored, not the one published now, so a change made during
    // the job makes the file stale.
    readyDragTape = startedWith;
    setStatus ("Ready to drag: " + targetOfJob.getFileName() + ". Drag it from the grip into another program.", false);
}

// Writes the file before it returns, so unlike dragOutMix the caller gets it from the first call.
juce::File Session::dragOutSelection (juce::String& error)
{
    if (! canEdit() || selected.highlightEnd <= selected.highlightStart || ! hasAudio())
    {
        error = "Select a part of the take first.";
        return {};
    }

    const auto folder = dragFolder();
    const SaveOptions options;

    // A private tape is built on which the track holds just the selected clip, so its neighbours
    // cannot sound in the file. The published tape stays untouched.
    TapeState copy = *published;
    copy.preview = selectionVolume();
    const int trackIndex = deck == advancedDeck ? juce::jlimit (0, (int) copy.tracks.size() - 1, selected.track) : 0;
    // Copied by value, because clearClips takes the original off the track.
    const Clip kept = *selectedClipOf (copy);
    auto& track = copy.tracks[(size_t) trackIndex];
    track.clearClips();
    track.addClip (kept);
    const auto shared = std::make_shared<const TapeState> (std::move (copy));

    // In Advanced the highlight counts in tape frames, elsewhere in the take's own, so the times
    // in the name need the matching rate.
    const double rate = deck != advancedDeck && kept.take != nullptr ? kept.take->sampleRate : shared->rate;
    const auto label = kept.takeName.isNotEmpty() ? kept.takeName : takeName();
    const auto name = juce::File::createLegalFileName (label + " " + minutesAndSeconds (selected.highlightStart, rate) +
                                                       " - " + minutesAndSeconds (selected.highlightEnd, rate));
    // A free name is chosen, so a second drag of the same highlight does not overwrite a file that
    // another program may still be reading.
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
