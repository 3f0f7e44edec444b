// The host's IBStream over a byte vector, for state and presets.
#include "tools/vst3host/Host.h"
#include "tools/vst3host/Interfaces.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>

namespace corvane::vst3host {

// Serves a byte vector as a seekable stream with one position shared by reading, writing and
// seeking. setBytes() replaces the content and rewinds; read() and write() then move the position
// by the bytes they transfer. Settings can make reads or writes fail or cap the size of a single
// read, and both methods count their calls, refused ones included.
void MemoryStream::setBytes(std::vector<uint8_t> bytes)
{
    bytes_ = std::move(bytes);
    position_ = 0;
}

sb::tresult PLUGIN_API MemoryStream::read(void* buffer, sb::int32 numBytes, sb::int32* numBytesRead)
{
    ++readCalls_;
    if (numBytesRead)
        *numBytesRead = 0;
    if (numBytes < 0 || (numBytes > 0 && !buffer))
        return sb::kInvalidArgument;
    if (failReads_)
        return sb::kResultFalse;
    const int64_t size = static_cast<int64_t>(bytes_.size());
    // A position at or past the end reads 0 bytes and still returns kResultOk, so callers must
    // check the count. With 10 bytes and position 8, a request for 4 gives 2, or 1 if readChunk_
    // is 1.
    int64_t n = position_ >= size ? 0 : std::min<int64_t>(numBytes, size - position_);
    if (readChunk_ > 0)
        n = std::min<int64_t>(n, readChunk_);
    if (n > 0)
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    if (numBytesRead)
        *numBytesRead = static_cast<sb::int32>(n);
    return sb::kResultOk;
}

sb::tresult PLUGIN_API MemoryStream::write(void* buffer, sb::int32 numBytes, sb::int32* numBytesWritten)
{
    ++writeCalls_;
    if (numBytesWritten)
        *numBytesWritten = 0;
    if (numBytes < 0 || (numBytes > 0 && !buffer))
        return sb::kInvalidArgument;
    if (failWrites_)
        return sb::kResultFalse;
    // Subtracting keeps the test free of overflow even after a seek to a huge position; numBytes
    // is known not to be negative here.
    if (position_ > kMaxSize - numBytes)
        return sb::kOutOfMemory;
    const int64_t end = position_ + numBytes;
    // Grows only when the write passes the end, filling any gap with zeros: with 4 bytes, writing
    // 2 at position 6 makes the size 8 and bytes 4 and 5 zero.
    if (end > static_cast<int64_t>(bytes_.size()))
        bytes_.resize(static_cast<size_t>(end), 0);
    if (numBytes > 0)
        std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(numBytes));
    position_ = end;
    if (numBytesWritten)
        *numBytesWritten = numBytes;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API MemoryStream::seek(sb::int64 pos, sb::int32 mode, sb::int64* result)
{
    int64_t base = 0;
    switch (mode) {
    case sb::IBStream::kIBSeekSet: base = 0; break;
    case sb::IBStream::kIBSeekCur: base = position_; break;
    case sb::IBStream::kIBSeekEnd: base = static_cast<int64_t>(bytes_.size()); break;
    default: return sb::kInvalidArgument;
    }
    // base is within [0, kMaxSize], so only a far positive pos can overflow.
    int64_t target = 0;
    // A refused seek leaves position_ and *result alone. With 10 bytes, kIBSeekEnd and -4 lands on
    // 6, while -11 is refused. Targets past the end are accepted.
    if (__builtin_add_overflow(base, pos, &target) || target < 0)
        return sb::kResultFalse;
    position_ = target;
    if (result)
        *result = position_;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API MemoryStream::tell(sb::int64* pos)
{
    if (!pos)
        return sb::kInvalidArgument;
    *pos = position_;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API MemoryStream::queryInterface(const sb::TUID iid, void** obj)
{
    if (!obj)
        return sb::kInvalidArgument;
    *obj = nullptr;
    if (same(iid, sb::FUnknown_iid) || same(iid, sb::IBStream_iid))
        return answer<sb::IBStream>(this, obj);
    return sb::kNoInterface;
}

}  // namespace corvane::vst3host
