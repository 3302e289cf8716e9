#pragma once

#include <cstddef>

namespace spoolbox::testing
{

// Counts the heap allocations and frees made on the constructing thread while it lives.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    long count() const;

    // Whether malloc and free are counted too (not in the sanitizer builds).
    static bool seesTheCAllocator();

private:
    long before;
    bool wasCounting;
};

// While one lives, every operator new of more than the given bytes, on any thread, throws
// std::bad_alloc, as on a machine that has run out of memory.
class LargeAllocationsFail
{
public:
    explicit LargeAllocationsFail (std::size_t bytes);
    ~LargeAllocationsFail();
};

} // namespace spoolbox::testing
