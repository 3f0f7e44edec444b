// The editor opened, clicked and removed again and again while the audio thread keeps
// processing: under ThreadSanitizer this shows that the editor and the audio path share
// only atomics (values, meter cells, the transport slot). Both modules: the editor test
// module's toggle, and the compressor with its kernel, meters and AUTO REL card.
#include "tests/view/CompressorLayout.h"
#include "tests/view/EditorSupport.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace corvane::viewtest {
namespace {

struct ModuleRow {
    const char* name;
    const char* bundle;
    int rounds;
};

using testsupport::PrintTo;

class EditorConcurrency : public ::testing::TestWithParam<ModuleRow> {};

TEST_P(EditorConcurrency, RemovedWhileAudioProcesses)
{
    if (!haveDisplay())
        GTEST_SKIP();
    // A toggle, in view points: the test effect's, or the compressor's AUTO REL card.
    const bool isCompressor = GetParam().bundle == std::string(CORVANE_VST3_BUNDLE);
    const CompressorLayout layout = compressorLayout(554, 323);
    int toggleX = 54, toggleY = 154;
    if (isCompressor) {
        const Box card = layout.cards.at("comp.autoRelease");
        toggleX = static_cast<int>(card.cx());
        toggleY = static_cast<int>(card.cy());
    }
    std::string error;
    auto plugin = Plugin::create(loadModule(GetParam().bundle), &error, nullptr, false);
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

    const int rounds = GetParam().rounds;
    for (int round = 0; round < rounds; ++round) {
        Editor editor(*plugin);
        ASSERT_EQ(editor.attach(), sb::kResultOk);
        const Window child = editor.child();
        ASSERT_NE(child, 0u);
        // Frames are drawn (and meters polled) while the audio thread runs, until the toggle
        // is there: the compressor's dock comes with its second frame.
        EXPECT_TRUE(editor.until([&] {
            return isCompressor ? panelDrawn(editor, child, layout, 1)
                                : editor.parent->pixel(child, toggleX, toggleY) != kBackgroundTop;
        }));
        const size_t before = plugin->handler().calls().size();
        editor.parent->click(child, toggleX, toggleY);
        EXPECT_TRUE(editor.until([&] { return plugin->handler().calls().size() >= before + 3; }));
        editor.close();
    }
    stop = true;
    audio.join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_GE(plugin->handler().calls().size(), 3u * rounds);  // a gesture per round
}

// The compressor's frames cost more in software GL, so it opens fewer times.
const ModuleRow kModules[] = {
    {"EditorTestModule", CORVANE_EDITOR_TEST_BUNDLE, 4},
    {"Compressor", CORVANE_VST3_BUNDLE, 2},
};
INSTANTIATE_TEST_SUITE_P(Modules, EditorConcurrency, ::testing::ValuesIn(kModules), testsupport::RowNamed{});

}  // namespace
}  // namespace corvane::viewtest
