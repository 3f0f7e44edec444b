/*
 * Drives the compressor only through the effect object that createEffect returns: its parameter
 * list, factory presets, value texts, latency and panel entry points. Each test builds its own
 * effect, so values set in one test never reach another. The 23 rows of the shared parameter table
 * are the yardstick for ids and defaults, and the view options follow them in the effect's list.
 * Latency shows up twice, as the answer of setValue and as a sample count that depends on the
 * sample rate.
 */
#include "compressor/CompressorEffect.h"
#include "effect/ParamTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace corvane::desktop {
namespace {

using namespace corvane::compressor;

TEST(CompressorEffect, CreateEffectBuildsTheWholeModel)
{
    const auto effect = createEffect();
    // Fatal, because the loops below index up to 23 + 6 = 29 and would read past the end of a
    // shorter list.
    ASSERT_EQ(effect->params().size(), 30u);
    for (unsigned i = 0; i < 23; ++i)
        EXPECT_EQ(effect->params()[i].id, ZRCompressorParamInfoAt(i)->address);
    // The order is checked along with the ids: 904 comes after 912, so the list is not sorted by
    // id.
    const uint32_t viewIds[] = {900, 901, 902, 903, 911, 912, 904};
    for (unsigned i = 0; i < 7; ++i)
        EXPECT_EQ(effect->params()[23 + i].id, viewIds[i]);

    EXPECT_EQ(effect->groups(), (std::vector<std::string>{"Detector", "View"}));
    EXPECT_EQ(effect->param(kDetectionId)->group, "Detector");
    EXPECT_EQ(effect->param(kDryGainId)->group, "");

    EXPECT_EQ(effect->currentPreset().number, 0);
    EXPECT_EQ(effect->currentPreset().name, "Default");
    EXPECT_EQ(effect->viewKind(), 0);
    EXPECT_STREQ(effect->presetFolder(), "Compressor");
    EXPECT_DOUBLE_EQ(effect->sampleRate(), 44100.0);
    EXPECT_EQ(effect->latencySamples(), 0);
    EXPECT_FALSE(effect->bypass());

    // The cast relies on createEffect building a CompressorEffect. Before any audio the levels
    // rest at -200 and the range at 0, yet the record already counts as valid.
    const auto& loudness = static_cast<CompressorEffect&>(*effect).loudness();
    EXPECT_EQ(loudness.valid, 1u);
    EXPECT_EQ(loudness.momentary, -200.0f);
    EXPECT_EQ(loudness.shortTerm, -200.0f);
    EXPECT_EQ(loudness.integrated, -200.0f);
    EXPECT_EQ(loudness.range, 0.0f);
    EXPECT_EQ(loudness.maxMomentary, -200.0f);
    EXPECT_EQ(loudness.maxShortTerm, -200.0f);
    EXPECT_EQ(loudness.reserved, 0u);
}

TEST(CompressorEffect, FactoryPresets)
{
    const auto effect = createEffect();
    using Pairs = std::map<uint32_t, float>;
    struct Case {
        const char* name;
        Pairs pairs;
    };
    // Each case lists only what differs from the table's defaults, keyed by parameter address,
    // which is why Default is empty. The rows stand in preset order, since the loop below uses one
    // index for both.
    const Case cases[] = {
        {"Default", {}},
        {"Vocal", {{0, -18}, {1, 3}, {2, 5}, {3, 80}, {4, 9}, {12, 3}, {14, 1}, {20, 1}, {21, 120}}},
        {"Drums", {{0, -20}, {1, 4}, {2, 15}, {3, 60}, {4, 3}, {12, 2}, {14, 1}, {6, 75}}},
        {"Bass", {{0, -20}, {1, 4}, {2, 20}, {3, 120}, {4, 6}, {12, 6}, {14, 1}}},
        {"Bus Glue",
         {{0, -12}, {1, 2}, {2, 30}, {3, 200}, {4, 6}, {12, 5}, {9, 6}, {5, 1.5f}, {20, 1}, {21, 60}}},
        {"Mastering",
         {{0, -10}, {1, 1.5f}, {2, 20}, {3, 250}, {4, 12}, {12, 4}, {9, 4}, {14, 1}, {25, 80}}},
        {"Pump", {{0, -24}, {1, 8}, {2, 2}, {3, 150}, {4, 0}, {12, 7}, {5, 6}, {6, 130}}},
        {"Wide Mix", {{0, -20}, {1, 3}, {2, 10}, {3, 120}, {4, 6}, {26, 3}, {14, 1}}},
        {"Limiting", {{0, -6}, {1, 20}, {2, 0.5f}, {3, 50}, {4, 0}, {12, 2}, {11, 5}, {5, 3}}},
    };
    ASSERT_EQ(effect->presets().size(), 9u);
    for (int i = 0; i < 9; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(effect->presets()[static_cast<size_t>(i)].name, c.name);
        const ValueList values = effect->presetValues(i);
        ASSERT_EQ(values.size(), 23u);  // every compressor parameter, no view option
        for (unsigned r = 0; r < 23; ++r) {
            const ZRCompressorParamInfo* row = ZRCompressorParamInfoAt(r);
            // Values must come in table row order, as r indexes both lists. An address missing
            // from the case has to carry the row's default, so a preset that changes one value too
            // many fails here with the name of that row.
            EXPECT_EQ(values[r].first, row->address);
            const auto it = c.pairs.find(row->address);
            EXPECT_EQ(values[r].second, it == c.pairs.end() ? row->defaultValue : it->second)
                << row->name;
        }
    }
}

TEST(CompressorEffect, LimitingPresetAnswersALatencyChange)
{
    const auto effect = createEffect();
    bool latency = false;
    // Index 8 is Limiting. setValue stands to the left of || so that it runs for every pair; the
    // other way round, the first true answer would skip the values after it.
    for (const auto& [id, value] : effect->presetValues(8))
        latency = effect->setValue(id, value) || latency;
    EXPECT_TRUE(latency);
    // 5 × 44.1 = 220.5, and the half sample goes up.
    EXPECT_EQ(effect->latencySamples(), 221);  // 5 ms at 44.1 kHz, rounded
}

// setValue answers whether the host must re-read the latency: for Lookahead only.
TEST(CompressorEffect, OnlyALookaheadChangeAsksForTheLatency)
{
    const auto effect = createEffect();
    // Going to the maximum makes Lookahead really change, while every other parameter, view
    // options included, must answer false.
    for (const ParamSpec& spec : effect->params())
        EXPECT_EQ(effect->setValue(spec.id, spec.maxValue), spec.id == kLookaheadId) << spec.id;
    // The maximum of 20 ms at the initial 44.1 kHz: 20 × 44.1 = 882.
    EXPECT_EQ(effect->latencySamples(), 882);
}

TEST(CompressorEffect, ValueStrings)
{
    const auto effect = createEffect();
    struct Case {
        uint32_t id;
        float value;
        const char* text;
    };
    // Several cases sit on either side of a change of format: Attack has three decimals below 1,
    // two at 2.5 and one from 10, and frequencies switch to k at 1000. 0.25 and -18.25 are exact
    // in binary, so they are true ties, and they go to the even digit: 0.2 and -18.2.
    const Case cases[] = {
        {kRatioId, 100, "\xE2\x88\x9E"},
        {kRatioId, 99.96f, "100.0"},  // below infinity, rounded up by the one decimal
        {kRatioId, 99.95f, "99.9"},   // the float nearest 99.95 lies below it
        {kRatioId, 1.5f, "1.5"},
        {kAttackId, 0.005f, "0.005"},
        {kAttackId, 0.999f, "0.999"},
        {kAttackId, 1, "1.00"},
        {kAttackId, 2.5f, "2.50"},
        {kAttackId, 10, "10.0"},
        {kAttackId, 25, "25.0"},
        {kReleaseId, 99.9f, "99.9"},
        {kReleaseId, 100, "100"},
        {kReleaseId, 2500, "2500"},
        {kHoldId, 0, "0.0"},
        {kHoldId, 250, "250"},
        {kMixId, 75.4f, "75"},
        {kMixId, 200, "200"},
        {kStereoLinkId, 80, "80"},
        {kLookaheadId, 5, "5.0"},
        {kLookaheadId, 0.25f, "0.2"},
        {kDryGainId, -60, "Off"},
        {kDryGainId, -59.99f, "Off"},
        {kDryGainId, -59.9f, "-59.9"},
        {kDryGainId, 36, "36.0"},
        {kDetectorHighPassFreqId, 999, "999"},
        {kDetectorHighPassFreqId, 1000, "1.00k"},
        {kDetectorLowPassFreqId, 20000, "20.00k"},
        {kDetectorLowPassFreqId, 20, "20"},
        {kThresholdId, -18.25f, "-18.2"},
        {kMakeupId, 1.5f, "1.5"},
        {kStyleId, 3, "Vocal"},
        {kAutoGainId, 1, "On"},  // from its list texts
        {kDetectionId, 4, "Side-biased"},
        {901, 2, "10 s"},        // view option
        {903, 1, "On"},          // Boolean view option
        {904, 1, "Economy (60 Hz)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.value);
        EXPECT_EQ(effect->valueString(*effect->param(c.id), c.value), c.text);
    }
}

TEST(CompressorEffect, ValuesReachTheKernel)
{
    const auto effect = createEffect();
    EXPECT_TRUE(effect->setValue(kLookaheadId, 30));  // clamped to 20 ms
    EXPECT_EQ(effect->value(kLookaheadId), 20.0f);
    EXPECT_EQ(effect->latencySamples(), 882);
    // No value is set again here: the kept 20 ms must be converted anew for the new rate, 20 × 48
    // = 960 samples.
    effect->prepare(48000, 2, 512);
    EXPECT_EQ(effect->latencySamples(), 960);
    effect->setBypass(true);
    EXPECT_TRUE(effect->bypass());
}

// The drawing itself is the panel tests' business; here only the hand-over and its null cases.
TEST(CompressorEffect, PanelEntryPointsAnswerTheCompressorPanel)
{
    const auto effect = createEffect();
    void* panel = effect->createPanel();
    ASSERT_NE(panel, nullptr);
    // First a real panel with every other pointer null, then no panel at all; both must answer 0.
    EXPECT_EQ(effect->drawPanel(panel, nullptr, 400, 300, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(effect->drawPanel(nullptr, nullptr, 400, 300, nullptr, nullptr, nullptr), 0);
    // The caller owns the panel and hands it back to the effect that made it. The second call
    // requires a null panel to be accepted.
    effect->destroyPanel(panel);
    effect->destroyPanel(nullptr);
}

}  // namespace
}  // namespace corvane::desktop
