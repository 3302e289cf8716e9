/*
 * Both functions rest on stat, which follows symbolic links, so a link counts as whatever it leads
 * to. The listing starts by checking that the given path is a folder, then walks down from it,
 * collecting regular files into one shared array. The walk remembers the device and inode pair of
 * every folder it has entered and leaves a folder at once when its pair is already there.
 */
#include "FileIdentity.h"

#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace spoolbox
{

std::optional<FileIdentity> fileIdentity (const juce::File& file)
{
    struct stat info;
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return FileIdentity { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino };
}

namespace
{
struct Listing
{
    bool recursive;
    const std::function<bool()>& shouldStop;
    std::set<std::pair<juce::uint64, juce::uint64>> entered;
    juce::Array<juce::File> files;
    bool stopped = false;

    // The first yes is kept in stopped, so once it is given the callback is not asked again and
    // all levels of the recursion unwind.
    bool stopNow()
    {
        if (! stopped && shouldStop && shouldStop())
            stopped = true;
        return stopped;
    }

    void walk (const juce::File& folder, const struct stat& folderInfo)
    {
        if (! entered.insert ({ (juce::uint64) folderInfo.st_dev, (juce::uint64) folderInfo.st_ino }).second)
            return;

        DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8());
        if (dir == nullptr)
            return;

        juce::Array<juce::File> subfolders;
        std::vector<struct stat> subfolderInfo;
        // A null entry ends the loop both at the end of the folder and on a read error, so files
        // found until then are kept.
        while (! stopNow())
        {
            const dirent* entry = ::readdir (dir);
            if (entry == nullptr)
                break;
            const juce::String name = juce::String::fromUTF8 (entry->d_name);
            if (name == "." || name == "..")
                continue;

            const auto child = folder.getChildFile (name);
            struct stat info;
            if (::stat (child.getFullPathName().toRawUTF8(), &info) != 0)
                continue; // a link that leads nowhere, or the entry went away
            if (S_ISREG (info.st_mode))
                files.add (child);
            else if (S_ISDIR (info.st_mode) && recursive)
            {
                // Subfolders are only noted here and walked after closedir, so a deep tree holds
                // one directory handle open at a time rather than one per level.
                subfolders.add (child);
                subfolderInfo.push_back (info);
            }
        }
        ::closedir (dir);

        for (int i = 0; i < subfolders.size() && ! stopNow(); ++i)
            walk (subfolders.getReference (i), subfolderInfo[(size_t) i]);
    }
};
} // namespace

juce::Array<juce::File> listFilesFollowingLinks (const juce::File& folder, bool recursive,
                                                 const std::function<bool()>& shouldStop)
{
    Listing listing { recursive, shouldStop, {}, {} };
    struct stat info;
    if (::stat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode))
        listing.walk (folder, info);
    return listing.files;
}

} // namespace spoolbox
