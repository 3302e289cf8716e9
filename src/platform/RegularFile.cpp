/*
 * Sorts a path into a FileKind and turns that kind into a sentence for the user. The path is
 * judged twice by the same kindOf: first by name, so that a folder or pipe is normally turned away
 * before anything is opened, then through the opened descriptor. An empty sentence therefore means
 * the file could be opened for reading at that moment.
 */
#include "RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace spoolbox
{

namespace
{
FileKind kindOf (const struct stat& info)
{
    if (S_ISREG (info.st_mode))
        return FileKind::readable;
    if (S_ISDIR (info.st_mode))
        return FileKind::folder;
    return FileKind::special;
}
} // namespace

FileKind checkOutsideFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return FileKind::missing;
    struct stat info = {};
    // stat needs no read right on the file itself, so EACCES here comes from a folder on the way
    // that may not be searched.
    if (::stat (path.toRawUTF8(), &info) != 0)
        return errno == EACCES ? FileKind::denied : FileKind::missing;
    if (const auto kind = kindOf (info); kind != FileKind::readable)
        return kind;

    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? FileKind::denied : FileKind::missing;
    // The descriptor stays with the file that was opened, whatever the name leads to by now.
    const bool known = ::fstat (fd, &info) == 0;
    ::close (fd);
    return known ? kindOf (info) : FileKind::missing;
}

juce::String refusalFor (FileKind kind, const juce::String& name)
{
    const bool named = name.isNotEmpty();
    const juce::String subject = named ? name : juce::String ("It");
    switch (kind)
    {
    case FileKind::readable:
        return {};
    case FileKind::missing:
        return subject + " could not be found.";
    case FileKind::folder:
        return subject + " is a folder, not a file.";
    case FileKind::special:
        return subject + " is not a regular file (it is a pipe or a device), so Spoolbox does not read it.";
    case FileKind::denied:
        return "Spoolbox may not read " + (named ? name : juce::String ("it")) + " - its permissions do not allow it.";
    }
    return {};
}

juce::String outsideFileRefusal (const juce::File& file)
{
    return refusalFor (checkOutsideFile (file), file.getFileName());
}

} // namespace spoolbox
