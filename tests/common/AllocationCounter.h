#pragma once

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

} // namespace spoolbox::testing
