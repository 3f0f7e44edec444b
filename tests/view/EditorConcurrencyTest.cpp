// The editor opened, clicked and removed again and again while the audio thread keeps
// processing: under ThreadSanitizer this shows that the editor and the audio path share
// only atomics (values, meter counts, the transport slot).
#include <gtest/gtest.h>

#include "tests/view/EditorSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace corvane::viewtest {
namespace {

TEST(EditorConcurrency, RemovedWhileAudioProcesses)
{
    if (!haveDisplay())
        GTEST_SKIP();
    std::string error;
    auto plugin = Plugin::create(loadModule(CORVANE_EDITOR_TEST_BUNDLE), &error, nullptr, false);
    ASSERT_TRUE(plugin) << error;
    ASSERT_TRUE(plugin->start(48000, 64));

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> left(64, 0.25f), right(64, -0.25f);
        const float* in[2] = {left.data(), right.data()};
        float* out[2] = {left.data(), right.data()};
        vst3host::ParameterChanges changes;
        Steinberg::Vst::ProcessContext context{};
        context.state = Steinberg::Vst::ProcessContext::kTempoValid | Steinberg::Vst::ProcessContext::kProjectTimeMusicValid;
        context.tempo = 120;
        for (int block = 0; !stop.load(); ++block) {
            changes.clear();
            changes.add(6, 0, (block % 10) / 10.0);  // automation beside the editor's own edits
            context.projectTimeMusic = block * 0.01;
            vst3host::Plugin::Block b;
            b.inputs = in;
            b.outputs = out;
            b.inputChannels = b.outputChannels = 2;
            b.frames = 64;
            b.inputChanges = &changes;
            b.context = &context;
            plugin->process(b);
            blocks.fetch_add(1);
        }
    });

    for (int round = 0; round < 4; ++round) {
        Editor editor(*plugin);
        ASSERT_EQ(editor.attach(), sb::kResultOk);
        const Window child = editor.child();
        ASSERT_NE(child, 0u);
        // Frames are drawn (and meters polled) while the audio thread runs.
        editor.loop.runFor(100);
        const size_t before = plugin->handler().calls().size();
        editor.parent->click(child, 54, 154);  // the toggle
        EXPECT_TRUE(editor.loop.runUntil([&] { return plugin->handler().calls().size() >= before + 3; }, 8000));
        editor.close();
    }
    stop = true;
    audio.join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_GE(plugin->handler().calls().size(), 12u);  // four toggles, each a triple
}

}  // namespace
}  // namespace corvane::viewtest
