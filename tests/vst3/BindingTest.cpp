// The binding in-process, where the module's insides are not reachable through the host
// interfaces: the transport slot the editor reads and text conversion limits.
#include "effect/CompressorEffect.h"
#include "vst3/Utf16.h"
#include "vst3/ZRParameter.h"
#include "vst3/ZRVST3Effect.h"

#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace corvane::vst3 {
namespace {

using Steinberg::Vst::ProcessContext;

// One host context and what the slot must hold after a single block. Rows are brace-initialised by
// position, so the inputs and then the expected values must keep this field order.
struct TransportRow {
    const char* name;
    Steinberg::uint32 state;
    double tempo;
    // Position in quarter notes, handed over as projectTimeMusic.
    double q;
    int numerator, denominator;
    double barStart;
    // expected
    int valid, playing, expNumerator, expDenominator;
    // expBar counts bars, with fractions, from project zero; expBarsPerSecond is 0 when stopped.
    double expTempo, expBar, expBarsPerSecond;
};

// Both flags are needed for a valid transport: the rows that drop either one expect valid 0.
constexpr Steinberg::uint32 kTime = ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid;
constexpr Steinberg::uint32 kPlay = ProcessContext::kPlaying;
constexpr Steinberg::uint32 kSig = ProcessContext::kTimeSigValid;
constexpr Steinberg::uint32 kBar = ProcessContext::kBarPositionValid;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A bar is numerator * 4 / denominator quarter notes, so 7/8 gives 3.5 and q 7 is bar 2.0.
// Rejected contexts expect 4/4 with everything else zero, whatever signature was sent. With a
// usable bar start the count is anchored there: q 13 in 3/4 with the bar at 12 gives 12/3 + 1/3. A
// start of 8 is past q 6, so plain 6/4 = 1.5 stands; a start of 4 is six quarters behind q 10,
// more than one 4/4 bar, so 10/4 = 2.5 stands.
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

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TransportRow; a failing row is then shown by name.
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
    // Default-constructed with no samples or buses, so each call carries only the context.
    Steinberg::Vst::ProcessData data;
    data.processContext = &context;

    // A reference, so the later checks see what each process() call publishes.
    const QVKBeatSlot& slot = component->effect().beatSlots()[0];
    // Clock readings on both sides of the call bound the writeTime the slot may carry.
    const double before = qvk_beat_host_seconds(qvk_beat_host_ticks());
    ASSERT_EQ(component->process(data), Steinberg::kResultOk);
    const double after = qvk_beat_host_seconds(qvk_beat_host_ticks());

    // A publication advances the sequence by two, and an odd value marks a write in progress.
    // Rejected contexts are published too, as valid 0.
    EXPECT_EQ(slot.sequence, 2u);
    const QVKBeatTransport& t = slot.transport;
    EXPECT_EQ(t.valid, row.valid);
    EXPECT_EQ(t.playing, row.playing);
    EXPECT_EQ(t.numerator, row.expNumerator);
    EXPECT_EQ(t.denominator, row.expDenominator);
    EXPECT_DOUBLE_EQ(t.tempo, row.expTempo);
    EXPECT_NEAR(t.bar, row.expBar, 1e-12);
    EXPECT_NEAR(t.barsPerSecond, row.expBarsPerSecond, 1e-12);
    // Exact equality: the bar position is stamped with the same clock reading as the write.
    EXPECT_EQ(t.barTime, t.writeTime);
    EXPECT_GE(t.writeTime, before);
    EXPECT_LE(t.writeTime, after);
    // The MIDI-clock slot is never written.
    EXPECT_EQ(component->effect().beatSlots()[1].sequence, 0u);

    // Each block publishes once; a block without a context leaves the slot alone.
    ASSERT_EQ(component->process(data), Steinberg::kResultOk);
    EXPECT_EQ(slot.sequence, 4u);
    data.processContext = nullptr;
    ASSERT_EQ(component->process(data), Steinberg::kResultOk);
    EXPECT_EQ(slot.sequence, 4u);

    component->terminate();
    component->release();
}

INSTANTIATE_TEST_SUITE_P(Rows, Vst3Transport, ::testing::ValuesIn(kTransportRows),
                         [](const auto& info) {
                             // Test names may not hold spaces or slashes, so "4/4 playing" becomes
                             // "44playing". Row names must stay distinct after this stripping.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

TEST(Vst3Text, Utf16CutKeepsSurrogatePairsWhole)
{
    char16_t out[128];
    // 126 ASCII letters then a character outside the BMP: the pair does not fit in 127.
    std::string text(126, 'a');
    text += "\xF0\x9F\x8E\xB5";  // U+1F3B5
    ASSERT_TRUE(utf8ToUtf16(text, out, 128));
    EXPECT_EQ(std::u16string(out).size(), 126u);
    // 125 letters plus the two units of the pair fill exactly 127, leaving one for the terminator.
    text = std::string(125, 'a') + "\xF0\x9F\x8E\xB5";
    ASSERT_TRUE(utf8ToUtf16(text, out, 128));
    EXPECT_EQ(std::u16string(out), std::u16string(125, u'a') + u"\U0001F3B5");
    // 200 two-byte characters are cut to 127 code units.
    std::string accents;
    for (int i = 0; i < 200; ++i)
        accents += "\xC3\xA9";
    ASSERT_TRUE(utf8ToUtf16(accents, out, 128));
    EXPECT_EQ(std::u16string(out), std::u16string(127, u'\u00E9'));

    // In turn: a cut-off sequence, an overlong form, an encoded surrogate and a byte UTF-8 never
    // uses. Failure leaves an empty string, even where a valid letter came first.
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "a\xFFz"}) {
        EXPECT_FALSE(utf8ToUtf16(bad, out, 128)) << bad;
        EXPECT_EQ(out[0], 0);
    }

    // Three two-byte characters and the NUL take 7 of the 8 bytes. In this direction text that
    // does not fit is refused and the output emptied, not cut.
    char utf8[8];
    EXPECT_TRUE(utf16ToUtf8(u"\u00E9\u00E9\u00E9", utf8, sizeof utf8));
    EXPECT_STREQ(utf8, "\xC3\xA9\xC3\xA9\xC3\xA9");
    EXPECT_FALSE(utf16ToUtf8(u"\u00E9\u00E9\u00E9\u00E9", utf8, sizeof utf8));  // 8 bytes + NUL
    EXPECT_STREQ(utf8, "");
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_FALSE(utf16ToUtf8(lone, utf8, sizeof utf8));
    // A null source counts as empty text and succeeds.
    EXPECT_TRUE(utf16ToUtf8(nullptr, utf8, sizeof utf8));
    EXPECT_STREQ(utf8, "");
}

TEST(Vst3Text, LongNamesAreCutInBothTitles)
{
    auto effect = desktop::createEffect();
    desktop::ParamSpec spec;
    spec.id = 3000;
    // 140 characters against 127 usable units: all 100 x and the first 27 y remain, which shows
    // that the end is what gets cut.
    spec.name = std::string(100, 'x') + std::string(40, 'y');
    ZRParameter parameter(spec, *effect, 0);
    const auto& info = parameter.getInfo();
    EXPECT_EQ(std::u16string(info.title), std::u16string(100, u'x') + std::u16string(27, u'y'));
    EXPECT_EQ(std::u16string(info.shortTitle), std::u16string(info.title));
    EXPECT_EQ(parameter.getPrecision(), 2);
}

}  // namespace
}  // namespace corvane::vst3
