// The CLAP module as a host sees it: discovery, descriptor, parameters and their texts,
// sample-accurate events, the VST 3 build's output, state, latency.
#include "tests/clap/ClapSupport.h"

#include "tools/vst3host/Host.h"

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>

namespace corvane::claptest {
namespace {

// Drives the built module through a small host and compares its answers with oracle(), which holds
// the effect's own parameter specs and value texts, and with the VST 3 bundle. Tests make their
// own instances, newPlugin() for work without processing and started() for one that can process.
// Parameter changes are queued by addEvent and delivered by the next process or flush. Results
// come back through value, text, save and latency, and record() counts the requests the plug-in
// made to its host.
TEST(ClapModule, OffersOneCompressorWithItsDescriptorAndExtensions)
{
    const auto descriptors = module().descriptors();
    ASSERT_EQ(descriptors.size(), 1u);
    const clap_plugin_descriptor& d = *descriptors[0];
    EXPECT_STREQ(d.id, "com.halvex.corvane-dezuv.compressor");
    EXPECT_STREQ(d.name, "Corvane Dezuv: Compressor");
    EXPECT_STREQ(d.version, CORVANE_VERSION);
    std::set<std::string> features;
    // CLAP ends the feature list with a null pointer; the set makes the comparison independent of
    // the order.
    for (const char* const* f = d.features; *f; ++f)
        features.insert(*f);
    EXPECT_EQ(features, (std::set<std::string>{"audio-effect", "compressor", "stereo"}));
    EXPECT_EQ(module().factory()->get_plugin_descriptor(module().factory(), 1), nullptr);

    std::string error;
    EXPECT_EQ(Plugin::create(module(), &error, "com.example.other"), nullptr);
    auto plugin = newPlugin();
    ASSERT_TRUE(plugin);
    EXPECT_TRUE(plugin->params() && plugin->state() && plugin->latencyExtension() && plugin->audioPorts());
    EXPECT_EQ(plugin->extension("clap.no-such-extension"), nullptr);

    const clap_plugin_audio_ports& ports = *plugin->audioPorts();
    for (bool input : {true, false}) {
        ASSERT_EQ(ports.count(plugin->plugin(), input), 1u);
        clap_audio_port_info info{};
        ASSERT_TRUE(ports.get(plugin->plugin(), 0, input, &info));
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
        EXPECT_STREQ(info.name, input ? "Input" : "Output");
        EXPECT_FALSE(ports.get(plugin->plugin(), 1, input, &info));
    }
}

TEST(ClapModule, ParametersCarryTheEffectsRangesFlagsAndTexts)
{
    auto plugin = newPlugin();
    ASSERT_TRUE(plugin);
    const auto infos = plugin->parameterInfos();
    const auto& specs = oracle().params();
    // The module lists one parameter more than the effect: the bypass. It must come last, because
    // the loop pairs infos[i] with specs[i] by index.
    ASSERT_EQ(infos.size(), specs.size() + 1);
    for (size_t i = 0; i < specs.size(); ++i) {
        const desktop::ParamSpec& spec = specs[i];
        const clap_param_info& info = infos[i];
        SCOPED_TRACE(spec.name);
        EXPECT_EQ(info.id, spec.id);
        EXPECT_STREQ(info.name, spec.name.c_str());
        EXPECT_EQ(info.min_value, spec.minValue);
        EXPECT_EQ(info.max_value, spec.maxValue);
        EXPECT_EQ(info.default_value, spec.defaultValue);
        // A non-empty list or unit 2 makes a parameter stepped. Comparing the two booleans also
        // catches the flag on a parameter that is neither.
        const bool stepped = !spec.list.empty() || spec.unit == 2;
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, stepped);
        EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE);
        EXPECT_FALSE(info.flags & CLAP_PARAM_IS_BYPASS);
        EXPECT_EQ(plugin->value(spec.id), spec.defaultValue);
        // The texts are the VST 3 binding's: the effect's value string, read back by the
        // same parser.
        for (float plain : {spec.minValue, spec.defaultValue, spec.maxValue}) {
            const auto text = plugin->text(spec.id, plain);
            ASSERT_TRUE(text);
            EXPECT_EQ(*text, oracle().valueString(spec, plain));
        }
        const auto back = plugin->parse(spec.id, *plugin->text(spec.id, spec.minValue));
        ASSERT_TRUE(back);
        // A text may show fewer digits than the value has, so the way back is allowed 1% of the
        // range: 0.6 for a range 60 wide.
        EXPECT_NEAR(*back, spec.minValue, 0.01 * (spec.maxValue - spec.minValue));
        EXPECT_EQ(plugin->parse(spec.id, "1e9"), spec.maxValue);  // clamped to the range
    }
    const clap_param_info& bypass = infos.back();
    EXPECT_EQ(bypass.id, kBypassId);
    EXPECT_EQ(bypass.flags & (CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED), CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED);
    EXPECT_EQ(plugin->text(kBypassId, 1.0), "On");
    EXPECT_EQ(plugin->parse(kBypassId, "off"), 0.0);

