/*
 * Lets a caller's writer fill a side file and moves it over the target only when each step before
 * has succeeded. The result is carried in ok from the stream through fsync, close and check to the
 * move, and the first failure skips the later steps except the close. Whatever failed, the side
 * file is then unlinked.
 */
#include "SafeWrite.h"

#include "FileReplace.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace spoolbox
{

namespace
{
// An output stream on a file descriptor it does not own; remembers whether every write went through.
class DescriptorOutputStream : public juce::OutputStream
{
public:
    explicit DescriptorOutputStream (int descriptor) : fd (descriptor) {}

    void flush() override {}
    // Seeking is refused, so a writer has to produce its bytes in order and cannot go back to
    // patch a header.
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return position; }

    // The system may accept fewer bytes than asked: of 10 it may take 6, and the next round offers
    // the other 4. After a failure ok stays false, so later calls write nothing.
    bool write (const void* data, size_t numBytes) override
    {
        auto* bytes = static_cast<const char*> (data);
        while (numBytes > 0 && ok)
        {
            const auto done = ::write (fd, bytes, numBytes);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
            {
                ok = false;
                break;
            }
            bytes += done;
            numBytes -= (size_t) done;
            position += done;
        }
        return ok;
    }

    bool allWritten() const noexcept { return ok; }

private:
    int fd;
    juce::int64 position = 0;
    bool ok = true;
};

} // namespace

juce::File sideFileFor (const juce::File& target)
{
    return target.getSiblingFile (target.getFileNameWithoutExtension() + ".spoolbox-part" + target.getFileExtension());
}

bool writeFileSafely (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write,
                      const std::function<bool (const juce::File&)>& check)
{
    if (target.getFullPathName().isEmpty() || target.isDirectory() || write == nullptr)
        return false;

    const auto folder = target.getParentDirectory();
    if (! folder.createDirectory().wasOk())
        return false;

    const auto side = sideFileFor (target);
    const auto sidePath = side.getFullPathName();
    // O_TRUNC empties a leftover side file, and O_NOFOLLOW makes the open fail when that name is a
    // symbolic link.
    const int fd = ::open (sidePath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;

    bool ok = false;
    {
        DescriptorOutputStream out (fd);
        // A writer may ignore a failed write and still return true; allWritten catches that.
        ok = write (out) && out.allWritten();
    }
    ok = ok && ::fsync (fd) == 0;
    // close stands first so that it runs even when ok is already false.
    ok = (::close (fd) == 0) && ok;
    ok = ok && (check == nullptr || check (side));
    ok = ok && moveFileOver (side, target);

    if (! ok)
        ::unlink (sidePath.toRawUTF8());
    return ok;
}

} // namespace spoolbox
