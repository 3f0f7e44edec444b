// Parameters as the host sees them: the published list, units, value texts, typed text and
// the controller's value path into the effect.
#include "ModuleSupport.h"

#include "effect/ParamTable.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <limits>

namespace corvane::vst3test {
namespace {

using Info = vst::ParameterInfo;

// Three checks follow one another: the ids against a fixed list, the records against a fresh
// in-process effect, and a few records against literals. The order matters to hosts that address
// parameters by index.
TEST(Vst3Parameters, PublishesEveryEffectParameterInOrderThenBypass)
{
    auto plugin = newPlugin();
    ASSERT_TRUE(plugin);
    const std::vector<Info> infos = plugin->parameters();
    // The 30 effect parameters plus Bypass. A wrong count ends the test here, since the code below
    // indexes up to infos[30].
    ASSERT_EQ(infos.size(), 31u);

    // The list is not sorted by id: 904 comes after 912, and ids skip from 15 to 20, so a position
    // must not be taken for an id.
    const std::vector<uint32_t> ids = {0,  1,  2,  3,  4,   5,   6,   7,   8,   9,   10,
                                       11, 12, 13, 14, 15,  20,  21,  22,  23,  24,  25,
                                       26, 900, 901, 902, 903, 911, 912, 904, 1000};
    for (size_t i = 0; i < infos.size(); ++i)
        EXPECT_EQ(infos[i].id, ids[i]) << "position " << i;

    // Each record follows from the effect's own description.
    const auto& specs = oracle().params();
    // Leaves exactly one published record, index 30, without a counterpart in the effect: Bypass,
    // which is checked by hand further down.
    ASSERT_EQ(specs.size(), 30u);
    for (size_t i = 0; i < specs.size(); ++i) {
        const desktop::ParamSpec& spec = specs[i];
        const Info& info = infos[i];
        SCOPED_TRACE(spec.name);
        EXPECT_EQ(vst3host::toUtf8(info.title), spec.name);
        EXPECT_EQ(vst3host::toUtf8(info.shortTitle), spec.name);
        EXPECT_EQ(vst3host::toUtf8(info.units), desktop::Effect::unitLabel(spec.unit));
        // The step count is one less than the number of choices, so Style with 7 steps has 8
        // entries. A list wins over the boolean unit; a boolean without a list has one step, and
        // anything else is continuous with 0.
        const int steps = !spec.list.empty() ? static_cast<int>(spec.list.size()) - 1 : spec.unit == ZRUnitBoolean ? 1 : 0;
        EXPECT_EQ(info.stepCount, steps);
        // Split L / R shows why the flag follows the list and not the step count: it has one step
        // but no list, so it carries no kIsList.
        EXPECT_EQ(info.flags, Info::kCanAutomate | (spec.list.empty() ? 0 : Info::kIsList));
        // A group other than these two falls to 0, the root unit. The numbers must agree with the
        // ids the unit test below expects.
        const int unit = spec.group == "Detector" ? 1 : spec.group == "View" ? 2 : 0;
        EXPECT_EQ(info.unitId, unit);
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, spec.toNormalized(spec.defaultValue));
        // Holds because nothing has been set on this new instance, so the controller still reports
        // its defaults.
        EXPECT_DOUBLE_EQ(plugin->controller()->getParamNormalized(spec.id), info.defaultNormalizedValue);
    }

