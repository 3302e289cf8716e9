#pragma once

#include <juce_graphics/juce_graphics.h>

namespace spoolbox
{
class Session;

// Draws a ready-made scene of the desk or of one tool panel, without a window and without a
// display, and writes it as PNG at scale times its size; false when nothing was written. The
// scene's Session has no audio devices and keeps its settings in a private folder of its own,
// removed at the end.
bool writeSnapshot (const juce::File& file, float scale, const juce::String& state, int skinIndex);

// What a snapshot draws.
enum class SnapshotPicture
{
    desk,
    songNames,
    timer,
    cleanUp,
    fx,
    pitchPopup
};

// One scene of the table.
struct SnapshotScene
{
    const char* name = "";
    bool demoTape = false;   // the demo tape is loaded first
    bool hideStrips = false; // the Advanced deck is laid out without its channel strips
    SnapshotPicture picture = SnapshotPicture::desk;
    void (*addition) (Session&) = nullptr; // what the scene adds after the demo tape
};

// The scene of that name; a name that is not in the table gives the empty desk.
const SnapshotScene& findSnapshotScene (const juce::String& state);
// The empty desk of unknown names.
const SnapshotScene& emptyDeskScene();
// Before the desk is made: the settings that the scene's desk reads.
void prepareSnapshotSettings (Session&, const SnapshotScene&);
// On a Session whose mode is chosen: the scene's tape, highlight, status line and additions.
void setUpSnapshotScene (Session&, const SnapshotScene&);

} // namespace spoolbox
