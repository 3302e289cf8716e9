#pragma once

#include <functional>
#include <juce_core/juce_core.h>

namespace spoolbox
{

// Writes a file for the user without ever leaving a half-written target. write() fills a side
// file beside the target (the target's name with ".spoolbox-part" before its extension); the side
// file is flushed and synced, check() (when given) looks at the finished side file, and only then
// is it renamed over the target, which replaces it atomically, and the folder is synced. The
// parent folder is made when missing. On any failure the side file is removed, the target is left
// as it was and the result is false.
bool writeFileSafely (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write,
                      const std::function<bool (const juce::File&)>& check = {});

// The side name that writeFileSafely uses for a target.
juce::File sideFileFor (const juce::File& target);

} // namespace spoolbox
