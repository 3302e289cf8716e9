#pragma once

#include <cstddef>
#include <juce_core/juce_core.h>
#include <vector>

namespace spoolbox
{

// The folder for spool files: $XDG_CACHE_HOME/Fernwhistle/Spoolbox (~/.cache when the variable
// is unset, empty or not an absolute path). It is not created here.
juce::File spoolFolder();

// Memory the kernel can write out instead of keeping it: pieces of one private file in a spool
// folder, mapped shared. The file has no name from the moment it is made, so nothing is left in
// the folder, even after a kill. When this object goes, its pages and space are given back on a
// thread of its own, at once; a spool that finds its disk full waits for that before it gives up.
// When no such file can be made the pieces come from ordinary memory. One thread extends it;
// pieces never move while the object lives, so other threads may read them meanwhile.
class SpoolMemory
{
public:
    explicit SpoolMemory (const juce::File& folder);
    ~SpoolMemory();

    // Reserves bytes (a multiple of pieceAlignment()) at the end, reading as zeros, and returns
    // where they lie; nullptr when the disk has no room for them. Space is reserved before it is
    // mapped, so touching a returned piece never faults for want of disk space.
    void* extend (std::size_t bytes) noexcept;

    // Writes bytes at a place inside a piece. For a file this goes through the file rather than
    // the mapping (no page faults on fresh pages); readers see it through the mapping at once.
    // False when the file could not be written.
    bool write (void* at, const void* data, std::size_t bytes) noexcept;

    // Drops the resident pages of a piece that was written: they stay in the file and come back
    // when read. Does nothing for ordinary memory.
    void release (void* piece, std::size_t bytes) noexcept;

    bool onDisk() const noexcept { return fd >= 0; }

    static std::size_t pieceAlignment() noexcept;

    // Returns once the spools that went before have given their space back.
    static void waitForFreedSpools() noexcept;

private:
    struct Mapping
    {
        char* base;
        std::size_t bytes;
        std::size_t fileOffset;
    };

    int fd = -1;
    std::size_t reserved = 0; // bytes of the file in use
    std::vector<Mapping> mappings;
    std::size_t usedOfLast = 0;

    JUCE_DECLARE_NON_COPYABLE (SpoolMemory)
};

} // namespace spoolbox
