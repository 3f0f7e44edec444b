// What a careless host may do: leave ports unconnected, pass null buffers, zero or huge frame
// counts, NaN or out-of-range control values. Each gets silence or the effect's output of
// clamped values, and nothing crashes.
#include "LilvSupport.h"

#include "effect/ParamTable.h"

#include <cmath>
#include <limits>

namespace corvane::lv2test {
namespace {

using namespace corvane::compressor;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A list without samples passes, so the check means something only when the output buffers are not
// empty.
bool allFinite(const std::vector<std::vector<float>>& channels)
{
    for (const auto& channel : channels)
        for (const float s : channel)
            if (!std::isfinite(s))
                return false;
    return true;
}

TEST(Lv2BadInput, ControlValuesAreClampedAndNaNMeansTheDefault)
{
    struct Row {
        uint32_t id;
        float port;
        double expected;
    };
    const desktop::ParamSpec& style = *oracle().param(kStyleId);
    // Infinities land on the nearer bound, while NaN, which has no nearer bound, gives the
    // default. Stepped parameters round to the nearest step: 1.4 becomes 1, 1.6 becomes 2, and 0.7
    // on the auto gain switch becomes 1.
    const Row rows[] = {
        {kThresholdId, kNaN, oracle().param(kThresholdId)->defaultValue},
        {kThresholdId, -1000.0f, -60.0},
        {kThresholdId, kInf, 0.0},
        {kRatioId, -kInf, 1.0},
        {kStyleId, 99.0f, style.maxValue},
        {kStyleId, -5.0f, style.minValue},
        {kStyleId, 1.4f, 1.0},
        {kStyleId, 1.6f, 2.0},
        {kStyleId, kNaN, style.defaultValue},
        {kDetectionId, 1e30f, 4.0},
        {kAutoGainId, 0.7f, 1.0},
    };
    for (const Row& row : rows) {
        // Each row gets a new instance, so no value or audio history carries over from the row
        // before.
        Instance instance(48000.0, 64);
        // The length equals the one given to the constructor, so the vector keeps its storage and
        // the connected port pointer stays valid.
        instance.in[0].assign(64, 0.5f);
        instance.in[1].assign(64, -0.5f);
        instance.control(row.id) = row.port;
        instance.run(64);
        // The value is read back from the saved state after the run, which shows what the effect
        // holds and not what the port holds.
        EXPECT_EQ(instance.values().at(row.id), row.expected) << row.id << " <- " << row.port;
        EXPECT_TRUE(allFinite(instance.out)) << row.id << " <- " << row.port;
    }
}

TEST(Lv2BadInput, NullBuffersUnconnectedPortsAndOddFrameCountsAreSafe)
{
    struct Row {
        const char* what;
        bool inputs, outputs, controls;
        uint32_t frames;
        bool silence;  // the outputs hold zeros afterwards (else: the effect's output)
    };
    const Row rows[] = {
        {"nothing connected", false, false, false, 64, false},
        {"no inputs", false, true, true, 64, true},
        {"no outputs", true, false, true, 64, false},
        {"no controls", true, true, false, 64, false},
        {"zero frames", true, true, true, 0, false},
        {"huge frame count without buffers", false, false, true, std::numeric_limits<uint32_t>::max(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Instance instance(48000.0, 64);
        instance.in[0].assign(64, 0.25f);
        instance.in[1].assign(64, 0.25f);
        // 7 is neither silence nor the input level, so a sample that was never written can be told
        // from both.
        instance.out[0].assign(64, 7.0f);
        instance.out[1].assign(64, 7.0f);
        // The qualified name is needed because the local variable hides the function of the same
        // name, even in its own initializer.
        const auto layout = corvane::lv2test::layout();
        for (uint32_t c = 0; c < 2; ++c) {
            if (!row.inputs)
                instance.connect(lv2::kInLeft + c, nullptr);
            if (!row.outputs)
                instance.connect(lv2::kOutLeft + c, nullptr);
        }
        // The bound is the port count and not the number of controls, so ports after the last
        // control are disconnected too.
        if (!row.controls)
            for (uint32_t p = lv2::kFirstControl; p < layout.count(); ++p)
                instance.connect(p, nullptr);
        instance.connect(layout.count() + 5, &instance.enabled);  // no such port
        instance.run(row.frames);
        instance.run(row.frames);
        for (const auto& channel : instance.out)
            for (const float s : channel) {
                // "no inputs" must give 0. Only "no controls" reaches the second branch, where
                // 0.25 passes unchanged. The rows without outputs and the one with zero frames
                // must still show 7.
                if (row.silence)
                    ASSERT_EQ(s, 0.0f);
                else if (row.outputs && row.inputs && row.frames == 64)
                    ASSERT_EQ(s, 0.25f);  // under the default threshold: unity
                else
                    ASSERT_EQ(s, 7.0f);  // left alone
            }
        EXPECT_EQ(instance.values().at(kThresholdId), oracle().param(kThresholdId)->defaultValue);
    }
}

TEST(Lv2BadInput, NaNAudioAndNaNEnabledNeverReachTheOutput)
{
    Instance instance(48000.0, 256);
    instance.in[0].assign(256, kNaN);
    instance.in[1].assign(256, kInf);
    instance.enabled = kNaN;
    instance.control(kThresholdId) = -40.0f;
    instance.run(256);
    EXPECT_TRUE(allFinite(instance.out));
    // Starting from true means the check below passes only if the saved state really says not
    // bypassed, so NaN on the enabled port counts as on.
    bool bypass = true;
    instance.values(&bypass);
    EXPECT_FALSE(bypass);
}

}  // namespace
}  // namespace corvane::lv2test
