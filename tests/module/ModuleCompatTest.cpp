// The replacements linked into the modules: hypotf against glibc's current one, the same
// bits for every input, so that it changes no hit test of the panel; the older
// condition_variable::wait still waits and wakes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>

// Two tests feed float pairs to expectSameBits, which takes std::hypot as the reference and
// records a mismatch without stopping its caller. The third passes a counter back and forth
// between two threads, each blocked in the wait function until the other has moved it on. C
// linkage leaves parameter types out of the symbol, so these declarations must be kept in step
// with the definitions by hand.
extern "C" float corvane_hypotf(float x, float y);
extern "C" void corvane_condition_variable_wait(std::condition_variable* cv, std::unique_lock<std::mutex>* lock);

namespace {

void expectSameBits(float x, float y)
{
    const float expected = std::hypot(x, y);
    const float actual = corvane_hypotf(x, y);
    // A NaN's sign and payload may differ, so only NaN-ness is compared.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << x << ", " << y;
    } else {
        // Float equality would let -0 pass for +0; the bit patterns tell them apart.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(actual), std::bit_cast<std::uint32_t>(expected))
            << std::hexfloat << x << ", " << y << ": " << actual << " vs " << expected;
    }
}

TEST(ModuleCompat, HypotfMatchesGlibcOnEdgeCases)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float maxF = std::numeric_limits<float>::max();
    constexpr float minF = std::numeric_limits<float>::min();
    constexpr float denorm = std::numeric_limits<float>::denorm_min();
    const float cases[][2] = {
        {3, 4},        {0, 0},          {-0.0f, 0},   {-3, -4},    {1, 1e-8f},
        {maxF, maxF},  {maxF, 1},       {minF, minF}, {denorm, 0}, {denorm, denorm},
        {inf, nan},    {nan, -inf},     {nan, 1},     {1, nan},    {-inf, 2},
        {1e19f, 1e19f}, {1e-20f, 3e-20f}, {0.1f, 0.2f}, {554.5f, 323.25f},
    };
    // Both argument orders run, as an implementation may sort its operands by size first.
    for (const auto& c : cases) {
        expectSameBits(c[0], c[1]);
        expectSameBits(c[1], c[0]);
    }
    EXPECT_EQ(corvane_hypotf(inf, nan), inf);
}

TEST(ModuleCompat, HypotfMatchesGlibcOnRandomBitPatterns)
{
    // xorshift: every exponent and sign, and pointer distances of a panel's size
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    // The state must start nonzero, since xorshift maps zero to zero.
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<std::uint32_t>(s);
    };
    for (int i = 0; i < 2'000'000; ++i) {
        const std::uint32_t a = next();
        const std::uint32_t b = next();
        expectSameBits(std::bit_cast<float>(a), std::bit_cast<float>(b));
        // Steps of 1/16 up to 2499.9375 against steps of 1/32 up to 1249.96875.
        expectSameBits(static_cast<float>(a % 40000) / 16.0f, static_cast<float>(b % 40000) / 32.0f);
        // Stops at the first bad pair rather than logging up to millions.
        if (HasFailure()) {
            return;
        }
    }
}

TEST(ModuleCompat, OlderConditionVariableWaitWakesOnNotify)
{
    std::mutex mutex;
    std::condition_variable cv;
    int round = 0;
    std::thread other([&] {
        for (int i = 1; i <= 100; ++i) {
            std::unique_lock lock(mutex);
            // Odd values are the main thread's move, even ones this thread's reply: 1 is answered
            // by 2, 199 by 200. Rechecking covers spurious wakeups and a notify sent before the
            // wait began.
            while (round != 2 * i - 1) {
                corvane_condition_variable_wait(&cv, &lock);
            }
            round = 2 * i;
            cv.notify_all();
        }
    });
    std::unique_lock lock(mutex);
    for (int i = 1; i <= 100; ++i) {
        round = 2 * i - 1;
        cv.notify_all();
        while (round != 2 * i) {
            // The wait must release the mutex while blocked, or the other thread could never store
            // its reply.
            corvane_condition_variable_wait(&cv, &lock);
        }
    }
    lock.unlock();
    other.join();
    EXPECT_EQ(round, 200);
}

} // namespace
