// Buses, sample sizes and the audio path: sub-blocks split at event offsets, events past the
// block, blocks without audio, the event limit, bypass under lookahead, odd block lengths.
#include "ModuleSupport.h"

#include <random>

namespace corvane::vst3test {
namespace {

// Sends audio blocks to the built module and judges it by two kinds of evidence: output samples,
// compared exactly with a second instance or a computed signal, and parameter values read back
// from the saved state after the block. A case goes from a new instance through arrangement or
// controller values to start, then queued changes, then process. Where audio or values from one
// row must not affect the next, the loop builds a new instance for each.
constexpr double kRate = 48000.0;

// Null only if the instance cannot be made. A refused start is recorded as a failure but the
// instance is still returned.
std::unique_ptr<Plugin> started(sb::int32 maxBlock = 1024,
                                vst::SpeakerArrangement arrangement = vst::SpeakerArr::kStereo)
{
    auto plugin = newPlugin();
    if (plugin && !plugin->start(kRate, maxBlock, arrangement))
        ADD_FAILURE() << "start refused";
    return plugin;
}

TEST(Vst3Buses, OnlyMatchingMonoOrStereoArrangementsAreAccepted)
{
    auto plugin = newPlugin();
    ASSERT_TRUE(plugin);
    using namespace vst::SpeakerArr;
    struct Row {
        vst::SpeakerArrangement in, out;
        bool accepted;
    };
    const Row rows[] = {
        {kStereo, kStereo, true}, {kMono, kMono, true},   {kMono, kStereo, false},
        {kStereo, kMono, false},  {k51, k51, false},      {kEmpty, kEmpty, false},
    };
    for (const Row& row : rows) {
        // Start from stereo so a refusal shows that nothing moved.
        ASSERT_EQ(plugin->setArrangement(kStereo, kStereo), sb::kResultTrue);
        EXPECT_EQ(plugin->setArrangement(row.in, row.out), row.accepted ? sb::kResultTrue : sb::kResultFalse)
            << row.in << " -> " << row.out;
        vst::SpeakerArrangement in = 0, out = 0;
        plugin->processor()->getBusArrangement(vst::kInput, 0, in);
        plugin->processor()->getBusArrangement(vst::kOutput, 0, out);
        EXPECT_EQ(in, row.accepted ? row.in : kStereo);
        EXPECT_EQ(out, row.accepted ? row.out : kStereo);
    }
    // The module has one bus each way: two per side are refused even though each is stereo, and so
    // is a missing array with a count of 1.
    vst::SpeakerArrangement two[2] = {kStereo, kStereo};
    EXPECT_EQ(plugin->processor()->setBusArrangements(two, 2, two, 2), sb::kResultFalse);
    EXPECT_EQ(plugin->processor()->setBusArrangements(nullptr, 1, two, 1), sb::kResultFalse);

    ASSERT_EQ(plugin->setArrangement(kMono, kMono), sb::kResultTrue);
    vst::BusInfo info{};
    ASSERT_EQ(plugin->component()->getBusInfo(vst::kAudio, vst::kOutput, 0, info), sb::kResultOk);
    EXPECT_EQ(vst3host::toUtf8(info.name), "Output");
    EXPECT_EQ(info.channelCount, 1);
    EXPECT_EQ(info.busType, vst::kMain);
    EXPECT_EQ(info.flags, vst::BusInfo::kDefaultActive);
    ASSERT_EQ(plugin->component()->getBusInfo(vst::kAudio, vst::kInput, 0, info), sb::kResultOk);
    EXPECT_EQ(vst3host::toUtf8(info.name), "Input");
}

TEST(Vst3Buses, MonoActivationProcessesOneChannel)
{
    auto plugin = started(256, vst::SpeakerArr::kMono);
    ASSERT_TRUE(plugin);
    Buffers buffers(1, 256);
    buffers.fill(0.25f);
    ASSERT_EQ(plugin->process(buffers.inPtr.data(), buffers.outPtr.data(), 1, 256), sb::kResultOk);
    // At the defaults a -12 dBFS input stays under the 0 dB threshold: unity, sample for sample.
    for (float s : buffers.out[0])
        ASSERT_EQ(s, 0.25f);
}

TEST(Vst3Buses, SixtyFourBitProcessingIsRefused)
{
    auto plugin = newPlugin();
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->processor()->canProcessSampleSize(vst::kSample64), sb::kResultFalse);
    EXPECT_EQ(plugin->processor()->canProcessSampleSize(vst::kSample32), sb::kResultTrue);
    EXPECT_FALSE(plugin->start(kRate, 512, vst::SpeakerArr::kStereo, vst::kSample64));
    // Everything here is valid except the last field, a sample rate of 0, so the refusal can only
    // come from that.
    vst::ProcessSetup broken{vst::kRealtime, vst::kSample32, 512, 0.0};
    EXPECT_EQ(plugin->processor()->setupProcessing(broken), sb::kResultFalse);
    EXPECT_TRUE(plugin->start(kRate, 512));
    void* obj = nullptr;
    ASSERT_EQ(plugin->processor()->queryInterface(vst::IProcessContextRequirements_iid, &obj), sb::kResultOk);
    auto* requirements = static_cast<vst::IProcessContextRequirements*>(obj);
    EXPECT_EQ(requirements->getProcessContextRequirements(), 0x4CCu);
    requirements->release();
    EXPECT_EQ(plugin->processor()->getTailSamples(), 0u);
}

// Output of one stereo block of constant input, with the given changes queued before it.
std::vector<float> runBlock(Plugin& plugin, int frames,
                            const std::vector<std::tuple<vst::ParamID, int, double>>& points)
{
    for (const auto& [id, offset, value] : points)
        plugin.changes().add(id, offset, value);
    // Both channels carry the same constant, so any step in the output comes from the changes, and
    // the left channel can stand for both. 0.1 is -20 dBFS, below a threshold of -10 dB and above
    // one of -30 dB.
    Buffers buffers(2, frames);
    buffers.fill(0.1f);
    EXPECT_EQ(plugin.process(buffers.inPtr.data(), buffers.outPtr.data(), 2, frames), sb::kResultOk);
    return buffers.out[0];
}

TEST(Vst3Process, AChangeActsFromItsOffsetNotBefore)
{
    const double loud = normalized(kOutputGainId, 12.0f);
    struct Row {
        int offset;
        int maxBlock;
    };
    // Offsets inside a sub-block of the host's maximum, at the start, and past a block limit.
    const Row rows[] = {{100, 1024}, {1, 1024}, {37, 32}, {255, 256}};
    for (const Row& row : rows) {
        SCOPED_TRACE("offset " + std::to_string(row.offset) + ", max block " + std::to_string(row.maxBlock));
        auto changed = started(row.maxBlock);
        auto reference = started(row.maxBlock);
        ASSERT_TRUE(changed && reference);
        // Gives 256 for each row. With a maximum of 32 the block is eight times too long, so the
        // change at 37 falls 5 samples into the second piece.
        const int frames = std::min(256, row.maxBlock * 8);
        const std::vector<float> a = runBlock(*changed, frames, {{kOutputGainId, row.offset, loud}});
        // The reference splits at the same offset, with the value it already has.
        const std::vector<float> b =
            runBlock(*reference, frames, {{kOutputGainId, row.offset, normalized(kOutputGainId, 0.0f)}});
        // Exact equality, so even one sample of early gain fails. It relies on both instances
        // processing identical pieces.
        for (int i = 0; i < row.offset; ++i)
            ASSERT_EQ(a[static_cast<size_t>(i)], b[static_cast<size_t>(i)]) << "sample " << i;
        EXPECT_NE(a[static_cast<size_t>(row.offset)], b[static_cast<size_t>(row.offset)]);
    }
}

TEST(Vst3Process, PointsAtOneOffsetKeepArrivalOrderAndLatePointsStillApply)
{
    auto plugin = started();
    auto reference = started();
    ASSERT_TRUE(plugin && reference);
    // Two points share offset 50, so the later -10 dB must win; the one at 300 lies 44 samples
    // past the end of the block.
    const std::vector<float> a = runBlock(*plugin, 256,
                                          {{kThresholdId, 50, normalized(kThresholdId, -30.0f)},
                                           {kThresholdId, 50, normalized(kThresholdId, -10.0f)},
                                           {kOutputGainId, 300, normalized(kOutputGainId, 12.0f)}});
    const std::vector<float> b =
        runBlock(*reference, 256, {{kThresholdId, 50, normalized(kThresholdId, -10.0f)}});
    const Snapshot s = snapshot(*plugin);
    EXPECT_FLOAT_EQ(s.values.at(kThresholdId), -10.0);
    EXPECT_FLOAT_EQ(s.values.at(kOutputGainId), 12.0);
    // -30 dB would compress this input: it never acted, and the late gain change came after
    // the block's audio.
    EXPECT_EQ(a, b);
}

TEST(Vst3Process, BlocksWithoutAudioStillApplyTheirChanges)
{
    struct Row {
        const char* name;
        bool noBuses;
        int frames;
        int channels;
        // False passes null buffer arrays while the channel count stays as given, a separate case
        // from having no buses.
        bool buffers;
    };
    const Row rows[] = {
        {"zero samples", false, 0, 2, true},
        {"no buses", true, 256, 0, false},
        {"buses without buffers", false, 256, 2, false},
        {"zero channels", false, 256, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto plugin = started(256);
        ASSERT_TRUE(plugin);
        Buffers buffers(2, 256);
        vst3host::ParameterChanges changes;
        // Offsets 10 and 20 lie past the end of the zero-sample row, and 400 past the end of every
        // row; each point must still be applied.
        changes.add(kThresholdId, 10, normalized(kThresholdId, -24.0f));
        changes.add(kBypassId, 20, 1.0);
        changes.add(kStyleId, 400, normalized(kStyleId, 5.0f));
        vst3host::EventList notes;
        // The module has no event input, so a note sent along must be ignored without failing the
        // block.
        notes.noteOn(0, 0, 60, 0.8f);
        Plugin::Block block;
        block.noBuses = row.noBuses;
        block.frames = row.frames;
        block.inputChannels = block.outputChannels = row.channels;
        block.inputs = row.buffers ? buffers.inPtr.data() : nullptr;
        block.outputs = row.buffers ? buffers.outPtr.data() : nullptr;
        block.inputChanges = &changes;
        block.events = &notes;
        EXPECT_EQ(plugin->process(block), sb::kResultOk);
        const Snapshot s = snapshot(*plugin);
        EXPECT_FLOAT_EQ(s.values.at(kThresholdId), -24.0);
        EXPECT_FLOAT_EQ(s.values.at(kStyleId), 5.0);
        EXPECT_TRUE(s.bypass);
    }
}

TEST(Vst3Process, KeepsTheFirst512PointsOfABlock)
{
    auto plugin = started(1024);
    ASSERT_TRUE(plugin);
    // first and second are the order of the two queues, and that order decides what is dropped.
    // Keeping points by offset would instead leave 256 of each.
    const vst::ParamID first = kThresholdId, second = 5;  // Makeup
    vst3host::ParameterChanges changes;
    // A rising ramp, so the value left at the end tells how many points of the queue were kept.
    // Offsets stay below 300, well inside the 1024 frames, so none is late.
    for (int i = 0; i < 300; ++i)
        changes.add(first, i, i / 600.0);
    for (int i = 0; i < 300; ++i)
        changes.add(second, i, i / 600.0);
    Buffers buffers(2, 1024);
    Plugin::Block block;
    block.inputs = buffers.inPtr.data();
    block.outputs = buffers.outPtr.data();
    block.inputChannels = block.outputChannels = 2;
    block.frames = 1024;
    block.inputChanges = &changes;
    ASSERT_EQ(plugin->process(block), sb::kResultOk);
    const Snapshot s = snapshot(*plugin);
    // 300 of the first queue and 212 of the second make 512; the rest are dropped.
    EXPECT_FLOAT_EQ(s.values.at(first), oracle().param(first)->toPlain(299 / 600.0));
    // 211 is the index of the 212th point: 211 / 600 is about 0.352, where the full queue would
    // reach 299 / 600, about 0.498.
    EXPECT_FLOAT_EQ(s.values.at(second), oracle().param(second)->toPlain(211 / 600.0));
}

TEST(Vst3Process, OutputSilenceFlagsAreCleared)
{
    auto plugin = started(64);
    ASSERT_TRUE(plugin);
    Buffers buffers(2, 64);
    vst::AudioBusBuffers in{}, out{};
    in.numChannels = out.numChannels = 2;
    in.channelBuffers32 = const_cast<float**>(buffers.inPtr.data());
    out.channelBuffers32 = buffers.outPtr.data();
    // One bit per channel, so 3 marks both channels silent. The input claims silence, yet the
    // output must not be flagged.
    in.silenceFlags = 3;
    for (int frames : {64, 0}) {
        // Set again each round, or the zero-sample call would find the flags already cleared by
        // the first.
        out.silenceFlags = 3;
        vst::ProcessData data;
        data.numSamples = frames;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        ASSERT_EQ(plugin->processor()->process(data), sb::kResultOk);
        EXPECT_EQ(out.silenceFlags, 0u) << frames << " samples";
    }
}

// Under bypass the output is the input delayed by exactly the reported latency, whatever
// the block lengths (0, odd, the maximum) and with in-place buffers.
TEST(Vst3Process, BypassDelaysByTheReportedLatencyExactly)
{
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "separate buffers");
        auto plugin = newPlugin();
        ASSERT_TRUE(plugin);
        // Set before start, so the instance is activated with the lookahead and its latency
        // already in place.
        plugin->controller()->setParamNormalized(kLookaheadId, normalized(kLookaheadId, 5.0f));
        plugin->controller()->setParamNormalized(kBypassId, 1.0);
        ASSERT_TRUE(plugin->start(kRate, 512));
        const int latency = plugin->latency();
        // 5 ms at 48 samples per ms is 240 samples.
        EXPECT_EQ(latency, 240);

        // A fixed seed repeats the same noise on every run, and noise makes a shift of a single
        // sample visible.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
        const int total = 4000;
        std::vector<float> input(total), output;
        for (float& s : input)
            s = noise(random);
        const int lengths[] = {0, 1, 97, 512, 31, 0, 333, 512, 17, 255, 2, 511};
        int position = 0;
        // The automation parameter changes inside blocks must not disturb the bypassed path.
        for (size_t k = 0; position < total; ++k) {
            // One pass over the lengths adds up to 2271 samples, so the list is used nearly twice;
            // the last block is cut from 255 to 226 to end at 4000 exactly.
            const int frames = std::min(lengths[k % std::size(lengths)], total - position);
            // At least one frame, so a zero-length block still passes real channel pointers.
            Buffers buffers(2, std::max(frames, 1));
            for (int c = 0; c < 2; ++c)
                std::copy_n(input.begin() + position, frames, buffers.in[static_cast<size_t>(c)].begin());
            // Half the length keeps the offset inside the block; the value is 0.8 for even k and
            // 0.2 for odd, so the threshold keeps moving during the run.
            if (frames > 3)
                plugin->changes().add(kThresholdId, frames / 2, (k % 2) ? 0.2 : 0.8);
            float* const* out = inPlace ? const_cast<float* const*>(buffers.inPtr.data()) : buffers.outPtr.data();
            Plugin::Block block;
            block.inputs = buffers.inPtr.data();
            block.outputs = out;
            block.inputChannels = block.outputChannels = 2;
            block.frames = frames;
            ASSERT_EQ(plugin->process(block), sb::kResultOk);
            const auto& written = inPlace ? buffers.in : buffers.out;
            output.insert(output.end(), written[1].begin(), written[1].begin() + frames);
            position += frames;
        }
        ASSERT_EQ(output.size(), input.size());
        for (int i = 0; i < total; ++i) {
            // Samples 0 to 239 are the empty delay line; sample 240 is input 0. Equality is exact,
            // so bypass may not scale or round the signal.
            const float expected = i < latency ? 0.0f : input[static_cast<size_t>(i - latency)];
            ASSERT_EQ(output[static_cast<size_t>(i)], expected) << "sample " << i;
        }
    }
}

