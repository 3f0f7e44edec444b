// Every heap allocation of the benchmark process: the C allocator is replaced by one that
// counts each malloc, calloc and realloc (operator new ends in malloc, so C++ allocations
// count too) before handing it to glibc's own.
#pragma once

namespace corvane::bench {

long heapAllocations();

}  // namespace corvane::bench
