#include "FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace spoolbox
{

namespace
{
void syncPath (const juce::File& file, int flags)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), flags | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}

void syncFolder (const juce::File& file)
{
    // The rename is done; a folder that cannot be synced only loses durability, not the file.
    syncPath (file.getParentDirectory(), O_RDONLY | O_DIRECTORY);
}

// rename without replacing: renameat2 where the file system offers it, else a hard link (which
// fails the same way when the name is taken) followed by removing the old name.
int renameNoReplace (const char* from, const char* to)
{
    if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        return error;
    if (::link (from, to) != 0)
        return errno == EPERM ? error : errno; // no hard links there either: report the first failure
    ::unlink (from);
    return 0;
}
} // namespace

bool moveFileOver (const juce::File& sideFile, const juce::File& target)
{
    if (std::rename (sideFile.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;
    syncFolder (target);
    return true;
}

juce::String renameIntoPlace (const juce::File& finished, const juce::File& destination)
{
    syncPath (finished, O_RDONLY);
    const int error =
        renameNoReplace (finished.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8());
    if (error == 0)
    {
        syncFolder (destination);
        return {};
    }
    if (error == EEXIST)
        return "exists";
    if (error == EACCES || error == EPERM)
        return "The system would not let Spoolbox name the file (access denied): " + destination.getFullPathName();
    char text[256] = {};
    return "The file could not be given its name (" + juce::String (::strerror_r (error, text, sizeof (text))) +
           "): " + destination.getFullPathName();
}

} // namespace spoolbox
