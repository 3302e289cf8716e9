#include "SpoolMemory.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace spoolbox
{

namespace
{
// Each mapping covers this much of the file (more for a larger piece), so a take of a day is a
// few hundred mappings rather than one per block.
constexpr std::size_t mappingBytes = (std::size_t) 64 << 20;

int openUnnamedFile (const juce::File& folder)
{
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return -1;
    const auto path = folder.getFullPathName();
    int fd = ::open (path.toRawUTF8(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0)
        return fd;

    // File systems without unnamed files: make one with a name and remove the name at once.
    auto pattern = (path + "/spool-XXXXXX").toStdString();
    fd = ::mkostemp (pattern.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink (pattern.c_str());
    return fd;
}
// Unmapping a long spool and closing its file hands its pages back to the kernel, which takes a
// while for hours of sound (about 0.15 s an hour). That happens on a thread of its own, so that
// the thread letting go of a take, often the message thread, goes on at once.
class Releaser
{
public:
    struct Spool
    {
        std::vector<std::pair<char*, std::size_t>> mappings;
        int fd = -1;
    };

    // Made once and never destroyed, so that a take let go of while the program ends still finds
    // it; what is queued then is left to the end of the process.
    static Releaser& instance()
    {
        static auto* releaser = new Releaser();
        return *releaser;
    }

    // Takes the spool to free; false when it could not be queued (the caller frees it).
    bool take (Spool& spool) noexcept
    {
        try
        {
            const std::lock_guard<std::mutex> l (lock);
            if (! worker.joinable())
                worker = std::thread (
                    [this]
                    {
                        try
                        {
                            run();
                        }
                        catch (...) // a lock the system refused: what is queued is left to the kernel
                        {
                        }
                    });
            queue.push_back (std::move (spool));
        }
        catch (...)
        {
            return false;
        }
        changed.notify_all();
        return true;
    }

    // Returns once every spool handed over so far is freed.
    void waitUntilFreed() noexcept
    {
        std::unique_lock<std::mutex> l (lock);
        changed.wait (l, [this] { return queue.empty() && ! freeing; });
    }

    static void free (Spool& spool) noexcept
    {
        for (const auto& [base, bytes] : spool.mappings)
            ::munmap (base, bytes);
        if (spool.fd >= 0)
            ::close (spool.fd);
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> l (lock);
        for (;;)
        {
            changed.wait (l, [this] { return ! queue.empty(); });
            auto spool = std::move (queue.front());
            queue.pop_front();
            freeing = true;
            l.unlock();
            free (spool);
            l.lock();
            freeing = false;
            changed.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Spool> queue;
    bool freeing = false;
    std::thread worker;
};
} // namespace

juce::File spoolFolder()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    const auto base = value.isNotEmpty() && juce::File::isAbsolutePath (value)
                          ? juce::File (value)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    return base.getChildFile ("Fernwhistle").getChildFile ("Spoolbox");
}

std::size_t SpoolMemory::pieceAlignment() noexcept
{
    static const auto page = (std::size_t)::sysconf (_SC_PAGESIZE);
    return page;
}

SpoolMemory::SpoolMemory (const juce::File& folder) : fd (openUnnamedFile (folder)) {}

SpoolMemory::~SpoolMemory()
{
    Releaser::Spool spool;
    spool.fd = fd;
    try
    {
        for (const auto& m : mappings)
            spool.mappings.emplace_back (m.base, m.bytes);
    }
    catch (...)
    {
        for (const auto& m : mappings)
            ::munmap (m.base, m.bytes);
        spool.mappings.clear();
    }
    if (! Releaser::instance().take (spool))
        Releaser::free (spool);
}

void SpoolMemory::waitForFreedSpools() noexcept
{
    Releaser::instance().waitUntilFreed();
}

void* SpoolMemory::extend (std::size_t bytes) noexcept
{
    if (bytes == 0 || bytes % pieceAlignment() != 0)
        return nullptr;

    const bool fits = ! mappings.empty() && mappings.back().bytes - usedOfLast >= bytes;
    if (fd >= 0)
    {
        // Mapping beyond the end of the file is allowed; only the reserved part is ever touched.
        // Spools let go of a moment ago may still be giving their room back.
        if (::posix_fallocate (fd, (off_t) reserved, (off_t) bytes) != 0 &&
            (waitForFreedSpools(), ::posix_fallocate (fd, (off_t) reserved, (off_t) bytes) != 0))
            return nullptr;
    }
    if (! fits)
    {
        const auto size = std::max (mappingBytes, bytes);
        void* base = fd >= 0 ? ::mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, (off_t) reserved)
                             : ::mmap (nullptr, size, PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED)
        {
            if (fd >= 0)
                (void) ! ::ftruncate (fd, (off_t) reserved); // give the reservation back
            return nullptr;
        }
        try
        {
            mappings.push_back ({ static_cast<char*> (base), size, reserved });
        }
        catch (...)
        {
            ::munmap (base, size);
            return nullptr;
        }
        usedOfLast = 0;
    }
    char* piece = mappings.back().base + usedOfLast;
    usedOfLast += bytes;
    reserved += bytes;
    return piece;
}

bool SpoolMemory::write (void* at, const void* data, std::size_t bytes) noexcept
{
    auto* place = static_cast<char*> (at);
    if (fd < 0)
    {
        std::memcpy (place, data, bytes);
        return true;
    }
    for (auto m = mappings.rbegin(); m != mappings.rend(); ++m)
    {
        if (place < m->base || place + bytes > m->base + m->bytes)
            continue;
        auto offset = (off_t) (m->fileOffset + (std::size_t) (place - m->base));
        const auto* from = static_cast<const char*> (data);
        while (bytes > 0)
        {
            const auto written = ::pwrite (fd, from, bytes, offset);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            from += written;
            offset += written;
            bytes -= (std::size_t) written;
        }
        return true;
    }
    return false;
}

void SpoolMemory::release (void* piece, std::size_t bytes) noexcept
{
    if (fd >= 0 && piece != nullptr)
        ::madvise (piece, bytes, MADV_DONTNEED);
}

} // namespace spoolbox
