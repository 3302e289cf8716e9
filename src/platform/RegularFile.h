#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox
{

// What a path that should name an outside file leads to.
enum class FileKind
{
    readable, // a regular file this program may read
    missing,  // nothing there (or a link that leads nowhere)
    folder,
    special, // a pipe, a socket or a device: opening or reading it could wait for ever
    denied   // a regular file the user may not read
};

// Finds out what the path names without ever blocking: stat, then an open with O_NONBLOCK whose
// descriptor is checked again with fstat, in case the name was swapped in between. Nothing is
// read. Only a path that gives readable may be handed to a reader.
FileKind checkOutsideFile (const juce::File& file);

// The sentence that refuses a path that is not readable, empty for one that is. name is the
// file's name as the message shows it; an empty name speaks of "it" (for lists that show the
// name beside the message). A missing file gives name + " could not be found.".
juce::String refusalFor (FileKind kind, const juce::String& name);

// checkOutsideFile and refusalFor in one: empty when the file may be read.
juce::String outsideFileRefusal (const juce::File& file);

} // namespace spoolbox
