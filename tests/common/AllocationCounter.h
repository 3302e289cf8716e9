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

private:
    long before;
    bool wasCounting;
};

} // namespace spoolbox::testing
