#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox
{

// Shows a file selected in the user's file manager through org.freedesktop.FileManager1
// ShowItems on the session bus. False when no file manager answers within two seconds (the
// caller then opens the file's folder instead).
bool showInFileManager (const juce::File& file);

} // namespace spoolbox
