// Counts the heap calls a test binary makes while gCounting is set: malloc, calloc, realloc
// and free outside sanitizer builds (which bring their own allocator), and there the global
// operator new and delete instead; operator new is also counted on its own (gNews). It defines those functions: include it in one source file of a
// binary only. A module loaded into the binary binds to them where the binary exports its
// symbols.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace corvane::testsupport {
inline std::atomic<bool> gCounting{false};
inline std::atomic<long> gAllocations{0};  // every heap call, free and delete included
inline std::atomic<long> gHeapAllocations{0};  // malloc, calloc, realloc (not in sanitizer builds)
inline std::atomic<long> gNews{0};  // operator new, the C++ share

inline void noteAllocation(std::atomic<long>* kind = nullptr)
{
    if (gCounting.load(std::memory_order_relaxed)) {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
        if (kind)
            kind->fetch_add(1, std::memory_order_relaxed);
    }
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
    corvane::testsupport::noteAllocation(&corvane::testsupport::gHeapAllocations);
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m)
{
    corvane::testsupport::noteAllocation(&corvane::testsupport::gHeapAllocations);
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n)
{
    corvane::testsupport::noteAllocation(&corvane::testsupport::gHeapAllocations);
    return __libc_realloc(p, n);
}
extern "C" void free(void* p)
{
    if (p)
        corvane::testsupport::noteAllocation();
    __libc_free(p);
}
#define CORVANE_COUNTS_MALLOC 1
#endif

namespace corvane::testsupport {
// operator new ends in malloc, which counts it where malloc is replaced.
inline void noteNew()
{
    if (gCounting.load(std::memory_order_relaxed))
        gNews.fetch_add(1, std::memory_order_relaxed);
#if !defined(CORVANE_COUNTS_MALLOC)
    noteAllocation();
#endif
}
inline void noteDelete(void* p)
{
#if !defined(CORVANE_COUNTS_MALLOC)
    if (p)
        noteAllocation();
#else
    (void)p;
#endif
}
}  // namespace corvane::testsupport

// The replacements pair malloc with free by construction; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n)
{
    corvane::testsupport::noteNew();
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
    corvane::testsupport::noteNew();
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept
{
    return operator new(n, t);
}
void operator delete(void* p) noexcept
{
    corvane::testsupport::noteDelete(p);
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    corvane::testsupport::noteDelete(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    corvane::testsupport::noteDelete(p);
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    corvane::testsupport::noteDelete(p);
    std::free(p);
}