TEST(Vst3Process, BlocksLongerThanTheMaximumAreSplit)
{
    auto whole = newPlugin();
    auto pieces = newPlugin();
    ASSERT_TRUE(whole && pieces);
    for (Plugin* p : {whole.get(), pieces.get()}) {
        // At -30 dB the noise is well above the threshold, so the compressor works and its gain
        // has to carry over from piece to piece.
        p->controller()->setParamNormalized(kThresholdId, normalized(kThresholdId, -30.0f));
        ASSERT_TRUE(p->start(kRate, 64));
    }
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
    Buffers a(2, 200), b(2, 200);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 200; ++i)
            a.in[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                b.in[static_cast<size_t>(c)][static_cast<size_t>(i)] = noise(random);
    // A host that breaks its own maximum gets the same result as one that keeps it.
    ASSERT_EQ(whole->process(a.inPtr.data(), a.outPtr.data(), 2, 200), sb::kResultOk);
    // Pieces of 64, 64, 64 and 8 samples, each pointing further into the same arrays so the
    // outputs line up with the whole block.
    for (int p = 0; p < 200; p += 64) {
        const int n = std::min(64, 200 - p);
        const float* in[2] = {b.in[0].data() + p, b.in[1].data() + p};
        float* out[2] = {b.out[0].data() + p, b.out[1].data() + p};
        ASSERT_EQ(pieces->process(in, out, 2, n), sb::kResultOk);
    }
    EXPECT_EQ(a.out, b.out);
}

}  // namespace
}  // namespace corvane::vst3test
