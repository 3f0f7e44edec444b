// qvk_beat_read against a writer thread that follows the slot's sequence protocol as the
// plug-in's audio thread does. Run under ThreadSanitizer: only atomics cross, and every
// snapshot the reader accepts is whole (all its fields come from one write).
#include "panels/comp/BeatGrid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// One write: every field derived from n, so a torn snapshot shows as a mismatch.
void publish(QVKBeatSlot& slot, int32_t n)
{
    std::atomic_ref<uint32_t> sequence(slot.sequence);
    const uint32_t start = sequence.load(std::memory_order_relaxed);
    sequence.store(start + 1, std::memory_order_relaxed);
    constexpr auto order = std::memory_order_release;
    QVKBeatTransport& t = slot.transport;
    std::atomic_ref<int32_t>(t.valid).store(1, order);
    std::atomic_ref<int32_t>(t.playing).store(n & 1, order);
    std::atomic_ref<int32_t>(t.numerator).store(n, order);
    std::atomic_ref<int32_t>(t.denominator).store(-n, order);
    std::atomic_ref<double>(t.tempo).store(2.0 * n, order);
    std::atomic_ref<double>(t.bar).store(3.0 * n, order);
    std::atomic_ref<double>(t.barsPerSecond).store(4.0 * n, order);
    std::atomic_ref<double>(t.barTime).store(5.0 * n, order);
    std::atomic_ref<double>(t.writeTime).store(6.0 * n, order);
    sequence.store(start + 2, std::memory_order_release);
}

TEST(BeatReadConcurrency, AcceptedSnapshotsAreNeverTorn)
{
    QVKBeatSlot slot{};
    publish(slot, 1);
    std::atomic<bool> stop{false};
    int accepted = 0;
    std::thread writer([&] {
        // Writes until the reader has seen enough of its progress. The audio thread writes
        // once per host block; a writer that never pauses leaves a reader on the other core
        // few stable moments when both share two busy cores under a sanitizer.
        for (int32_t n = 2; !stop.load(std::memory_order_relaxed); ++n) {
            publish(slot, n & 0xffffff);
            std::this_thread::yield();
        }
    });
    // Reads until the writer's progress has been seen many times over (on a busy machine
    // either thread may run alone for a while), or ten seconds have passed.
    int torn = 0;
    int changes = 0;
    int32_t lastSeen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (changes < 500 && std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i < 1000; ++i) {
            QVKBeatTransport t{};
            if (!qvk_beat_read(&slot, &t))
                continue;
            ++accepted;
            const int32_t n = t.numerator;
            torn += !(t.valid == 1 && t.playing == (n & 1) && t.denominator == -n && t.tempo == 2.0 * n &&
                      t.bar == 3.0 * n && t.barsPerSecond == 4.0 * n && t.barTime == 5.0 * n &&
                      t.writeTime == 6.0 * n);
            changes += n != lastSeen;
            lastSeen = n;
        }
    }
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(accepted, 0);
    EXPECT_GE(changes, 100) << "the reader saw the writer's progress";
}

}  // namespace
