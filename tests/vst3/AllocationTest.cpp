// process() through the loaded module allocates nothing and takes no lock: while the audio
// calls run, every heap call (tests/support/CountAllocations.h) and every pthread lock call
// is counted (the module binds to this program's definitions, which it exports).
#include "ModuleSupport.h"
#include "tests/support/CountAllocations.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>

namespace {
using corvane::testsupport::gAllocations;
using corvane::testsupport::gCounting;
std::atomic<long> gLocks{0};

void noteLock()
{
    if (gCounting.load(std::memory_order_relaxed))
        gLocks.fetch_add(1, std::memory_order_relaxed);
}

// The next definition after this program's: libc's. Looked up on first use, one slot per
// function.
template <class F>
F next(std::atomic<void*>& slot, const char* name)
{
    void* f = slot.load(std::memory_order_acquire);
    if (!f) {
        f = dlsym(RTLD_NEXT, name);
        slot.store(f, std::memory_order_release);
    }
    return reinterpret_cast<F>(f);
}
std::atomic<void*> gMutexLock{nullptr}, gMutexTryLock{nullptr}, gReadLock{nullptr}, gWriteLock{nullptr};
}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* m)
{
    noteLock();
    return next<int (*)(pthread_mutex_t*)>(gMutexLock, "pthread_mutex_lock")(m);
}
extern "C" int pthread_mutex_trylock(pthread_mutex_t* m)
{
    noteLock();
    return next<int (*)(pthread_mutex_t*)>(gMutexTryLock, "pthread_mutex_trylock")(m);
}
extern "C" int pthread_rwlock_rdlock(pthread_rwlock_t* l)
{
    noteLock();
    return next<int (*)(pthread_rwlock_t*)>(gReadLock, "pthread_rwlock_rdlock")(l);
}
extern "C" int pthread_rwlock_wrlock(pthread_rwlock_t* l)
{
    noteLock();
    return next<int (*)(pthread_rwlock_t*)>(gWriteLock, "pthread_rwlock_wrlock")(l);
}

namespace corvane::vst3test {
namespace {

TEST(Vst3Allocation, ProcessAllocatesNothingAndTakesNoLock)
{
    auto plugin = newPlugin();
    ASSERT_TRUE(plugin && plugin->start(48000.0, 512));
    Buffers buffers(2, 512);
    buffers.fill(0.5f);
    vst3host::ParameterChanges changes;
    vst3host::EventList notes;
    vst::ProcessContext context{};
    context.state = vst::ProcessContext::kPlaying | vst::ProcessContext::kTempoValid |
                    vst::ProcessContext::kProjectTimeMusicValid | vst::ProcessContext::kTimeSigValid |
                    vst::ProcessContext::kBarPositionValid;
    context.tempo = 128.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;

    // Sanity: the counters see allocations and locks from inside the module (saving the
    // state reads the current preset under its mutex).
    gCounting = true;
    plugin->controller()->setParamNormalized(kThresholdId, 0.5);
    std::vector<uint8_t> bytes;
    plugin->saveState(bytes);
    gCounting = false;
    ASSERT_GT(gAllocations.load(), 0);
    ASSERT_GT(gLocks.load(), 0);
    gAllocations = 0;
    gLocks = 0;

    for (int block = 0; block < 200; ++block) {
        changes.clear();
        notes.clear();
        for (int k = 0; k < 8; ++k) {
            changes.add(kThresholdId, k * 60, (block + k) % 10 / 10.0);
            changes.add(kLookaheadId, k * 61, (block % 3) / 4.0);
            changes.add(kStyleId, k * 13, (k % 8) / 7.0);
        }
        changes.add(kBypassId, 100, block % 7 == 0 ? 1.0 : 0.0);
        notes.noteOn(5, 0, 60, 0.7f);
        notes.noteOff(300, 0, 60);
        context.projectTimeMusic = block * 0.5;
        Plugin::Block b;
        b.inputs = buffers.inPtr.data();
        b.outputs = buffers.outPtr.data();
        b.inputChannels = b.outputChannels = 2;
        b.frames = block % 5 == 0 ? 0 : 512 - block;
        b.inputChanges = &changes;
        b.events = &notes;
        b.context = &context;
        gCounting = true;
        const sb::tresult result = plugin->process(b);
        gCounting = false;
        ASSERT_EQ(result, sb::kResultOk);
    }
    EXPECT_EQ(gAllocations.load(), 0);
    EXPECT_EQ(gLocks.load(), 0);
}

}  // namespace
}  // namespace corvane::vst3test
