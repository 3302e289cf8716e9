#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox
{
class Session;
}

namespace spoolbox::ui
{

// What the status line says when the system refuses to start a file drag.
extern const char* const refusedDragText;

// Starts the drag of the file to another program from the component (as a copy: the file is
// ours); a refusal goes to the status line as a warning. False when it did not start.
bool startFileDragOut (Session& session, juce::Component& source, const juce::File& file);

// The highlighted section written to a file for a drag; with nothing to drag, an empty file and
// the reason on the status line as a warning.
juce::File sectionFileForDrag (Session& session);

// A DRAG grip's drag of the mix or of one track. The file is rendered as a Session job the first
// time (the window keeps ticking meanwhile); while the button stays held the drag starts as soon
// as it is ready, otherwise the status line says it is ready and the next drag starts at once.
class MixDragOut
{
public:
    MixDragOut (Session& session, juce::Component& source);

    int trackIndex = -1; // -1: the whole mix

    void pressed();
    void released();
    // The pointer has moved far enough from the press: the drag starts now, or once the file is
    // ready. A refusal goes to the status line.
    void begin();
    // On every deck tick.
    void tick();
    bool waiting() const noexcept { return waitingForFile; }

    // Starts the drag; by default startFileDragOut from the source (tests put their own in).
    std::function<bool (const juce::File&)> startDrag;

private:
    Session& session;
    juce::Component& source;
    bool held = false;
    bool waitingForFile = false;
};

} // namespace spoolbox::ui
