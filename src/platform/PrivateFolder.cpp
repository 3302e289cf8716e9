/*
 * Makes one directory level with a single mkdir, so the parent must exist.
 */
#include "PrivateFolder.h"

#include <sys/stat.h>

namespace spoolbox
{

bool createPrivateFolder (const juce::File& folder)
{
    return ::mkdir (folder.getFullPathName().toRawUTF8(), S_IRWXU) == 0;
}

} // namespace spoolbox
