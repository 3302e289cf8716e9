#include "common/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <new>

// Every test binary counts the allocations and frees of threads that ask for it
// (AllocationCounter): operator new and delete, and, outside the sanitizer builds (whose runtimes
// own malloc), the C allocator itself, which the framework's heap blocks and buffers use.
// LargeAllocationsFail makes the large ones throw std::bad_alloc, as an exhausted heap would.
namespace
{
std::atomic<std::size_t> largestAllowed { static_cast<std::size_t> (-1) };
thread_local bool counting = false;
thread_local long countedAllocations = 0;

inline void countOne()
{
    if (counting)
        ++countedAllocations;
}
} // namespace

#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
#define SPOOLBOX_COUNT_MALLOC 1
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        countOne();
        return __libc_malloc (size);
    }
    void* calloc (std::size_t count, std::size_t size)
    {
        countOne();
        return __libc_calloc (count, size);
    }
    void* realloc (void* p, std::size_t size)
    {
        countOne();
        return __libc_realloc (p, size);
    }
    void free (void* p)
    {
        if (p != nullptr)
            countOne();
        __libc_free (p);
    }
}
#endif

namespace
{
void* allocate (std::size_t size)
{
#ifndef SPOOLBOX_COUNT_MALLOC
    countOne();
#endif
    if (size > largestAllowed.load (std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete (void* p) noexcept
{
#ifndef SPOOLBOX_COUNT_MALLOC
    if (p != nullptr)
        countOne();
#endif
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    operator delete (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    operator delete (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    operator delete (p);
}

namespace spoolbox::testing
{
AllocationCounter::AllocationCounter() : before (countedAllocations), wasCounting (counting)
{
    counting = true;
}
AllocationCounter::~AllocationCounter()
{
    counting = wasCounting;
}
LargeAllocationsFail::LargeAllocationsFail (std::size_t bytes)
{
    largestAllowed.store (bytes);
}
LargeAllocationsFail::~LargeAllocationsFail()
{
    largestAllowed.store (static_cast<std::size_t> (-1));
}
long AllocationCounter::count() const
{
    return countedAllocations - before;
}
bool AllocationCounter::seesTheCAllocator()
{
#ifdef SPOOLBOX_COUNT_MALLOC
    return true;
#else
    return false;
#endif
}
} // namespace spoolbox::testing

namespace
{
// No test may meet a real file dialog: a zenity and a kdialog that cancel at once come first on
// PATH, and no KDE session is claimed. Tests that watch a dialog put their own before these.
struct CancellingDialogs
{
    juce::File folder;

    CancellingDialogs()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("spoolbox-dialogs-", "", false);
        folder.createDirectory();
        for (const auto* name : { "zenity", "kdialog" })
        {
            const auto script = folder.getChildFile (name);
            script.replaceWithText ("#!/bin/sh\nexit 1\n", false, false, "\n");
            script.setExecutePermission (true);
        }
        const char* path = std::getenv ("PATH");
        const auto newPath = folder.getFullPathName() + ":" + juce::String (path != nullptr ? path : "/usr/bin:/bin");
        ::setenv ("PATH", newPath.toRawUTF8(), 1);
        ::unsetenv ("KDE_FULL_SESSION");
    }
    ~CancellingDialogs() { folder.deleteRecursively(); }
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    CancellingDialogs dialogs;
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