    // What has no answer: an index or id past the table, a text that names no value, NaN.
    clap_param_info info{};
    EXPECT_FALSE(plugin->params()->get_info(plugin->plugin(), static_cast<uint32_t>(infos.size()), &info));
    EXPECT_FALSE(plugin->value(4000));
    EXPECT_FALSE(plugin->text(4000, 0.0));
    EXPECT_FALSE(plugin->text(kOutputGainId, std::nan("")));
    EXPECT_FALSE(plugin->parse(kOutputGainId, "loud"));
    EXPECT_FALSE(plugin->parse(4000, "1"));
    // Room for one char holds only the terminator. Starting from 'x' proves that the zero checked
    // below was written by the call, which still reports success.
    char small[1] = {'x'};
    EXPECT_TRUE(plugin->params()->value_to_text(plugin->plugin(), kOutputGainId, 3.0, small, 1));
    EXPECT_EQ(small[0], 0);
}

// Queues the events, runs one block on a started instance and returns a copy of the left output.
// Event times are offsets into this block. The status is checked with EXPECT because ASSERT needs
// a function that returns void.
std::vector<float> runBlock(Plugin& plugin, uint32_t frames, const std::vector<std::tuple<clap_id, uint32_t, double>>& events)
{
    for (const auto& [id, time, value] : events)
        plugin.addEvent(id, time, value);
    Stereo buffers(frames, 0.1f);
    EXPECT_EQ(plugin.process(buffers.inPtr, buffers.outPtr, 2, frames), CLAP_PROCESS_CONTINUE);
    return buffers.out[0];
}

TEST(ClapProcess, AnEventActsFromItsOffsetNotBefore)
{
    struct Row {
        uint32_t offset;
        uint32_t maxBlock;
    };
    // Offset 1 leaves a single sample before the change, and 255 is the last sample of the block.
    // With a maximum of 32, the 256-frame call is longer than the instance was started for, and 37
    // lies beyond the first 32 frames.
    const Row rows[] = {{100, 1024}, {1, 1024}, {37, 32}, {255, 256}};
    for (const Row& row : rows) {
        SCOPED_TRACE("offset " + std::to_string(row.offset) + ", max block " + std::to_string(row.maxBlock));
        auto changed = started(row.maxBlock);
        auto reference = started(row.maxBlock);
        ASSERT_TRUE(changed && reference);
        const std::vector<float> a = runBlock(*changed, 256, {{kOutputGainId, row.offset, 12.0}});
        // The reference gets an event at the same offset, so the two runs differ in the value
        // alone, 12 against 0, and not in where an event falls.
        const std::vector<float> b = runBlock(*reference, 256, {{kOutputGainId, row.offset, 0.0}});
        for (uint32_t i = 0; i < row.offset; ++i)
            ASSERT_EQ(a[i], b[i]) << "sample " << i;
        EXPECT_NE(a[row.offset], b[row.offset]);
        EXPECT_EQ(changed->value(kOutputGainId), 12.0);
    }
}

