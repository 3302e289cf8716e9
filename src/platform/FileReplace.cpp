#include "FileReplace.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace spoolbox
{

bool moveFileOver (const juce::File& sideFile, const juce::File& target)
{
    if (std::rename (sideFile.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;

    // The rename is done; a folder that cannot be synced only loses durability, not the file.
    const int folder = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0)
    {
        ::fsync (folder);
        ::close (folder);
    }
    return true;
}

} // namespace spoolbox
