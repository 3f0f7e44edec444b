// The library form of CountAllocations.h, for binaries that only need the count.
#include "tests/support/CountingNew.h"

#include "tests/support/CountAllocations.h"

namespace corvane::testsupport {

void countAllocations(bool on)
{
    gCounting.store(on, std::memory_order_relaxed);
}

long allocationCount()
{
    return gAllocations.load(std::memory_order_relaxed);
}

void resetAllocationCount()
{
    gAllocations.store(0, std::memory_order_relaxed);
    gHeapAllocations.store(0, std::memory_order_relaxed);
    gNews.store(0, std::memory_order_relaxed);
}

long heapAllocationCount()
{
    return gHeapAllocations.load(std::memory_order_relaxed);
}

long newCount()
{
    return gNews.load(std::memory_order_relaxed);
}

}  // namespace corvane::testsupport
