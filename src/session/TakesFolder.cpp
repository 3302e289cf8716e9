#include "Session.h"
#include "platform/Places.h"

#include <algorithm>

// Every recording is also written to an archive WAV file in the takes folder; only the newest
// stay. Only "Take *.wav" files directly in the folder count: other files and folders are never
// touched.

namespace spoolbox
{

namespace
{
constexpr int keptBeforeNewRecording = 29; // with the new one, the folder holds at most 30

juce::Array<juce::File> archiveTakesNewestFirst (const juce::File& folder)
{
    // The name match ignores letter case ("take 1.WAV" counts), which the directory listing
    // itself would not do on this file system.
    std::vector<std::pair<juce::int64, juce::File>> dated;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        if (f.getFileName().matchesWildcard ("Take *.wav", true))
            dated.emplace_back (f.getLastModificationTime().toMilliseconds(), f); // unreadable: 0
    std::stable_sort (dated.begin(), dated.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });
    juce::Array<juce::File> result;
    for (const auto& d : dated)
        result.add (d.second);
    return result;
}
} // namespace

juce::File Session::takesFolder() const
{
    return userDataFolder().getChildFile ("Takes");
}

juce::String Session::newTakeName() const
{
    return "Take " + clock.now().formatted ("%Y-%m-%d %H.%M.%S");
}

juce::Array<juce::File> Session::recentTakes() const
{
    return archiveTakesNewestFirst (takesFolder());
}

void Session::pruneTakes()
{
    const auto takes = archiveTakesNewestFirst (takesFolder());
    for (int i = keptBeforeNewRecording; i < takes.size(); ++i)
        takes.getReference (i).deleteFile();
}

} // namespace spoolbox