TEST(ClapProcess, SoundsLikeTheVst3BuildForTheSameSettingsAndBlocks)
{
    std::string error;
    // Declared before the plug-in made from it, so it is destroyed later and the code stays loaded
    // while the instance is torn down.
    auto vstModule = vst3host::Module::load(CORVANE_VST3_BUNDLE, &error);
    ASSERT_TRUE(vstModule) << error;
    auto vst = vst3host::Plugin::create(*vstModule, &error);
    ASSERT_TRUE(vst) << error;
    ASSERT_TRUE(vst->start(44100.0, 512));
    auto clap = started(512, 44100.0);
    ASSERT_TRUE(clap);

    // threshold, ratio, style, output gain, lookahead; some at once, some inside blocks
    const std::vector<std::tuple<clap_id, uint32_t, float>> settings = {
        {0, 0, -30.0f}, {1, 0, 8.0f}, {12, 0, 2.0f}, {kLookaheadId, 0, 3.0f}, {kOutputGainId, 77, 4.5f}, {0, 300, -18.0f}};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
    // Uneven lengths, down to a single frame, vary where blocks start. The settings at 0, 77 and
    // 300 all fall into the first 512 frames; the later calls compare how the state carries on.
    const uint32_t sizes[] = {512, 33, 1, 480, 256, 512};
    uint32_t at = 0;
    for (uint32_t frames : sizes) {
        Stereo a(frames), b(frames);
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                a.in[static_cast<size_t>(c)][i] = b.in[static_cast<size_t>(c)][i] = noise(random);
        for (const auto& [id, time, plain] : settings) {
            // Times count from the start of the run. Only those in [at, at + frames) belong to
            // this call, so each setting is sent once.
            if (time < at || time >= at + frames)
                continue;
            clap->addEvent(id, time - at, plain);
            // CLAP events carry plain values and VST 3 changes normalized ones. The conversion can
            // round, which the 1e-5 tolerance below leaves room for.
            vst->changes().add(id, static_cast<Steinberg::int32>(time - at), oracle().param(id)->toNormalized(plain));
        }
        ASSERT_EQ(clap->process(a.inPtr, a.outPtr, 2, frames), CLAP_PROCESS_CONTINUE);
        ASSERT_EQ(vst->process(b.inPtr, b.outPtr, 2, static_cast<Steinberg::int32>(frames)), Steinberg::kResultOk);
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                ASSERT_NEAR(a.out[static_cast<size_t>(c)][i], b.out[static_cast<size_t>(c)][i], 1e-5f)
                    << "channel " << c << ", sample " << at + i;
        at += frames;
    }
    // The lookahead moved the latency: after the restart it asked for, both report the same.
    EXPECT_EQ(clap->record().restarts, 1);
    // The CLAP side holds its latency while active, so it has to go through deactivate and
    // activate before the two builds can be compared.
    clap->deactivate();
    ASSERT_TRUE(clap->activate(44100.0, 1, 512));
    EXPECT_EQ(static_cast<int32_t>(clap->latency()), vst->latency());
}

