// The binding in-process, where the module's insides are not reachable through the host
// interfaces: the transport slot the editor reads and text conversion limits.
#include "compressor/CompressorEffect.h"
#include "effect/ParamTable.h"
#include "vst3/Utf16.h"
#include "vst3/ZRParameter.h"
#include "vst3/ZRVST3Effect.h"

#include "tools/vst3host/Host.h"

#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace corvane::vst3 {
namespace {

using Steinberg::Vst::ProcessContext;

// Calls the VST3 component and its helpers directly inside the test process, which gives access to
// state that the host interfaces do not show. The transport tests pass process() a host context
// and read the beat slot it fills for the panel: what it holds, and when it is stored again. The
// others check the processor's floating-point modes around a call and the limits of converting
// text between UTF-8 and UTF-16. A component is initialized first, then set up and activated where
// the test needs it, then processed, and at the end terminated and released.
struct TransportRow {
    const char* name;
    Steinberg::uint32 state;
    double tempo;
    // The position and barStart count quarter notes whatever the signature, while expBar counts
    // bars.
    double q;
    int numerator, denominator;
    double barStart;
    // expected
    int valid, playing, expNumerator, expDenominator;
    double expTempo, expBar, expBarsPerSecond;
};

// A position needs both flags; with either one missing the slot is marked not valid.
constexpr Steinberg::uint32 kTime = ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid;
constexpr Steinberg::uint32 kPlay = ProcessContext::kPlaying;
constexpr Steinberg::uint32 kSig = ProcessContext::kTimeSigValid;
constexpr Steinberg::uint32 kBar = ProcessContext::kBarPositionValid;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A bar has numerator * 4 / denominator quarter notes, 3.5 in 7/8, so position 7 is bar 2.0. With
// a bar start of 12 in 3/4, position 13 is 12 / 3 bars plus 1 / 3. A bar start counts only when
// less than a bar behind the position: 4 against 10 in 4/4 is 6 behind, so the result is plain 10
// / 4 = 2.5. Rows that are not valid expect 4/4 and zeros, even where the host gave 3/4.
const TransportRow kTransportRows[] = {
    {"4/4 playing", kTime | kPlay | kSig, 120, 6, 4, 4, 0, 1, 1, 4, 4, 120, 1.5, 0.5},
    {"7/8 is 3.5 quarter notes", kTime | kPlay | kSig, 120, 7, 7, 8, 0, 1, 1, 7, 8, 120, 2.0, 120 / 60.0 / 3.5},
    {"stopped", kTime | kSig, 90, 8, 4, 4, 0, 1, 0, 4, 4, 90, 2.0, 0.0},
    {"tempo 0", kTime | kPlay | kSig, 0, 6, 4, 4, 0, 0, 0, 4, 4, 0, 0, 0},
    {"tempo 1000", kTime | kPlay | kSig, 1000, 6, 3, 4, 0, 0, 0, 4, 4, 0, 0, 0},
    {"no tempo flag", ProcessContext::kProjectTimeMusicValid | kPlay, 120, 6, 4, 4, 0, 0, 0, 4, 4, 0, 0, 0},
    {"no project time flag", ProcessContext::kTempoValid | kPlay, 120, 6, 4, 4, 0, 0, 0, 4, 4, 0, 0, 0},
    {"position not finite", kTime | kPlay, 120, kInf, 4, 4, 0, 0, 0, 4, 4, 0, 0, 0},
    {"signature not flagged", kTime | kPlay, 120, 6, 3, 4, 0, 1, 1, 4, 4, 120, 1.5, 0.5},
    {"signature out of range", kTime | kPlay | kSig, 120, 6, 65, 0, 0, 1, 1, 4, 4, 120, 1.5, 0.5},
    {"bar start anchors the count", kTime | kPlay | kSig | kBar, 120, 13, 3, 4, 12, 1, 1, 3, 4, 120,
     1.0 / 3.0 + 4.0, 120 / 60.0 / 3.0},
    {"bar start ahead of q is ignored", kTime | kSig | kBar, 120, 6, 4, 4, 8, 1, 0, 4, 4, 120, 1.5, 0},
    {"bar start a bar or more behind is ignored", kTime | kSig | kBar, 120, 10, 4, 4, 4, 1, 0, 4, 4, 120,
     2.5, 0},
};

// GoogleTest finds this through the argument's namespace and prints a failing row by name instead
// of as raw bytes.
void PrintTo(const TransportRow& row, std::ostream* os)
{
    *os << row.name;
}

class Vst3Transport : public ::testing::TestWithParam<TransportRow> {};

TEST_P(Vst3Transport, SlotHoldsTheHostPosition)
{
    const TransportRow& row = GetParam();
    auto* component = new ZRVST3Effect();
    ASSERT_EQ(component->initialize(nullptr), Steinberg::kResultOk);

    ProcessContext context{};
    context.state = row.state;
    context.tempo = row.tempo;
    context.projectTimeMusic = row.q;
    context.timeSigNumerator = row.numerator;
    context.timeSigDenominator = row.denominator;
    context.barPositionMusic = row.barStart;
    // No buses or samples are set, which leaves only the transport to work on.
    Steinberg::Vst::ProcessData data;
    data.processContext = &context;

    const QVKBeatSlot& slot = component->effect().beatSlots()[0];
    // Reading the clock on both sides of the call gives the range in which the slot's write time
    // must lie.
    const double before = qvk_beat_host_seconds(qvk_beat_host_ticks());
    ASSERT_EQ(component->process(data), Steinberg::kResultOk);
    const double after = qvk_beat_host_seconds(qvk_beat_host_ticks());

    // One store adds 2 to the sequence, so 2 means exactly one store since the component was made.
    EXPECT_EQ(slot.sequence, 2u);
    const QVKBeatTransport& t = slot.transport;
    EXPECT_EQ(t.valid, row.valid);
    EXPECT_EQ(t.playing, row.playing);
    EXPECT_EQ(t.numerator, row.expNumerator);
    EXPECT_EQ(t.denominator, row.expDenominator);
    EXPECT_DOUBLE_EQ(t.tempo, row.expTempo);
    EXPECT_NEAR(t.bar, row.expBar, 1e-12);
    EXPECT_NEAR(t.barsPerSecond, row.expBarsPerSecond, 1e-12);
    EXPECT_EQ(t.barTime, t.writeTime);
    EXPECT_GE(t.writeTime, before);
    EXPECT_LE(t.writeTime, after);
    // The MIDI-clock slot is never written.
    EXPECT_EQ(component->effect().beatSlots()[1].sequence, 0u);

    // A block without a context leaves the slot alone.
    data.processContext = nullptr;
    ASSERT_EQ(component->process(data), Steinberg::kResultOk);
    EXPECT_EQ(slot.sequence, 2u);

    component->terminate();
    component->release();
}

// The slot is stored again only when the panel, which extrapolates the bar from (bar,
// barTime, barsPerSecond) and trusts a snapshot for 0.5 s, would compute something else:
// a change of state, signature or tempo, a jump, or 10 ms of audio since the last store.
// Steps at 48 kHz, 120 bpm (0.5 bars per second in 4/4); each block moves q by its samples
// unless the step says otherwise.
TEST(Vst3Transport, SlotIsStoredWhenThePanelWouldComputeSomethingElse)
{
    // change alters the context just before the block, and its effect stays for the later steps,
    // so their order matters. As a plain function pointer it takes only lambdas without captures.
    struct Step {
        const char* name;
        int samples;
        void (*change)(ProcessContext&);
        bool stored;
    };
    // 160 samples at 48 kHz last 3.33 ms, so the third block after the first store reaches 10 ms.
    // A shift of 0.001 quarter notes at 120 bpm is 0.5 ms and passes as no jump.
    const Step steps[] = {
        {"first block after activation", 160, [](ProcessContext&) {}, true},
        {"3.3 ms on, where the last one extrapolates to", 160, [](ProcessContext&) {}, false},
        {"6.7 ms on", 160, [](ProcessContext&) {}, false},
        {"10 ms on: refreshed", 160, [](ProcessContext&) {}, true},
        {"a jump of a bar", 160, [](ProcessContext& c) { c.projectTimeMusic += 4.0; }, true},
        {"a position 0.5 ms off", 160, [](ProcessContext& c) { c.projectTimeMusic += 0.001; }, false},
        {"tempo", 160, [](ProcessContext& c) { c.tempo = 121.0; }, true},
        {"signature", 160, [](ProcessContext& c) { c.timeSigNumerator = 3; }, true},
        {"stopped", 160, [](ProcessContext& c) { c.state &= ~ProcessContext::kPlaying; }, true},
        {"stopped, standing", 160, [](ProcessContext&) {}, false},
        {"stopped, located", 160, [](ProcessContext& c) { c.projectTimeMusic += 0.25; }, true},
        {"no tempo: not valid", 160, [](ProcessContext& c) { c.state &= ~ProcessContext::kTempoValid; }, true},
        {"still not valid", 160, [](ProcessContext&) {}, false},
        {"playing again", 160,
         [](ProcessContext& c) { c.state |= ProcessContext::kTempoValid | ProcessContext::kPlaying; }, true},
        {"a block of no samples", 0, [](ProcessContext&) {}, false},
    };
    auto* component = new ZRVST3Effect();
    ASSERT_EQ(component->initialize(nullptr), Steinberg::kResultOk);
    Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 512, 48000.0};
    ASSERT_EQ(component->setupProcessing(setup), Steinberg::kResultOk);
    ASSERT_EQ(component->setActive(true), Steinberg::kResultOk);

