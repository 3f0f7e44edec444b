// Counts the heap calls a test binary makes while gCounting is set: the global operator new
// and delete and, outside sanitizer builds (which bring their own allocator), malloc,
// calloc, realloc and free. It defines those functions: include it in one source file of a
// binary only. A module loaded into the binary binds to them where the binary exports its
// symbols.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace corvane::testsupport {
inline std::atomic<bool> gCounting{false};
inline std::atomic<long> gAllocations{0};

inline void noteAllocation()
{
    if (gCounting.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace corvane::testsupport

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// glibc's own entry points behind the public names.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
extern "C" void* malloc(size_t n)
{
    corvane::testsupport::noteAllocation();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m)
{
    corvane::testsupport::noteAllocation();
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n)
{
    corvane::testsupport::noteAllocation();
    return __libc_realloc(p, n);
}
extern "C" void free(void* p)
{
    if (p)
        corvane::testsupport::noteAllocation();
    __libc_free(p);
}
#endif

// The replacements pair malloc with free by construction; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n)
{
    corvane::testsupport::noteAllocation();
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    corvane::testsupport::noteAllocation();
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept
{
    return operator new(n, t);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
