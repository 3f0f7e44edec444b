// The effect model: value laws, registration, setValue, groups, presets and value texts.
//
// [SECTION] test effect
// [SECTION] value laws
// [SECTION] registration
// [SECTION] setValue
// [SECTION] groups, presets, texts
// [SECTION] beat clock
#include "effect/Effect.h"
#include "effect/ParamTable.h"
#include "effect/ValueText.h"
#include "effect/ViewOptions.h"
#include "tests/support/StubEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::desktop {
namespace {

// [SECTION] test effect

// A minimal concrete effect that records what reaches its "engine".
class TestEffect : public testsupport::StubEffect {
public:
    // Kind 0 is the default because it is the kind for which `addViewOptions` registers rows; the
    // tests below expect none from kinds 1 to 4 or 99.
    explicit TestEffect(int kind = 0) : kind_(kind) {}

    int viewKind() const override { return kind_; }
    // Keeps call order and repeats, so a test can check exactly which values were sent and how
    // often.
    void dspSet(uint32_t id, float plain) override { sent.emplace_back(id, plain); }
    // Only id 11 counts as changing latency. `setValue` is expected to return true for it alone,
    // so the answer reports possible latency change and not success.
    bool affectsLatency(uint32_t id) const override { return id == 11; }

    // Registration fills this too: `addTable` sends a default for each row. Clear it before
    // checking what a later `setValue` sends.
    ValueList sent;

private:
    int kind_;
};

// Fields not set here keep the defaults of `ParamSpec`; callers add unit, list, group or flags
// before registering the copy they get.
ParamSpec linear(uint32_t id, float lo, float hi, float def = 0)
{
    ParamSpec s;
    s.id = id;
    s.minValue = lo;
    s.maxValue = hi;
    s.defaultValue = def;
    return s;
}

// The empty string means no group, and `groups()` leaves such parameters out, so the compressor's
// table contributes only "Detector".
const char* groupForTable(uint32_t address)
{
    return address >= 20 ? "Detector" : "";
}

// The compressor's table as the effect sees it, plus the view options.
TestEffect& withCompressorTable(TestEffect& e)
{
    // Table rows go in first, so they take the first 23 places in `params()` and the view options
    // follow them.
    e.addTable<ZRCompressorParamInfo>(ZRCompressorParamCountGet(), ZRCompressorParamInfoAt, groupForTable);
    e.addViewOptions();
    return e;
}

// [SECTION] value laws

// Rows one way (plain to normalised, or back) or both.
TEST(ParamSpecLaws, ToNormalizedAndToPlain)
{
    TestEffect e;
    withCompressorTable(e);
    ParamSpec boolean = linear(1, 0, 1);
    // Unit 2 marks an on/off value: it snaps at one half in both directions, so 0.4 gives 0 and
    // 0.5 gives 1, with no list needed.
    boolean.unit = 2;
    // An empty range has no width to divide by, so the law has to answer 0 here and not NaN.
    ParamSpec flat = linear(2, 5, 5, 5);
    // The range 2 to 5 has four entries. Plain 4 is index 2 of 0 to 3, hence 2/3; going back, 0.3
    // * 4 = 1.2 lands in entry 1, which is plain 3.
    ParamSpec offsetList = linear(3, 2, 5);
    offsetList.list = {"a", "b", "c", "d"};

    // Bit flags, so `kBoth` is the other two together. Rows that clamp or snap lose information
    // and can only be checked one way.
    enum Way { kToNormalized = 1, kToPlain = 2, kBoth = 3 };
    struct Case {
        const ParamSpec* spec;
        float plain;
        double normalized;
        int way;
    };
    // The two directions of a list differ on purpose in these rows. An index is divided by the
    // entry count less one, so Style's 3 becomes 3/7, while a normalised value picks one of eight
    // equal slots: 0.125 * 8 = 1 gives entry 1, 0.124 * 8 = 0.992 gives entry 0. At 1.0 the slot
    // would be 8, so it is held at 7. Ratio's 10 gives 0.5 because it is the geometric mean of the
    // range's ends.
    const Case cases[] = {
        {e.param(1), 10.0f, 0.5, kBoth},                 // Ratio, logarithmic
        {e.param(1), 1.0f, 0.0, kToNormalized},
        {e.param(1), 100.0f, 1.0, kToNormalized},
        {e.param(1), 1000.0f, 1.0, kToNormalized},       // clamped first
        {e.param(6), 100.0f, 0.5, kBoth},                // Mix, linear
        {e.param(6), 0.0f, -1.0, kToPlain},              // clamped
        {e.param(6), 200.0f, 2.0, kToPlain},
        {e.param(0), -30.0f, 0.5, kToNormalized},        // Threshold
        {e.param(12), 3.0f, 3.0 / 7.0, kToNormalized},   // Style list
        {e.param(12), 3.4f, 3.0 / 7.0, kToNormalized},   // list values snap to entries
        {e.param(12), 3.5f, 4.0 / 7.0, kToNormalized},   // halves away from zero
        {e.param(12), 7.0f, 1.0, kToPlain},              // n = 1 is the last entry
        {e.param(12), 1.0f, 0.125, kToPlain},
        {e.param(12), 0.0f, 0.124, kToPlain},
        {e.param(13), 1.0f, 1.0, kToNormalized},         // Off,On list
        {e.param(13), 0.0f, 0.49, kToPlain},             // each entry owns half
        {e.param(13), 1.0f, 0.5, kToPlain},
        {e.param(21), 200.0f, std::log(10.0) / std::log(1000.0), kToNormalized},
        {e.param(2), 0.005f, 0.0, kToPlain},             // Attack minimum survives the round trip
        {e.param(2), 250.0f, 1.0, kToPlain},
        {&boolean, 0.0f, 0.0, kBoth},
        {&boolean, 0.4f, 0.0, kToNormalized},
        {&boolean, 0.5f, 1.0, kToNormalized},
        {&boolean, 0.0f, 0.49, kToPlain},
        {&boolean, 1.0f, 0.5, kToPlain},
        {&boolean, 1.0f, 1.0, kToPlain},
        {&flat, 5.0f, 0.0, kToNormalized},               // min = max
        {&flat, 100.0f, 0.0, kToNormalized},
        {&offsetList, 4.0f, 2.0 / 3.0, kToNormalized},   // list plain values start at minValue
        {&offsetList, 3.0f, 0.3, kToPlain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spec->name << " " << c.plain << " " << c.normalized);
        if (c.way & kToNormalized) {
            EXPECT_NEAR(c.spec->toNormalized(c.plain), c.normalized, 1e-6);
        }
        if (c.way & kToPlain) {
            EXPECT_FLOAT_EQ(c.spec->toPlain(c.normalized), c.plain);
        }
    }
}

// Index i of n entries becomes i/(n-1), and times n that is i + i/(n-1), which stays inside slot i
// until the last entry, where the clamp takes over. For Style's 3 of 8, 3/7 * 8 is about 3.43, so
// entry 3 comes back.
TEST(ParamSpecLaws, ListEntriesSurviveTheRoundTrip)
{
    TestEffect e;
    withCompressorTable(e);
    for (const ParamSpec& spec : e.params()) {
        if (spec.list.empty())
            continue;
        for (size_t i = 0; i < spec.list.size(); ++i) {
            const float plain = spec.minValue + static_cast<float>(i);
            // Exact comparison is intended: an entry that came back even slightly off would no
            // longer be a whole list step.
            EXPECT_EQ(spec.toPlain(spec.toNormalized(plain)), plain) << spec.name << " " << i;
        }
    }
}

TEST(ParamSpecLaws, NanIsTheDefault)
{
    TestEffect e;
    withCompressorTable(e);
    const ParamSpec* ratio = e.param(1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN plain value maps to the position of the default, but a NaN position maps to the
    // minimum, so the two directions don't mirror each other.
    EXPECT_DOUBLE_EQ(ratio->toNormalized(nan), ratio->toNormalized(ratio->defaultValue));
    EXPECT_EQ(ratio->toPlain(std::numeric_limits<double>::quiet_NaN()), ratio->minValue);
}

// [SECTION] registration

TEST(Effect, AddTableRegistersRowsAndSendsDefaults)
{
    TestEffect e;
    e.addTable<ZRCompressorParamInfo>(ZRCompressorParamCountGet(), ZRCompressorParamInfoAt, groupForTable);
    ASSERT_EQ(e.params().size(), 23u);
    ASSERT_EQ(e.sent.size(), 23u);
    for (unsigned i = 0; i < 23; ++i) {
        // Row index and address are different numbers. Addresses have gaps, 16 being unassigned,
        // so lookups by id must use `row->address` and not `i`.
        const ZRCompressorParamInfo* row = ZRCompressorParamInfoAt(i);
        const ParamSpec& spec = e.params()[i];
        EXPECT_EQ(spec.id, row->address);
        // The default has to reach the engine unchanged and in row order, so that engine and
        // stored value agree before any edit.
        EXPECT_EQ(e.sent[i], std::make_pair(row->address, row->defaultValue));
        EXPECT_EQ(e.value(row->address), row->defaultValue);
        EXPECT_EQ(spec.group, row->address >= 20 ? "Detector" : "");
        EXPECT_EQ(spec.list.size(), static_cast<size_t>(row->stepCount));
        EXPECT_FALSE(spec.viewOnly);
    }
    // Spot checks on fields that the loop doesn't compare: the logarithmic law, a row kept out of
    // saving, and the text of a split list.
    EXPECT_TRUE(e.param(1)->logScale);
    EXPECT_FALSE(e.param(24)->saved);
    EXPECT_EQ(e.param(26)->list.back(), "Side-biased");
}

TEST(Effect, AddTableWithoutGroupsSkipsNullRows)
{
    TestEffect e;
    // Asking for 30 rows runs past the 23 that exist. The null rows must be skipped without being
    // read, and a null group function must leave the group empty.
    e.addTable<ZRCompressorParamInfo>(30, ZRCompressorParamInfoAt, nullptr);  // rows 23.. are null
    EXPECT_EQ(e.params().size(), 23u);
    EXPECT_EQ(e.param(20)->group, "");
}

TEST(Effect, ViewOptionsOfKindZero)
{
    TestEffect e;
    e.addViewOptions();
    ASSERT_EQ(e.params().size(), 7u);
    EXPECT_TRUE(e.sent.empty());  // view options never reach the engine

    struct Case {
        uint32_t id;
        const char* name;
        int32_t unit;
        float maxValue;
        float defaultValue;
        size_t entries;
    };
    const Case cases[] = {
        {900, "Split L / R", 2, 1, 0, 0}, {901, "History", 1, 3, 1, 4},
        {902, "Meters", 1, 2, 1, 3},      {903, "Peak Hold", 2, 1, 1, 0},
        {911, "Grid", 1, 3, 0, 4},        {912, "Grid Source", 1, 2, 0, 3},
        {904, "Frame Rate", 1, 1, 0, 2},
    };
    // The index is the registration order, which isn't sorted by id: 911 and 912 come before 904.
    for (size_t i = 0; i < 7; ++i) {
        const Case& c = cases[i];
        const ParamSpec& spec = e.params()[i];  // registration order, 904 last
        SCOPED_TRACE(c.id);
        EXPECT_EQ(spec.id, c.id);
        EXPECT_EQ(spec.name, c.name);
        EXPECT_EQ(spec.unit, c.unit);
        EXPECT_EQ(spec.minValue, 0.0f);
        EXPECT_EQ(spec.maxValue, c.maxValue);
        EXPECT_EQ(spec.defaultValue, c.defaultValue);
        EXPECT_EQ(e.value(c.id), c.defaultValue);
        // List options start at 0 and hold one entry more than their maximum, so History's 0 to 3
        // needs four names. The on/off options carry no list.
        EXPECT_EQ(spec.list.size(), c.entries);
        EXPECT_EQ(spec.group, "View");
        EXPECT_TRUE(spec.viewOnly);
        EXPECT_TRUE(spec.saved);
    }
    EXPECT_EQ(e.param(904)->list[1], "Economy (60 Hz)");
    EXPECT_EQ(e.param(912)->list[2], "MIDI Clock");
}

TEST(Effect, OtherViewKindsHaveNoRows)
{
    for (int kind : {1, 2, 3, 4, 99}) {
        TestEffect e(kind);
        e.addViewOptions();
        EXPECT_TRUE(e.params().empty()) << kind;
        // Starts at -1 so that a count of 0 shows the function wrote it.
        int count = -1;
        ZRViewOptions(kind, &count);
        EXPECT_EQ(count, 0);
    }
}

TEST(Effect, AddParamIgnoresIdsOutsideTheSpaceAndLetsTheNewerSpecWin)
{
    TestEffect e;
    // Ids run from 0 to 4095, so 4096 is the first one refused. It leaves no row behind, and
    // looking it up gives null and 0.
    e.addParam(linear(4096, 0, 1, 0.5f));
    EXPECT_TRUE(e.params().empty());
    EXPECT_EQ(e.param(4096), nullptr);
    EXPECT_EQ(e.value(4096), 0.0f);

    e.addParam(linear(7, 0, 1, 0.25f));
    ParamSpec newer = linear(7, 0, 10, 3);
    newer.name = "newer";
    e.addParam(newer);
    EXPECT_EQ(e.param(7)->name, "newer");
    EXPECT_EQ(e.value(7), 3.0f);
    // Both specs stay in `params()`; only lookups by id go to the newer one. Code that walks the
    // list will therefore meet id 7 twice.
    EXPECT_EQ(e.params().size(), 2u);
}

// [SECTION] setValue

TEST(Effect, SetValue)
{
    TestEffect e;
    withCompressorTable(e);
    e.sent.clear();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case {
        uint32_t id;
        float plain;
        bool answer;
        float stored;
        bool reachesEngine;
    };
    // Lookahead set to 50 is stored as 20 and still answers true, so clamping has no effect on the
    // answer. NaN needs its own rule because it compares false against both limits. Ids without a
    // parameter answer false, read as 0 and send nothing.
    const Case cases[] = {
        {0, -20, false, -20, true},
        {0, -100, false, -60, true},  // clamped below
        {0, 5, false, 0, true},       // clamped above
        {11, 5, true, 5, true},       // Lookahead: latency may change
        {11, 50, true, 20, true},
        {25, 50, false, 50, true},    // Stereo Link: no latency
        {1, nan, false, 2, true},     // NaN becomes the default
        {901, 2, false, 2, false},    // view option: stored, never sent
        {901, 9, false, 3, false},
        {16, 1, false, 0, false},     // unassigned address
        {4095, 1, false, 0, false},
        {4096, 1, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.plain);
        // Clearing per case lets the size check below prove that one `setValue` sends exactly one
        // value.
        e.sent.clear();
        EXPECT_EQ(e.setValue(c.id, c.plain), c.answer);
        EXPECT_EQ(e.value(c.id), c.stored);
        if (c.reachesEngine) {
            ASSERT_EQ(e.sent.size(), 1u);
            // The engine gets the clamped value that was stored, not the one passed in.
            EXPECT_EQ(e.sent[0], std::make_pair(c.id, c.stored));
        } else {
            EXPECT_TRUE(e.sent.empty());
        }
    }
}

// Id 0 is inside the id space but has no spec, so an effect with nothing registered must still
// answer lookups.
TEST(Effect, SetValueWithoutParameters)
{
    TestEffect e;
    EXPECT_FALSE(e.setValue(0, 1));
    EXPECT_EQ(e.value(0), 0.0f);
    EXPECT_TRUE(e.sent.empty());
}

// [SECTION] groups, presets, texts

TEST(Effect, Groups)
{
    TestEffect compressor;
    withCompressorTable(compressor);
    EXPECT_EQ(compressor.groups(), (std::vector<std::string>{"Detector", "View"}));

    // A view-only parameter's group comes after the others even when registered first, and
    // a group used by both kinds is listed once, in the first pass.
    TestEffect e;
    ParamSpec view = linear(1, 0, 1);
    view.group = "Display";
    view.viewOnly = true;
    ParamSpec sharedView = linear(2, 0, 1);
    sharedView.group = "Shared";
    sharedView.viewOnly = true;
    ParamSpec a = linear(3, 0, 1);
    a.group = "A";
    ParamSpec shared = linear(4, 0, 1);
    shared.group = "Shared";
    e.addParam(view);
    e.addParam(sharedView);
    e.addParam(a);
    // Has no group, so it must not put an empty name into the result.
    e.addParam(linear(5, 0, 1));
    e.addParam(shared);
    // Adds "A" a second time; a group is listed once, where it first appears.
    e.addParam(a);
    EXPECT_EQ(e.groups(), (std::vector<std::string>{"A", "Shared", "Display"}));
}

TEST(Effect, PresetValues)
{
    TestEffect e;
    ParamSpec p0 = linear(0, 0, 10, 1);
    ParamSpec p1 = linear(1, 0, 10, 2);
    ParamSpec reset = linear(2, 0, 1, 0);
    // An identifier with this ending keeps the parameter out of preset values, so loading a preset
    // doesn't trigger it.
    reset.dawIdentifier = "meterReset";
    ParamSpec resetLower = linear(3, 0, 1, 0);
    resetLower.dawIdentifier = "meterreset";  // the suffix is case-sensitive
    ParamSpec unsaved = linear(4, 0, 10, 4);
    // Being unsaved doesn't keep a parameter out of presets: id 4 appears with its default 4, or
    // with the preset's 7.
    unsaved.saved = false;
    ParamSpec view = linear(900, 0, 1, 1);
    view.viewOnly = true;
    for (const ParamSpec& s : {p0, p1, reset, resetLower, unsaved, view})
        e.addParam(s);
    e.addPreset({"Empty", {}});
    // The result starts from the defaults in registration order, then takes the preset's pairs.
    // For id 1 the later 6 beats 5; 900 is view-only and 77 isn't registered, so both are dropped.
    e.addPreset({"Twice", {{1, 5}, {4, 7}, {1, 6}, {900, 0}, {77, 3}}});

    EXPECT_EQ(e.presetValues(0), (ValueList{{0, 1}, {1, 2}, {3, 0}, {4, 4}}));
    EXPECT_EQ(e.presetValues(1), (ValueList{{0, 1}, {1, 6}, {3, 0}, {4, 7}}));
    // An index outside the preset list, on either side, gives an empty list and not the defaults.
    EXPECT_TRUE(e.presetValues(-1).empty());
    EXPECT_TRUE(e.presetValues(2).empty());
}

TEST(Effect, SplitList)
{
    using L = std::vector<std::string>;
    struct Case {
        const char* text;
        L pieces;
    };
    // Text with n commas gives n + 1 pieces, empty ones included, so list indices stay aligned
    // with their values. Null and empty text are the exception and give no pieces.
    const Case cases[] = {
        {nullptr, {}},           {"", {}},
        {"Off,On", {"Off", "On"}}, {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},       {",", {"", ""}},
        {" a , b", {" a ", " b"}},  // no trimming
        {"single", {"single"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Effect::splitList(c.text), c.pieces) << (c.text ? c.text : "(null)");
}

TEST(Effect, UnitLabels)
{
    // Units without a label, unknown and negative ones included, give an empty string.
    // `EXPECT_STREQ` tells that apart from null, so callers can print the result directly.
    const std::pair<int, const char*> cases[] = {{3, "%"}, {4, "s"}, {8, "Hz"}, {13, "dB"},
                                                 {24, "ms"}, {25, ""}, {1, ""}, {2, ""},
                                                 {0, ""}, {-1, ""}};
    for (const auto& [unit, label] : cases)
        EXPECT_STREQ(Effect::unitLabel(unit), label) << unit;
}

TEST(Effect, DefaultValueString)
{
    TestEffect e;
    withCompressorTable(e);
    ParamSpec boolean = linear(1, 0, 1);
    boolean.unit = 2;
    struct Case {
        const ParamSpec* spec;
        float plain;
        const char* text;
    };
    // List values round to an index and are then held inside the list: 3.4 reads entry 3, -5 entry
    // 0 and 70 entry 7. Other numbers get one decimal.
    const Case cases[] = {
        {e.param(12), 3, "Vocal"},
        {e.param(12), 3.4f, "Vocal"},
        {e.param(12), -5, "Clean"},  // index clamped into the list
        {e.param(12), 70, "Pump"},
        {e.param(13), 1, "On"},
        {&boolean, 0.5f, "On"},
        {&boolean, 0.49f, "Off"},
        {e.param(0), -12.34f, "-12.3"},
        {e.param(1), 100, "100.0"},  // no unit text, no infinity sign by default
    };
    // The qualified name calls the base version even if a subclass overrides it.
    for (const Case& c : cases)
        EXPECT_EQ(e.Effect::valueString(*c.spec, c.plain), c.text) << c.spec->name << " " << c.plain;
}

// [SECTION] beat clock

TEST(BeatClock, MonotonicSecondsFromNanosecondTicks)
{
    EXPECT_DOUBLE_EQ(qvk_beat_host_seconds(1500000000ull), 1.5);
    // Two quick reads may return the same tick, so the order check allows equality.
    const uint64_t a = qvk_beat_host_ticks();
    const uint64_t b = qvk_beat_host_ticks();
    EXPECT_LE(a, b);
    EXPECT_GT(qvk_beat_host_seconds(a), 0.0);

    // A simulated clock replaces it for everyone, until it is taken away.
    qvk_beat_set_tick_source([]() -> uint64_t { return 7; });
    EXPECT_EQ(qvk_beat_host_ticks(), 7u);
    // The source is shared by the whole process. Leaving it set would freeze the clock at 7 for
    // tests that run later.
    qvk_beat_set_tick_source(nullptr);
    EXPECT_GE(qvk_beat_host_ticks(), b);
}

TEST(ValueText, NumbersFollowStrtodsGrammar)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* text;
        bool parsed;
        double value;
    };
    // The longest valid prefix counts and the rest is ignored: "1e" lacks exponent digits and
    // reads as 1, "0x" lacks hex digits and reads as 0. Overflow and underflow still count as
    // parsed, giving infinity or 0.
    const Row rows[] = {
        {"-12.5 dB", true, -12.5}, {" \t+3", true, 3},     {".5", true, 0.5},
        {"5.", true, 5},           {"1e3x", true, 1000},   {"1e", true, 1},
        {"0x1p4", true, 16},       {"0X10", true, 16},     {"0x", true, 0},
        {"-inf", true, -kInf},     {"Infinity", true, kInf}, {"nan", true, nan},
        {"1e999", true, kInf},     {"-1e999", true, -kInf}, {"1e-999", true, 0},
        {"0.0000001e-400", true, 0},
        {"", false, 0},            {"-", false, 0},        {"+-3", false, 0},
        {"e5", false, 0},          {"abc", false, 0},      {".", false, 0},
    };
    for (const Row& row : rows) {
        double value = 42.0;
        EXPECT_EQ(parseLeadingNumber(row.text, value), row.parsed) << row.text;
        // Only the return value is checked for rejected text, so this test promises nothing about
        // what the output then holds.
        if (!row.parsed)
            continue;
        // NaN is unequal to itself, so it can't go through `EXPECT_EQ`.
        if (std::isnan(row.value))
            EXPECT_TRUE(std::isnan(value)) << row.text;
        else
            EXPECT_EQ(value, row.value) << row.text;
    }
}

}  // namespace
}  // namespace corvane::desktop
