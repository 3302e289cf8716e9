#pragma once

#include <functional>
#include <juce_core/juce_core.h>
#include <optional>

namespace spoolbox
{

// Which file a path leads to, after following links: the file system's device number and the
// file's inode number. Two paths of one file (another spelling, a hard or symbolic link) have
// the same identity; files on different file systems never do, even with equal inode numbers.
struct FileIdentity
{
    juce::uint64 device = 0;
    juce::uint64 inode = 0;

    bool operator== (const FileIdentity&) const = default;
};

// The identity of the file or folder at the path; nothing when it cannot be found out.
std::optional<FileIdentity> fileIdentity (const juce::File& file);

// The regular files in the folder (and, when recursive, in all of its subfolders), hidden ones
// included, following links to files and folders. A folder that was reached already (through a
// link that leads back up, or two links to one folder) is not entered again, so a link cycle
// ends. Links that lead nowhere and files that are not regular files are passed over. The order
// is the file system's. shouldStop (may be empty) is asked before every entry; when it says yes,
// the listing ends at once with what was found so far.
juce::Array<juce::File> listFilesFollowingLinks (const juce::File& folder, bool recursive,
                                                 const std::function<bool()>& shouldStop);

} // namespace spoolbox