    ProcessContext context{};
    context.state = kTime | kPlay | kSig;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    Steinberg::Vst::ProcessData data;  // no buses: only the transport and the sample count
    data.processContext = &context;
    const QVKBeatSlot& slot = component->effect().beatSlots()[0];
    uint32_t sequence = slot.sequence;
    for (const Step& step : steps) {
        step.change(context);
        data.numSamples = step.samples;
        const double before = qvk_beat_host_seconds(qvk_beat_host_ticks());
        ASSERT_EQ(component->process(data), Steinberg::kResultOk);
        EXPECT_EQ(slot.sequence, sequence + (step.stored ? 2u : 0u)) << step.name;
        sequence = slot.sequence;
        const QVKBeatTransport& t = slot.transport;
        // Without a store the slot still holds an earlier block's values, which need not match
        // this context.
        if (step.stored) {
            EXPECT_GE(t.writeTime, before) << step.name;
            EXPECT_EQ(t.barTime, t.writeTime) << step.name;
            // The divisor is the quarter notes per bar of the slot's own signature. Multiplying by
            // valid makes the expected bar 0 in the step without a tempo.
            EXPECT_DOUBLE_EQ(t.bar, context.projectTimeMusic / (t.numerator * 4.0 / t.denominator) * t.valid) << step.name;
        }
        // A stopped host keeps its position. At 120 bpm a playing one moves by 160 / 48000 * 120 /
        // 60 = 0.00667 quarter notes, just as the slot extrapolates, so the next step starts
        // without a jump.
        if (context.state & kPlay)
            context.projectTimeMusic += step.samples / 48000.0 * context.tempo / 60.0;
    }
    // Activation starts over: its first block stores whatever it holds.
    ASSERT_EQ(component->setActive(false), Steinberg::kResultOk);
    ASSERT_EQ(component->setActive(true), Steinberg::kResultOk);
    ASSERT_EQ(component->process(data), Steinberg::kResultOk);
    EXPECT_EQ(slot.sequence, sequence + 2u);

