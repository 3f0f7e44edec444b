#include "tests/bench/CountingMalloc.h"

#include <atomic>
#include <cstddef>

// glibc's allocator under its own names; the replacements below forward to them, which
// glibc supports for malloc, free, calloc and realloc.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
}

namespace {
std::atomic<long> gAllocations{0};
}  // namespace

namespace corvane::bench {

long heapAllocations()
{
    return gAllocations.load(std::memory_order_relaxed);
}

}  // namespace corvane::bench

extern "C" {

void* malloc(size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

void free(void* p)
{
    __libc_free(p);
}

}  // extern "C"
