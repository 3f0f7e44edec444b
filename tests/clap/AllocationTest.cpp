// process() through the loaded CLAP module allocates nothing, with events at offsets, the
// bypass switching, a latency change asking for a restart and the host's transport playing and
// locating (the module binds to this
// program's heap functions, which it exports).
#include "tests/clap/ClapSupport.h"
#include "tests/support/CountAllocations.h"

namespace corvane::claptest {
namespace {

using testsupport::gAllocations;
using testsupport::gCounting;

TEST(ClapAllocation, ProcessAllocatesNothing)
{
    auto plugin = started(512);
    ASSERT_TRUE(plugin);
    Stereo buffers(512, 0.5f);

    // Sanity: the counter sees allocations from inside the module (saving encodes the state).
    gCounting = true;
    const long before = gAllocations.load();
    const clap_plugin_state* state = plugin->state();
    claphost::MemoryStream stream;
    stream.bytes.reserve(1 << 16);
    const clap_ostream out = stream.out();
    ASSERT_TRUE(state->save(plugin->plugin(), &out));
    EXPECT_GT(gAllocations.load(), before);
    gCounting = false;

    clap_event_transport transport{};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING;
    transport.tempo = 120;
    for (int block = 0; block < 64; ++block) {
        transport.song_pos_beats = (block % 9 ? block : 4 * block) * CLAP_BEATTIME_FACTOR / 47;
        plugin->addEvent(kOutputGainId, static_cast<uint32_t>(block % 512), block % 2 ? 6.0 : -6.0);
        plugin->addEvent(0, 100, -20.0 - block % 7);
        plugin->addEvent(kLookaheadId, 300, block % 3);
        plugin->addEvent(kBypassId, 400, block == 40 ? 1.0 : 0.0);
        gCounting = true;
        const long start = gAllocations.load();
        claphost::ProcessCall call(buffers.inPtr, buffers.outPtr, 2, 512, plugin->pendingEvents(),
                                   plugin->outputQueue());
        call.process.transport = &transport;
        EXPECT_EQ(plugin->process(call.process), CLAP_PROCESS_CONTINUE);
        const long made = gAllocations.load() - start;
        gCounting = false;
        ASSERT_EQ(made, 0) << "block " << block;
    }
    EXPECT_EQ(plugin->record().restarts, 1);
}

}  // namespace
}  // namespace corvane::claptest