    // A few records spelled out, so the rules above cannot drift together with the oracle.
    struct Row {
        // Position in the published list, not the parameter id: index 16 is id 20.
        size_t index;
        const char* title;
        const char* units;
        int steps;
        int flags;
        int unit;
    };
    const Row rows[] = {
        {0, "Threshold", "dB", 0, Info::kCanAutomate, 0},
        {2, "Attack", "ms", 0, Info::kCanAutomate, 0},
        {6, "Mix", "%", 0, Info::kCanAutomate, 0},
        {12, "Style", "", 7, Info::kCanAutomate | Info::kIsList, 0},
        {16, "Detector High-Pass", "", 1, Info::kCanAutomate | Info::kIsList, 1},
        {17, "Detector High-Pass Freq", "Hz", 0, Info::kCanAutomate, 1},
        {22, "Detection", "", 4, Info::kCanAutomate | Info::kIsList, 1},
        {23, "Split L / R", "", 1, Info::kCanAutomate, 2},
        {24, "History", "", 3, Info::kCanAutomate | Info::kIsList, 2},
        {29, "Frame Rate", "", 1, Info::kCanAutomate | Info::kIsList, 2},
        {30, "Bypass", "", 1, Info::kCanAutomate | Info::kIsBypass, 0},
    };
    for (const Row& row : rows) {
        const Info& info = infos[row.index];
        SCOPED_TRACE(row.title);
        EXPECT_EQ(vst3host::toUtf8(info.title), row.title);
        EXPECT_EQ(vst3host::toUtf8(info.units), row.units);
        EXPECT_EQ(info.stepCount, row.steps);
        EXPECT_EQ(info.flags, row.flags);
        EXPECT_EQ(info.unitId, row.unit);
    }
    // Bit 0 is kCanAutomate and bit 16 is kIsBypass, so the literal pins the numeric value a host
    // receives and not just the constants' names.
    EXPECT_EQ(infos[30].flags, 0x10001);
    EXPECT_EQ(infos[30].defaultNormalizedValue, 0.0);
    // Unlike the effect's parameters, whose short title repeats the full one, Bypass leaves it
    // empty.
    EXPECT_EQ(vst3host::toUtf8(infos[30].shortTitle), "");
}

TEST(Vst3Parameters, UnitsAreTheEffectGroupsUnderTheRoot)
{
    auto plugin = newPlugin();
    ASSERT_TRUE(plugin);
    void* obj = nullptr;
    // A successful queryInterface hands over a reference, which the release at the end of the test
    // gives back.
    ASSERT_EQ(plugin->controller()->queryInterface(vst::IUnitInfo_iid, &obj), sb::kResultOk);
    auto* units = static_cast<vst::IUnitInfo*>(obj);
    ASSERT_EQ(units->getUnitCount(), 2);
    const char* names[] = {"Detector", "View"};
    for (int i = 0; i < 2; ++i) {
        vst::UnitInfo info{};
        ASSERT_EQ(units->getUnitInfo(i, info), sb::kResultOk);
        // Unit ids start at 1 because 0 is the root, which getUnitCount does not include here.
        EXPECT_EQ(info.id, i + 1);
        EXPECT_EQ(vst3host::toUtf8(info.name), names[i]);
        EXPECT_EQ(info.parentUnitId, vst::kRootUnitId);
        EXPECT_EQ(info.programListId, vst::kNoProgramListId);
    }
    units->release();
}

TEST(Vst3Parameters, ValueTextsComeFromTheEffect)
{
    auto plugin = newPlugin();
    ASSERT_TRUE(plugin);
    struct Row {
        vst::ParamID id;
        float plain;
        const char* text;
    };
    // Some values read as words or scaled numbers: id 1 shows ∞ at 100, id 15 shows Off at -60,
    // and id 21 shortens 1000 to 1.00k.
    const Row rows[] = {
        {0, -12.5f, "-12.5"},  {1, 100.0f, "∞"},      {2, 2.5f, "2.50"},
        {12, 3.0f, "Vocal"},   {14, 1.0f, "On"},      {15, -60.0f, "Off"},
        {21, 1000.0f, "1.00k"}, {26, 3.0f, "Mid-biased"}, {901, 2.0f, "10 s"},
        {900, 1.0f, "On"},     {904, 1.0f, "Economy (60 Hz)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(plugin->valueText(row.id, normalized(row.id, row.plain)), row.text) << row.id;
    // Bypass is not one of the oracle's parameters, so its normalized values are passed directly.
    EXPECT_EQ(plugin->valueText(kBypassId, 1.0), "On");
    EXPECT_EQ(plugin->valueText(kBypassId, 0.0), "Off");
}

TEST(Vst3Parameters, TypedTextTable)
{
    auto plugin = newPlugin();
    ASSERT_TRUE(plugin);
    // Lies outside 0..1, so it cannot be mistaken for an expected normalized value.
    constexpr double kRefused = -1.0;
    struct Row {
        vst::ParamID id;
        const char* text;
        double expected;  // normalized, or kRefused
    };
    // "1e1" is 10, the middle of id 1's logarithmic range, hence 0.5; "1e400" overflows to
    // infinity and clamps to 1. A leading tab passes before a number, as strtod skips it, but a
    // tab after a word is refused. The minus sign's bytes stand in a separate literal because a
    // hex escape would swallow a following digit.
    const Row rows[] = {
        // list entries, ASCII case ignored, spaces trimmed
        {kStyleId, "punch", normalized(kStyleId, 2)},
        {kStyleId, "  MASTERING ", normalized(kStyleId, 4)},
        {26, "side-BIASED", normalized(26, 4)},
        {901, "20 S", normalized(901, 3)},
        {14, "on", 1.0},
        // On / Off go straight to 1 and 0, even for a continuous parameter or a list without them
        {kThresholdId, "ON", 1.0},
        {kThresholdId, "Off", 0.0},
        {kStyleId, "on", 1.0},
        // numbers by strtod's rules, clamped by the parameter's mapping
        {kThresholdId, " -12.5 dB", normalized(kThresholdId, -12.5f)},
        {kThresholdId, " 3.5 ", 1.0},
        {kThresholdId, "\t-6", normalized(kThresholdId, -6.0f)},
        {kMixId, "50%", normalized(kMixId, 50.0f)},
        {kStyleId, "3", normalized(kStyleId, 3.0f)},
        {1, "1e1", 0.5},
        {1, "inf", 1.0},
        {1, "-Infinity", 0.0},
        {1, "0x10", normalized(1, 16.0f)},
        {5, "1e400", 1.0},
        // a minus sign (U+2212) and a decimal comma, as typed under many locales
        {kThresholdId, "\xE2\x88\x92" "6", normalized(kThresholdId, -6.0f)},
        {kThresholdId, "-12,5 dB", normalized(kThresholdId, -12.5f)},
        {kThresholdId, "\xE2\x88\x92" "12,5", normalized(kThresholdId, -12.5f)},
        {kThresholdId, "-12,", normalized(kThresholdId, -12.0f)},
        // refused: no number, or white space other than spaces around a word
        {kThresholdId, "abc", kRefused},
        {kThresholdId, "", kRefused},
        {kThresholdId, "   ", kRefused},
        {kThresholdId, "On\t", kRefused},
        {kThresholdId, "\xE2\x88\x92", kRefused},
        {kThresholdId, ",5", kRefused},
        {kStyleId, "Vocals", kRefused},
    };
    for (const Row& row : rows) {
        const std::optional<double> parsed = plugin->parseValue(row.id, row.text);
        SCOPED_TRACE(std::string("id ") + std::to_string(row.id) + " \"" + row.text + "\"");
        if (row.expected == kRefused) {
            EXPECT_FALSE(parsed.has_value());
        } else {
            // Stops before the dereference below if the text was refused.
            ASSERT_TRUE(parsed.has_value());
            EXPECT_DOUBLE_EQ(*parsed, row.expected);
        }
    }

    // A refused text leaves the output alone.
    vst::ParamValue value = 0.125;
    // Neither a word nor a number, and zero-terminated as the call expects.
    vst::TChar letters[] = {u'x', u'y', 0};
    EXPECT_EQ(plugin->controller()->getParamValueByString(kThresholdId, letters, value), sb::kResultFalse);
    EXPECT_EQ(value, 0.125);
    // A missing string is empty text.
    EXPECT_EQ(plugin->controller()->getParamValueByString(kThresholdId, nullptr, value), sb::kResultFalse);
}

TEST(Vst3Parameters, ConversionsFollowTheEffectsMapping)
{
    auto plugin = newPlugin();
    ASSERT_TRUE(plugin);
    vst::IEditController* c = plugin->controller();
    struct Row {
        vst::ParamID id;
        double normalized;
        double plain;
    };
    // The middle of a logarithmic range is the geometric mean of its ends, as 10 is for 1 to 100.
    // The two rows for id 14 pin its switch point at one half.
    const Row rows[] = {
        {1, 0.5, 10.0},     // Ratio, logarithmic
        {kMixId, 0.5, 100.0},
        {kStyleId, 1.0, 7.0},
        {kStyleId, 0.125, 1.0},
        {14, 0.49, 0.0},
        {14, 0.5, 1.0},
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(c->normalizedParamToPlain(row.id, row.normalized), row.plain, 1e-4) << row.id;
    }
    EXPECT_NEAR(c->plainParamToNormalized(1, 10.0), 0.5, 1e-6);
    // Style's entries run from 0 to 7, so entry 3 sits at 3/7.
    EXPECT_NEAR(c->plainParamToNormalized(kStyleId, 3.0), 3.0 / 7.0, 1e-6);
    EXPECT_EQ(c->plainParamToNormalized(kThresholdId, 1e300), 1.0);  // beyond float range
}

// Values go in through the controller and are read back from the saved state, so a value kept only
// on the controller's side would fail.
TEST(Vst3Parameters, ControllerValuesReachTheEffect)
{
    auto plugin = newPlugin();
    ASSERT_TRUE(plugin);
    vst::IEditController* c = plugin->controller();

    EXPECT_EQ(c->setParamNormalized(kThresholdId, normalized(kThresholdId, -20.0f)), sb::kResultOk);
    EXPECT_EQ(c->setParamNormalized(kStyleId, normalized(kStyleId, 6.0f)), sb::kResultOk);
    EXPECT_EQ(c->setParamNormalized(901, normalized(901, 3.0f)), sb::kResultOk);
    // Taken after three writes, so it also shows that no write disturbs another.
    Snapshot s = snapshot(*plugin);
    EXPECT_FLOAT_EQ(s.values.at(kThresholdId), -20.0);
    EXPECT_FLOAT_EQ(s.values.at(kStyleId), 6.0);
    EXPECT_FLOAT_EQ(s.values.at(901), 3.0);

    // Bypass switches at one half.
    c->setParamNormalized(kBypassId, 0.49);
    EXPECT_FALSE(snapshot(*plugin).bypass);
    c->setParamNormalized(kBypassId, 0.5);
    EXPECT_TRUE(snapshot(*plugin).bypass);
    // The controller returns the value it was given, not the 1.0 of a switch that is on.
    EXPECT_EQ(c->getParamNormalized(kBypassId), 0.5);

    // NaN is the default, on both sides of the boundary.
    c->setParamNormalized(kThresholdId, std::numeric_limits<double>::quiet_NaN());
    // Threshold stood at -20 from above, so 0 shows that NaN resets it and is not merely ignored.
    EXPECT_FLOAT_EQ(snapshot(*plugin).values.at(kThresholdId), 0.0);
    EXPECT_EQ(c->getParamNormalized(kThresholdId), normalized(kThresholdId, 0.0f));

    // Unknown ids change nothing.
    const Snapshot before = snapshot(*plugin);
    // 777 is not among the published ids.
    EXPECT_EQ(c->setParamNormalized(777, 1.0), sb::kResultFalse);
    EXPECT_EQ(snapshot(*plugin).values, before.values);
}

}  // namespace
}  // namespace corvane::vst3test
