#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox
{

// Opens a file, a folder or a web page with the user's default program (xdg-open). The target
// must be an absolute path or an http(s) address; it is passed as one argument, never through a
// shell. Returns false when the target is refused or xdg-open could not be started.
bool openWithDesktop (const juce::String& absolutePathOrWebAddress);

// Starts a program with an argument list (the first element is the program: a path, or a name
// looked up in PATH) as a process of its own that outlives this one, without a shell and without
// waiting for it. Returns false when the program was not found or could not be started.
bool startDetached (const juce::StringArray& arguments);

} // namespace spoolbox