TEST(ClapState, RoundTripsAndARefusedStreamChangesNothing)
{
    auto source = newPlugin();
    ASSERT_TRUE(source);
    source->addEvent(0, 0, -24.0);
    source->addEvent(12, 0, 3.0);
    source->addEvent(kBypassId, 0, 1.0);
    source->flush();
    std::vector<uint8_t> saved;
    ASSERT_TRUE(source->save(saved));
    // The rows below cut the block at byte 8, so there must be a payload beyond that header.
    ASSERT_GT(saved.size(), 8u);
    EXPECT_EQ(std::memcmp(saved.data(), "ZRS1", 4), 0);

    auto target = newPlugin();
    ASSERT_TRUE(target);
    // A reader that hands out one byte at a time still reads the whole block.
    claphost::MemoryStream trickle;
    trickle.bytes = saved;
    trickle.chunk = 1;
    ASSERT_TRUE(target->load(trickle));
    EXPECT_EQ(target->value(0), -24.0);
    EXPECT_EQ(target->value(12), 3.0);
    EXPECT_EQ(target->value(kBypassId), 1.0);
    EXPECT_GE(target->record().rescans, 1);
    std::vector<uint8_t> again;
    ASSERT_TRUE(target->save(again));
    EXPECT_EQ(again, saved);

    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        bool fail;
    };
    std::vector<uint8_t> badMagic = saved;
    badMagic[0] = 'X';
    std::vector<uint8_t> garbled = saved;
    // Starting at 8 keeps the header intact, so the refusal has to come from the payload. XOR with
    // a nonzero constant changes each byte.
    for (size_t i = 8; i < garbled.size(); ++i)
        garbled[i] = static_cast<uint8_t>(garbled[i] ^ 0x5A);
    const Row rows[] = {
        {"empty", {}, false},
        {"header only", std::vector<uint8_t>(saved.begin(), saved.begin() + 8), false},
        {"ends early", std::vector<uint8_t>(saved.begin(), saved.end() - 1), false},
        {"bad magic", badMagic, false},
        {"garbled payload", garbled, false},
        {"stream errs", saved, true},
    };
    // A new instance doesn't hold the saved values, so a load that applied some of them before
    // failing would show in the bytes saved after it. The rows share it, and each is compared with
    // the same first save.
    auto fresh = newPlugin();
    ASSERT_TRUE(fresh);
    std::vector<uint8_t> before;
    ASSERT_TRUE(fresh->save(before));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        claphost::MemoryStream stream;
        stream.bytes = row.bytes;
        stream.fail = row.fail;
        EXPECT_FALSE(fresh->load(stream));
        std::vector<uint8_t> after;
        ASSERT_TRUE(fresh->save(after));
        EXPECT_EQ(after, before);
    }
    EXPECT_FALSE(fresh->state()->load(fresh->plugin(), nullptr));
    EXPECT_FALSE(fresh->state()->save(fresh->plugin(), nullptr));
    claphost::MemoryStream failing;
    failing.fail = true;
    const clap_ostream out = failing.out();
    EXPECT_FALSE(fresh->state()->save(fresh->plugin(), &out));
}

TEST(ClapLatency, AMovedLookaheadAsksForOneRestartAndIsAnsweredAfterIt)
{
    auto plugin = started(256, 48000.0);
    ASSERT_TRUE(plugin);
    const uint32_t before = plugin->latency();
    runBlock(*plugin, 256, {{kLookaheadId, 10, 5.0}});
    EXPECT_EQ(plugin->record().restarts, 1);
    EXPECT_EQ(plugin->latency(), before);  // fixed while active
    // A second move while the request is still open, then a block without events: neither may ask
    // again.
    runBlock(*plugin, 256, {{kLookaheadId, 0, 6.0}});
    runBlock(*plugin, 256, {});
    EXPECT_EQ(plugin->record().restarts, 1);  // one request until the host restarts

    plugin->deactivate();
    ASSERT_TRUE(plugin->activate(48000.0, 1, 256));
    // The last value counts: 6 ms at 48 samples per ms is 288, not the 240 of the first move.
    EXPECT_EQ(plugin->latency(), static_cast<uint32_t>(std::lround(6.0 * 48.0)));
    runBlock(*plugin, 256, {{kOutputGainId, 0, 3.0}});
    EXPECT_EQ(plugin->record().restarts, 1);  // nothing that moves the latency

    // While inactive the host's latency callback hears of it at once.
    plugin->deactivate();
    plugin->addEvent(kLookaheadId, 0, 2.0);
    plugin->flush();
    // The count covers the instance's whole life, so this also shows that neither the moves made
    // while active nor the reactivation called it.
    EXPECT_EQ(plugin->record().latencyChanged, 1);
    EXPECT_EQ(plugin->latency(), static_cast<uint32_t>(std::lround(2.0 * 48.0)));
}

}  // namespace
}  // namespace corvane::claptest
