// run() through the loaded bundle allocates nothing and takes no lock, including calls that
// move every control port, split long runs, change the latency and bring the host's transport.
#include "LilvSupport.h"
#include "tests/support/CountAllocations.h"

#include "effect/ParamTable.h"

#include <lv2/atom/forge.h>
#include <lv2/time/time.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>

namespace {
using corvane::testsupport::gAllocations;
using corvane::testsupport::gCounting;
// Atomic because the hook below runs on whichever thread takes a mutex.
std::atomic<long> gLocks{0};
std::atomic<void*> gMutexLock{nullptr};
}  // namespace

// Stands in for the library's function by symbol interposition, so that locks taken inside the
// loaded bundle can be counted too. Every call is passed on to the real function, counted or not.
extern "C" int pthread_mutex_lock(pthread_mutex_t* m)
{
    if (gCounting.load(std::memory_order_relaxed))
        gLocks.fetch_add(1, std::memory_order_relaxed);
    void* f = gMutexLock.load(std::memory_order_acquire);
    if (!f) {
        // RTLD_NEXT looks past this definition; an ordinary lookup could find it again and recurse
        // without end. Threads arriving together store the same address, so the cache needs no
        // lock of its own.
        f = dlsym(RTLD_NEXT, "pthread_mutex_lock");
        gMutexLock.store(f, std::memory_order_release);
    }
    return reinterpret_cast<int (*)(pthread_mutex_t*)>(f)(m);
}

namespace corvane::lv2test {
namespace {

using namespace corvane::compressor;

TEST(Lv2Allocation, RunAllocatesNothingAndTakesNoLock)
{
    Instance instance(48000.0, 9000);
    for (auto& channel : instance.in)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = 0.8f * static_cast<float>((i * 37) % 101) / 101.0f - 0.4f;
    // A playing position on the transport port, sent with every block.
    alignas(8) uint8_t sequence[1024];
    {
        Urids& urids = world().urids;
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, urids.mapFeature());
        lv2_atom_forge_set_buffer(&forge, sequence, sizeof sequence);
        LV2_Atom_Forge_Frame head, object;
        lv2_atom_forge_sequence_head(&forge, &head, 0);
        // Frame 100 lies inside every non-empty run below, the shortest being 300 frames.
        lv2_atom_forge_frame_time(&forge, 100);
        lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_TIME__Position));
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__bar));
        lv2_atom_forge_long(&forge, 3);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__barBeat));
        lv2_atom_forge_float(&forge, 1.5f);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatUnit));
        lv2_atom_forge_int(&forge, 4);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatsPerBar));
        lv2_atom_forge_float(&forge, 4.0f);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, 120.0f);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__speed));
        lv2_atom_forge_float(&forge, 1.0f);
        lv2_atom_forge_pop(&forge, &object);
        lv2_atom_forge_pop(&forge, &head);
    }
    // The port keeps this pointer, so the buffer is declared outside the block above and outlives
    // every run.
    instance.connect(layout().transport(), sequence);
    instance.run(512);  // first touches outside the count
    // Gathered before counting starts, as growing the vector allocates.
    std::vector<std::pair<float*, const desktop::ParamSpec*>> ports;
    for (const desktop::ParamSpec* spec : lv2::controlParams(oracle()))
        ports.emplace_back(&instance.control(spec->id), spec);
    gAllocations = 0;
    gLocks = 0;
    gCounting = true;
    for (int round = 0; round < 4; ++round) {
        // Even rounds send every minimum and odd rounds every maximum, so each port with a real
        // range moves between rounds.
        for (const auto& [port, spec] : ports)
            *port = round % 2 ? spec->maxValue : spec->minValue;
        instance.enabled = static_cast<float>(round % 2);
        // The lengths are 300, 301, 9000 and 303 frames.
        instance.run(round == 2 ? 9000 : 300 + round);
        instance.run(0);
    }
    // Stopped before the checks, so that nothing the test framework does is counted.
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
    EXPECT_EQ(gLocks.load(), 0);
}

}  // namespace
}  // namespace corvane::lv2test
