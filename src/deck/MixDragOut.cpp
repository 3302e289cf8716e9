/*
 * Carries a drag from the press to the system's file drag, even when the file must first be
 * rendered. The owner calls pressed, then begin once the pointer has moved, tick while waiting,
 * and released at the end; waitingForFile links begin to tick.
 */
#include "MixDragOut.h"

#include "DeckBase.h"
#include "session/Session.h"

namespace spoolbox::ui
{

const char* const refusedDragText =
    "The system could not start the file drag. Try again while holding the mouse button.";

bool startFileDragOut (Session& session, juce::Component& source, const juce::File& file)
{
    if (juce::DragAndDropContainer::performExternalDragDropOfFiles ({ dragUriFor (file) }, false, &source))
        return true;
    session.setStatus (refusedDragText, true);
    return false;
}

juce::File sectionFileForDrag (Session& session)
{
    juce::String error;
    const auto file = session.dragOutSelection (error);
    if (file == juce::File())
        session.setStatus (error, true);
    return file;
}

MixDragOut::MixDragOut (Session& s, juce::Component& c) : session (s), source (c)
{
    startDrag = [this] (const juce::File& file) { return startFileDragOut (session, source, file); };
}

void MixDragOut::pressed()
{
    held = true;
}

void MixDragOut::released()
{
    held = false;
    waitingForFile = false;
}

// Three outcomes: a file starts the drag at once, an error text ends the attempt, and neither
// means that the file is still being made, so tick takes over.
void MixDragOut::begin()
{
    juce::String error;
    const auto file = session.dragOutMix (trackIndex, error);
    if (file != juce::File())
    {
        waitingForFile = false;
        startDrag (file);
        return;
    }
    if (error.isNotEmpty())
    {
        waitingForFile = false;
        session.setStatus (error, true);
        return;
    }
    waitingForFile = true;
}

void MixDragOut::tick()
{
    if (! waitingForFile)
        return;
    // The button is checked before the file, so a file that gets ready after the release starts no
    // drag.
    if (! held)
    {
        waitingForFile = false;
        return;
    }
    const auto file = session.readyDragOut (trackIndex);
    if (file != juce::File())
    {
        waitingForFile = false;
        startDrag (file);
    }
    else if (! session.dragOutRunning (trackIndex))
    {
        waitingForFile = false; // cancelled, failed, or the tape changed meanwhile
    }
}

} // namespace spoolbox::ui
