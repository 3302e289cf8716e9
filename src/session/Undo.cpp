/*
 * Keeps the two stacks behind undo and redo. An edit puts a snapshot of the tape and selection on
 * the undo stack and empties the redo stack; a gesture holds its snapshot aside until it ends and
 * adds it only if the tape differs. Undo and redo each save the present state on the opposite
 * stack, then hand the popped step to restoreUndoStep, which publishes its tape and brings
 * selection, album, playhead and player into line.
 */
#include "Session.h"

#include <algorithm>

// Undo and redo work on whole snapshots: a step copies the model records of the tape and shares
// its takes, so no step ever copies audio.

namespace spoolbox
{

namespace
{
// Drops the oldest steps once the stack exceeds its cap.
void appendCapped (std::deque<UndoStep>& stack, UndoStep step)
{
    stack.push_back (std::move (step));
    while (stack.size() > Session::maxUndoSteps)
        stack.pop_front();
}
} // namespace

UndoStep Session::undoStep() const
{
    UndoStep step;
    step.tape = *published;
    step.selection = selected;
    step.selection.track = 0;
    step.selection.clip = 0;
    if (deck == advancedDeck && ! published->tracks.empty())
    {
        step.selection.track = selected.track;
        const auto& track =
            published->tracks[(size_t) juce::jlimit (0, (int) published->tracks.size() - 1, selected.track)];
        // The upper bound is the size itself, as clip 0 is the first clip: with two further clips,
        // 0 to 2 are valid.
        step.selection.clip = juce::jlimit (0, (int) track.furtherClips.size(), selected.clip);
    }
    return step;
}

bool Session::albumPresent() const
{
    const auto named = [] (const SongInfo& song)
    {
        return song.title.isNotEmpty() || song.artist.isNotEmpty() || song.album.isNotEmpty() ||
               song.albumArtist.isNotEmpty();
    };
    return ! selected.albumDividers.empty() || std::any_of (songNameList.begin(), songNameList.end(), named);
}

UndoStep Session::undoStepWithAlbum() const
{
    auto step = undoStep();
    if (albumPresent())
    {
        // Dividers travel in the selection of every step; song names and album title are stored
        // only here.
        step.holdsAlbum = true;
        step.songNames = songNameList;
        step.albumTitle = albumTitleText;
    }
    return step;
}

// Song names reported while recording cannot be had again: rather than lose them to a click on
// another track or clip, the selection as it was becomes an undo step.
void Session::keepAlbumForUndo()
{
    if (isRecording() || ! albumPresent())
        return;
    appendCapped (undoSteps, undoStepWithAlbum());
    redoSteps.clear();
    ++undoChanges;
}

void Session::pushUndo()
{
    appendCapped (undoSteps, undoStep());
    redoSteps.clear();
    ++undoChanges;
}

void Session::beginGesture()
{
    // A second begin keeps the first snapshot, so the step reaches back to the gesture's start.
    if (! gestureStep.has_value())
        gestureStep = undoStep();
}

bool Session::endGesture()
{
    if (! gestureStep.has_value())
        return false;
    // An unchanged tape adds no step and leaves redo intact.
    const bool changed = ! (gestureStep->tape == *published);
    if (changed)
    {
        appendCapped (undoSteps, std::move (*gestureStep));
        redoSteps.clear();
        ++undoChanges;
    }
    gestureStep.reset();
    return changed;
}

void Session::undo()
{
    if (undoSteps.empty() || gestureOpen() || isRecording() || isBusyOrLoading())
        return;
    redoSteps.push_back (undoStepWithAlbum());
    auto step = std::move (undoSteps.back());
    undoSteps.pop_back();
    ++undoChanges;
    restoreUndoStep (step);
}

void Session::redo()
{
    if (redoSteps.empty() || gestureOpen() || isRecording() || isBusyOrLoading())
        return;
    undoSteps.push_back (undoStepWithAlbum());
    ++undoChanges;
    auto step = std::move (redoSteps.back());
    redoSteps.pop_back();
    restoreUndoStep (step);
}

void Session::restoreUndoStep (const UndoStep& step)
{
    // Must be read before the new tape is published, or there would be no old take to compare
    // with.
    const auto previousTake = selectedTake();
    published = std::make_shared<const TapeState> (step.tape);

    // An empty tape gives 0, which keeps the limits below valid.
    const int last = std::max (0, (int) published->tracks.size() - 1);
    selected.track = juce::jlimit (0, last, step.selection.track);

    if (deck == simpleDeck && ! published->tracks.empty() && published->tracks[0].firstClip.take != nullptr &&
        published->tracks[0].clipCount() > 1)
        setMode (advancedDeck);

    selected.clip = step.selection.clip;
    selected.armedTrack = juce::jlimit (0, last, step.selection.armedTrack);
    // Comes before the step's dividers and names are put back, since it may clear them.
    forgetAlbumIfTakeChanged (previousTake);

    selected.highlightStart = step.selection.highlightStart;
    selected.highlightEnd = step.selection.highlightEnd;
    clearPendingVolume();
    selected.clipPicked = step.selection.clipPicked;
    selected.albumDividers = step.selection.albumDividers;
    // Without a stored album, the present names stay unless the call above cleared them.
    if (step.holdsAlbum)
    {
        songNameList = step.songNames;
        albumTitleText = step.albumTitle;
    }
    unsavedTake = unsavedTape = true;

    const auto limit = length();
    playheadAt = limit > 0 ? juce::jlimit<juce::int64> (0, limit, playheadAt) : 0;
    if (transport != TransportState::playing)
        transport = hasAudio() ? TransportState::stopped : TransportState::empty;
    updatePlayer();
    sendChangeMessage();
}

// Another take of equal length and sample rate keeps the album: 48000 frames at 48000 Hz replaced
// by 48000 at 44100 Hz clears it.
void Session::forgetAlbumIfTakeChanged (const Take::Ptr& previous)
{
    const auto current = selectedTake();
    if (current == previous)
        return;
    if (current == nullptr || previous == nullptr || current->frames() != previous->frames() ||
        current->sampleRate != previous->sampleRate)
    {
        selected.albumDividers.clear();
        songNameList.clear();
        albumTitleText.clear();
    }
}

} // namespace spoolbox
