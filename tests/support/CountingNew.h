// Counts heap calls (operator new and delete, and malloc, calloc, realloc and free outside
// sanitizer builds; see CountAllocations.h). Counting is off until switched on; relaxed
// atomics, so any thread may allocate meanwhile. Link corvane_test_counting_new.
#pragma once

namespace corvane::testsupport {

void countAllocations(bool on);
long allocationCount();
void resetAllocationCount();
long heapAllocationCount();  // malloc, calloc, realloc only (0 in sanitizer builds)
long newCount();             // operator new only

}  // namespace corvane::testsupport
