// process() through the loaded module allocates nothing: every operator new of the process
// is counted while the audio calls run (the module binds to this program's operator new).
#include "ModuleSupport.h"

#include "tests/support/CountingNew.h"

namespace corvane::vst3test {
namespace {

TEST(Vst3Allocation, ProcessAllocatesNothing)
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

    // Sanity: the counter sees allocations made from inside the module.
    testsupport::countAllocations(true);
    plugin->controller()->setParamNormalized(kThresholdId, 0.5);
    std::vector<uint8_t> bytes;
    plugin->saveState(bytes);
    testsupport::countAllocations(false);
    ASSERT_GT(testsupport::allocationCount(), 0);
    testsupport::resetAllocationCount();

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
        testsupport::countAllocations(true);
        const sb::tresult result = plugin->process(b);
        testsupport::countAllocations(false);
        ASSERT_EQ(result, sb::kResultOk);
    }
    EXPECT_EQ(testsupport::allocationCount(), 0);
}

}  // namespace
}  // namespace corvane::vst3test
