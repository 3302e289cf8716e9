#include "Session.h"

// Undo and redo work on whole snapshots: a step copies the model records of the tape and shares
// its takes, so no step ever copies audio.

namespace spoolbox
{

namespace
{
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
    step.tape = *tape;
    if (mode == advancedDeck && ! tape->tracks.empty())
    {
        step.selectedTrack = selectedTrack;
        const auto& track = tape->tracks[(size_t) juce::jlimit (0, (int) tape->tracks.size() - 1, selectedTrack)];
        step.selectedClip = juce::jlimit (0, (int) track.furtherClips.size(), selectedClip);
    }
    step.armedTrack = armedTrack;
    step.highlightStart = highlightStart;
    step.highlightEnd = highlightEnd;
    step.clipPicked = clipPicked;
    step.albumDividers = albumDividers;
    return step;
}

void Session::pushUndo()
{
    appendCapped (undoStack, undoStep());
    redoStack.clear();
    ++undoChanges;
}

void Session::beginGesture()
{
    if (! gestureStep.has_value())
        gestureStep = undoStep();
}

bool Session::endGesture()
{
    if (! gestureStep.has_value())
        return false;
    const bool changed = ! (gestureStep->tape == *tape);
    if (changed)
    {
        appendCapped (undoStack, std::move (*gestureStep));
        redoStack.clear();
        ++undoChanges;
    }
    gestureStep.reset();
    return changed;
}

void Session::undo()
{
    if (undoStack.empty() || gestureOpen() || isRecording() || isBusyOrLoading())
        return;
    redoStack.push_back (undoStep());
    auto step = std::move (undoStack.back());
    undoStack.pop_back();
    ++undoChanges;
    restoreUndoStep (step);
}

void Session::redo()
{
    if (redoStack.empty() || gestureOpen() || isRecording() || isBusyOrLoading())
        return;
    undoStack.push_back (undoStep());
    ++undoChanges;
    auto step = std::move (redoStack.back());
    redoStack.pop_back();
    restoreUndoStep (step);
}

void Session::restoreUndoStep (const UndoStep& step)
{
    const auto previousTake = selectedTake();
    tape = std::make_shared<const TapeState> (step.tape);

    const int last = std::max (0, (int) tape->tracks.size() - 1);
    selectedTrack = juce::jlimit (0, last, step.selectedTrack);

    if (mode == simpleDeck && ! tape->tracks.empty() && tape->tracks[0].firstClip.take != nullptr &&
        tape->tracks[0].clipCount() > 1)
        setMode (advancedDeck);

    selectedClip = step.selectedClip;
    armedTrack = juce::jlimit (0, last, step.armedTrack);
    forgetAlbumIfTakeChanged (previousTake);

    highlightStart = step.highlightStart;
    highlightEnd = step.highlightEnd;
    pendingVolume = {};
    clipPicked = step.clipPicked;
    albumDividers = step.albumDividers;
    takeUnsaved = tapeUnsaved = true;

    const auto limit = length();
    playhead = limit > 0 ? juce::jlimit<juce::int64> (0, limit, playhead) : 0;
    if (state != TransportState::playing)
        state = hasAudio() ? TransportState::stopped : TransportState::empty;
    updatePlayer();
    sendChangeMessage();
}

void Session::forgetAlbumIfTakeChanged (const Take::Ptr& previous)
{
    const auto current = selectedTake();
    if (current == previous)
        return;
    if (current == nullptr || previous == nullptr || current->frames() != previous->frames() ||
        current->sampleRate != previous->sampleRate)
    {
        albumDividers.clear();
        songNameList.clear();
        albumTitleText.clear();
    }
}

} // namespace spoolbox
