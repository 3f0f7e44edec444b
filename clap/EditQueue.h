// The editor's gestures and values on their way to the host's output events: written on the
// main thread, read by process or flush (never both at once). A full queue drops the record;
// the value itself has already reached the effect.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace corvane::clapbinding {

struct EditRecord {
    enum Kind : uint8_t { kBegin, kValue, kEnd } kind = kValue;
    uint32_t id = 0;
    double value = 0.0;
};

class EditQueue {
public:
    static constexpr uint32_t kCapacity = 1024;

    bool push(const EditRecord& record)  // [main thread]
    {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= kCapacity)
            return false;
        records_[head % kCapacity] = record;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    bool pop(EditRecord& out)  // [audio thread, or main thread while not processing]
    {
        const uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire))
            return false;
        out = records_[tail % kCapacity];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<EditRecord, kCapacity> records_{};
    std::atomic<uint32_t> head_{0};
    std::atomic<uint32_t> tail_{0};
};

}  // namespace corvane::clapbinding
