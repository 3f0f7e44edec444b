// No heap allocation inside process after prepare, across styles, modes and options.
// Global operator new (and, outside sanitizer builds, malloc, calloc, realloc and free)
// are replaced to count.
#include "KernelTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

void note()
{
    if (gCounting.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* malloc(size_t n)
{
    note();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m)
{
    note();
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n)
{
    note();
    return __libc_realloc(p, n);
}
extern "C" void __libc_free(void*);
extern "C" void free(void* p)
{
    if (p)
        note();
    __libc_free(p);
}
#endif

// The replacements pair malloc with free by construction; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t n)
{
    note();
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n)
{
    return operator new(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    note();
    return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept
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
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

namespace corvane::compressor {
namespace {

TEST(KernelAllocation, ProcessAllocatesNothingAfterPrepare)
{
    const test::Settings variants[] = {
        {{kLookaheadId, 20}, {kHoldId, 100}},
        {{kDetectorHighPassId, 1}, {kDetectorLowPassId, 1}, {kListenDetectorId, 1}},
        {{kMixId, 200}, {kDryGainId, 0}, {kAutoGainId, 1}, {kAutoReleaseId, 1}},
    };
    const test::Stereo in = test::noise(4096, 0.9f, 5);
    test::Stereo out(4096);
    auto k = test::makeKernel({{kThresholdId, -30}}, 48000.0, 1024);
    // The allocation counter is armed only around process; parameters change between calls.
    long total = 0;
    for (int style = 0; style < 8; ++style) {
        for (int detection = 0; detection < 5; ++detection) {
            for (const test::Settings& v : variants) {
                for (auto [a, value] : v)
                    k->setParameter(a, value);
                k->setParameter(kStyleId, static_cast<float>(style));
                k->setParameter(kDetectionId, static_cast<float>(detection));
                k->setBypass((style + detection) % 4 == 0);
                for (int channels : {1, 2}) {
                    for (int block : {1, 100, 1024}) {
                        const float* ip[2] = {in.l.data(), in.r.data()};
                        float* op[2] = {out.l.data(), out.r.data()};
                        gCounting.store(true);
                        k->process(ip, op, channels, block);
                        gCounting.store(false);
                    }
                }
                total += gAllocations.exchange(0);
                for (auto [a, value] : v) {
                    (void)value;
                    k->setParameter(a, ZRCompressorParamInfoForAddress(a)->defaultValue);
                }
            }
        }
    }
    EXPECT_EQ(total, 0);
    // The counter does see allocations.
    gCounting.store(true);
    auto* probe = new test::Stereo(16);
    gCounting.store(false);
    delete probe;
    EXPECT_GT(gAllocations.exchange(0), 0);
}

}  // namespace
}  // namespace corvane::compressor