    component->terminate();
    component->release();
}

INSTANTIATE_TEST_SUITE_P(Rows, Vst3Transport, ::testing::ValuesIn(kTransportRows),
                         [](const auto& info) {
                             // GoogleTest does not accept spaces or slashes in test names, so "4/4
                             // playing" becomes "44playing". Row names must still differ after
                             // that.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

#if defined(__SSE__) || defined(__x86_64__)
// The host call holds our floating-point modes once for all its sub-blocks, the effect none of
// its own: inside, subnormal input reads as 0, so a dry signal of nothing but subnormals
// leaves silence in every sub-block; afterwards the caller's modes are back as they were,
// whichever it had (its exception flags are not modes).
TEST(Vst3Process, HostCallFlushesSubnormalsAndRestoresTheCallersModes)
{
    const unsigned original = _mm_getcsr();
    // About 1.4e-42, still far below the smallest normal float of about 1.2e-38.
    const float tiny = std::numeric_limits<float>::denorm_min() * 1000.0f;
    for (unsigned callerModes : {0x0000u, 0x8040u, 0x6000u /* rounding towards zero */}) {
        auto* component = new ZRVST3Effect();
        ASSERT_EQ(component->initialize(nullptr), Steinberg::kResultOk);
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 512, 48000.0};
        ASSERT_EQ(component->setupProcessing(setup), Steinberg::kResultOk);
        // Takes plain units and sends them normalized. The mix set with it lets the dry signal
        // through, so input that was not flushed would show in the output.
        auto set = [&](unsigned id, float plain) {
            component->setParamNormalized(id, component->plainParamToNormalized(id, plain));
        };
        set(compressor::kMixId, 50.0f);
        set(compressor::kDryGainId, 0.0f);
        ASSERT_EQ(component->setActive(true), Steinberg::kResultOk);

        // The outputs start at 1, so a sample that is never written fails the check. The right
        // input is negative; even if it is flushed to -0.0, that compares equal to 0.
        std::vector<float> inL(400, tiny), inR(400, -tiny), outL(400, 1.0f), outR(400, 1.0f);
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {outL.data(), outR.data()};
        Steinberg::Vst::AudioBusBuffers in{}, out{};
        in.numChannels = out.numChannels = 2;
        in.channelBuffers32 = ins;
        out.channelBuffers32 = outs;
        vst3host::ParameterChanges changes;
        changes.add(compressor::kOutputGainId, 150, component->plainParamToNormalized(compressor::kOutputGainId, 0.0f));
        Steinberg::Vst::ProcessData data;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = 400;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = &changes;  // two sub-blocks, split at 150

        // 0xE040 is 0x8040 | 0x6000, the bits that any round sets, so each round starts with its
        // own modes and no others.
        _mm_setcsr((original & ~0xE040u) | callerModes);
        const unsigned before = _mm_getcsr();
        const Steinberg::tresult result = component->process(data);
        const unsigned after = _mm_getcsr();
        // Put back before the assertions: a failed ASSERT returns at once and would carry the
        // altered modes into later tests.
        _mm_setcsr(original);
        ASSERT_EQ(result, Steinberg::kResultOk);
        // Arithmetic may raise these flags and they stay set, so they are left out of the
        // comparison.
        constexpr unsigned kFlags = 0x3Fu;
        EXPECT_EQ(after & ~kFlags, before & ~kFlags) << callerModes;
        for (size_t i = 0; i < outL.size(); ++i)
            ASSERT_TRUE(outL[i] == 0.0f && outR[i] == 0.0f) << callerModes << " at " << i;
        component->setActive(false);
        component->terminate();
        component->release();
    }
}
#endif

TEST(Vst3Text, Utf16CutKeepsSurrogatePairsWhole)
{
    char16_t out[128];
    // 126 ASCII letters then a character outside the BMP: the pair does not fit in 127.
    std::string text(126, 'a');
    text += "\xF0\x9F\x8E\xB5";  // U+1F3B5
    ASSERT_TRUE(utf8ToUtf16(text, out, 128));
    // One of the 128 units is for the terminating zero. 126 + 2 exceeds 127, so the pair is
    // dropped whole; with 125 letters, 125 + 2 = 127 just fits.
    EXPECT_EQ(std::u16string(out).size(), 126u);
    text = std::string(125, 'a') + "\xF0\x9F\x8E\xB5";
    ASSERT_TRUE(utf8ToUtf16(text, out, 128));
    EXPECT_EQ(std::u16string(out), std::u16string(125, u'a') + u"\U0001F3B5");
    // 200 two-byte characters are cut to 127 code units.
    std::string accents;
    for (int i = 0; i < 200; ++i)
        accents += "\xC3\xA9";
    ASSERT_TRUE(utf8ToUtf16(accents, out, 128));
    EXPECT_EQ(std::u16string(out), std::u16string(127, u'\u00E9'));

    // A sequence cut short, an overlong form, an encoded surrogate and a byte that UTF-8 never
    // uses. One bad byte refuses the whole text and empties out, even after a good first letter.
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "a\xFFz"}) {
        EXPECT_FALSE(utf8ToUtf16(bad, out, 128)) << bad;
        EXPECT_EQ(out[0], 0);
    }

    char utf8[8];
    // This direction does not cut. Three characters take 6 bytes and a zero, which fits in 8; a
    // text that is too long is refused and leaves an empty string.
    EXPECT_TRUE(utf16ToUtf8(u"\u00E9\u00E9\u00E9", utf8, sizeof utf8));
    EXPECT_STREQ(utf8, "\xC3\xA9\xC3\xA9\xC3\xA9");
    EXPECT_FALSE(utf16ToUtf8(u"\u00E9\u00E9\u00E9\u00E9", utf8, sizeof utf8));  // 8 bytes + NUL
    EXPECT_STREQ(utf8, "");
    // The first half of a surrogate pair without its second half has no UTF-8 form. Written as an
    // array, the text needs its own terminating zero.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_FALSE(utf16ToUtf8(lone, utf8, sizeof utf8));
    // A null pointer is read as an empty text, not as an error.
    EXPECT_TRUE(utf16ToUtf8(nullptr, utf8, sizeof utf8));
    EXPECT_STREQ(utf8, "");
}

TEST(Vst3Text, LongNamesAreCutInBothTitles)
{
    auto effect = desktop::createEffect();
    desktop::ParamSpec spec;
    spec.id = 3000;
    // 140 letters, cut to the 127 code units that a title holds beside its terminating zero. The
    // change of letter shows where the cut falls: 100 x and 27 y.
    spec.name = std::string(100, 'x') + std::string(40, 'y');
    ZRParameter parameter(spec, *effect, 0);
    const auto& info = parameter.getInfo();
    EXPECT_EQ(std::u16string(info.title), std::u16string(100, u'x') + std::u16string(27, u'y'));
    EXPECT_EQ(std::u16string(info.shortTitle), std::u16string(info.title));
    EXPECT_EQ(parameter.getPrecision(), 2);
}

}  // namespace
}  // namespace corvane::vst3
