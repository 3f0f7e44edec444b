// What a careless host may hand the CLAP module: every case gets a clear answer and output
// that is silence or finite audio, never a crash.
#include "tests/clap/ClapSupport.h"

#include <cmath>
#include <functional>
#include <string>

namespace corvane::claptest {
namespace {

// Reads the output vectors themselves rather than outPtr, so the answer does not depend on what a
// test did to the pointers. An untouched buffer passes too, because its -7 fill is finite; callers
// have to tell written from unwritten separately. frames must not exceed the size the Stereo was
// built with.
bool finite(const Stereo& s, uint32_t frames)
{
    for (const auto& channel : s.out)
        for (uint32_t i = 0; i < frames; ++i)
            if (!std::isfinite(channel[i]))
                return false;
    return true;
}

// Each row gets its own instance and a well-formed call that setUp then damages. The bad call must
// still return CONTINUE, and a plain second call on the same instance shows that nothing harmful
// stayed behind.
TEST(ClapBadInput, ProcessAnswersEveryMalformedCallSafely)
{
    constexpr uint32_t kFrames = 64;
    struct Row {
        const char* what;
        std::function<void(Plugin&, Stereo&, clap_audio_buffer&, clap_audio_buffer&, clap_process&)> setUp;
        bool outputWritten;  // false: outputs carry silence or are untouched
    };
    const Row rows[] = {
        {"no input events", [](Plugin&, Stereo&, clap_audio_buffer&, clap_audio_buffer&, clap_process& p) { p.in_events = nullptr; }, true},
        {"no audio ports", [](Plugin&, Stereo&, clap_audio_buffer&, clap_audio_buffer&, clap_process& p) {
             // With no output port there is nowhere to write, so the silence check below is
             // skipped for this row and only the finite check applies.
             p.audio_inputs = nullptr;
             p.audio_outputs = nullptr;
         }, false},
        {"no input buffers", [](Plugin&, Stereo&, clap_audio_buffer& in, clap_audio_buffer&, clap_process&) { in.data32 = nullptr; }, false},
        {"a null channel", [](Plugin&, Stereo& s, clap_audio_buffer&, clap_audio_buffer&, clap_process&) { s.inPtr[1] = nullptr; }, false},
        {"no channels", [](Plugin&, Stereo&, clap_audio_buffer& in, clap_audio_buffer&, clap_process&) { in.channel_count = 0; }, false},
        {"mono input", [](Plugin&, Stereo&, clap_audio_buffer& in, clap_audio_buffer&, clap_process&) { in.channel_count = 1; }, true},
        {"no frames", [](Plugin&, Stereo&, clap_audio_buffer&, clap_audio_buffer&, clap_process& p) { p.frames_count = 0; }, false},
        {"events out of order and past the block", [](Plugin& pl, Stereo&, clap_audio_buffer&, clap_audio_buffer&, clap_process&) {
             // CLAP wants events sorted by time. Here offset 50 comes before 3, and 10,000 lies
             // far beyond the 64 frames of the block.
             pl.addEvent(kOutputGainId, 50, 6.0);
             pl.addEvent(0, 3, -20.0);
             pl.addEvent(kOutputGainId, 10'000, -6.0);
         }, true},
        {"unknown ids and NaN values", [](Plugin& pl, Stereo&, clap_audio_buffer&, clap_audio_buffer&, clap_process&) {
             pl.addEvent(4000, 1, 1.0);
             pl.addEvent(0xFFFFFFFFu, 2, 1.0);
             // A NaN or infinity that got stored would show up in the range check after the call.
             pl.addEvent(kOutputGainId, 3, std::nan(""));
             pl.addEvent(0, 4, INFINITY);
         }, true},
        {"foreign and short events", [](Plugin& pl, Stereo&, clap_audio_buffer&, clap_audio_buffer&, clap_process&) {
             clap_event_param_value e{};
             // The type says parameter value but the event space is 77, so a reader that looks at
             // the type alone would set the output gain to 12.
             e.header = {sizeof e, 0, 77, CLAP_EVENT_PARAM_VALUE, 0};
             e.param_id = kOutputGainId;
             e.value = 12.0;
             pl.addRawEvent(&e.header);
             // Right space and type, but the declared size covers the header only: param_id and
             // value lie outside what the event claims to hold.
             e.header = {sizeof(clap_event_header), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
             pl.addRawEvent(&e.header);
             // Full size and core space, yet a note event, so its bytes must not be taken for a
             // parameter change.
             e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
             pl.addRawEvent(&e.header);
         }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Activated for at most 32 frames while the calls carry 64, so every row with frames also
        // exceeds the agreed block size.
        auto plugin = started(32);
        ASSERT_TRUE(plugin);
        Stereo s(kFrames, 0.25f);
        // One NaN sample in the left input, which must not reach the output in any row.
        s.in[0][5] = std::nanf("");
        claphost::ProcessCall call(s.inPtr, s.outPtr, 2, kFrames, plugin->pendingEvents(), plugin->outputQueue());
        clap_process& p = call.process;
        row.setUp(*plugin, s, call.input, call.output, p);
        ASSERT_EQ(plugin->process(p), CLAP_PROCESS_CONTINUE);
        EXPECT_TRUE(finite(s, kFrames));
        if (row.outputWritten) {
            // -7 is the fill Stereo gives its outputs, so any other value in the first sample
            // proves the call wrote there.
            EXPECT_NE(s.out[0][0], -7.0f);
        } else if (p.audio_outputs && p.frames_count > 0) {
            // Reached only with output ports and a non-zero frame count. The -7 fill would fail
            // here, so the plugin has to write the zeros itself.
            for (uint32_t i = 0; i < kFrames; ++i)
                ASSERT_EQ(s.out[1][i], 0.0f) << "sample " << i;  // silence, not stale memory
        }
        // The instance still works, with every parameter in its range.
        for (const clap_param_info& info : plugin->parameterInfos()) {
            // A NaN fails both comparisons, so this catches it as well as values beyond either
            // limit.
            const auto v = plugin->value(info.id);
            ASSERT_TRUE(v && *v >= info.min_value && *v <= info.max_value) << info.name;
        }
        // Fresh buffers without the NaN: output that is not finite now could only come from state
        // kept from the bad call.
        Stereo next(kFrames, 0.25f);
        ASSERT_EQ(plugin->process(next.inPtr, next.outPtr, 2, kFrames), CLAP_PROCESS_CONTINUE);
        EXPECT_TRUE(finite(next, kFrames));
    }
}

TEST(ClapBadInput, ActivationRefusesWhatTheEffectCannotRun)
{
    struct Row {
        double rate;
        uint32_t minFrames, maxFrames;
    };
    // Rates that are zero, negative, NaN or infinite, then a maximum of zero frames, then a
    // minimum of 600 above the maximum of 512.
    const Row refused[] = {{0.0, 1, 512}, {-48000.0, 1, 512}, {std::nan(""), 1, 512}, {INFINITY, 1, 512},
                           {48000.0, 1, 0}, {48000.0, 600, 512}};
    for (const Row& row : refused) {
        SCOPED_TRACE(std::to_string(row.rate) + " " + std::to_string(row.minFrames) + " " + std::to_string(row.maxFrames));
        auto plugin = newPlugin();
        ASSERT_TRUE(plugin);
        EXPECT_FALSE(plugin->activate(row.rate, row.minFrames, row.maxFrames));
        Stereo s(16);
        EXPECT_EQ(plugin->process(s.inPtr, s.outPtr, 2, 16), CLAP_PROCESS_ERROR);  // not active
    }
    auto plugin = started();
    ASSERT_TRUE(plugin);
    // Calls the module's own function pointer with otherwise valid arguments, so the refusal is
    // due to the instance being active already.
    EXPECT_FALSE(plugin->plugin()->activate(plugin->plugin(), 48000.0, 1, 512));  // already active
    // The instance is active here, so unlike the loop above the error answers the null process
    // pointer.
    EXPECT_EQ(plugin->plugin()->process(plugin->plugin(), nullptr), CLAP_PROCESS_ERROR);
}

TEST(ClapBadInput, MainThreadCallsFromAnotherThreadAreRefused)
{
    auto plugin = newPlugin();
    ASSERT_TRUE(plugin);
    std::vector<uint8_t> bytes;
    // Saved while the thread still counts as the main one, so the load below is given a valid
    // state and fails because of the thread, not the content.
    ASSERT_TRUE(plugin->save(bytes));
    plugin->setMainThread({});  // the host now says this is not its main thread
    EXPECT_FALSE(plugin->activate(48000.0, 1, 512));
    std::vector<uint8_t> ignored;
    EXPECT_FALSE(plugin->save(ignored));
    EXPECT_FALSE(plugin->load(bytes));
}

}  // namespace
}  // namespace corvane::claptest
