// Counts calls of the global operator new, which the library replaces in every program that
// links it (and, with exported symbols, in modules that program loads). Counting is off
// until switched on; relaxed atomics, so any thread may allocate meanwhile.
#pragma once

namespace corvane::testsupport {

void countAllocations(bool on);
long allocationCount();
void resetAllocationCount();

}  // namespace corvane::testsupport
