// Saved state through the LV2 state extension: a round trip through lilv's own Turtle carries
// every parameter, the view options and the bypass into a fresh instance; a refused chunk
// leaves the instance as it was.
#include "LilvSupport.h"

#include "effect/ParamTable.h"

namespace corvane::lv2test {
namespace {

using namespace corvane::compressor;

// A retrieve function handing out one property of the test's choice.
struct Offered {
    uint32_t key = 0;
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
    // Static, so that it fits the C function pointer restore takes; the object arrives through the
    // handle. For another key it returns null and leaves the out values unwritten. The result
    // points into bytes, so the object must outlive the restore call.
    static const void* retrieve(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto* o = static_cast<Offered*>(h);
        if (key != o->key)
            return nullptr;
        *size = o->bytes.size();
        *type = o->type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return o->bytes.data();
    }
};

// Moves several parameters away from their defaults and turns bypass on. The run at the end is
// needed, as port values reach the effect, and so the saved state, only when it runs.
void setSome(Instance& instance)
{
    instance.control(kThresholdId) = -33.5f;
    instance.control(kStyleId) = 2.0f;
    instance.control(kLookaheadId) = 4.0f;
    instance.control(kDetectionId) = 3.0f;
    instance.enabled = 0.0f;
    instance.run(64);
}

TEST(Lv2State, RoundTripThroughLilvCarriesParametersViewOptionsAndBypass)
{
    World& w = world();
    Instance source;
    setSome(source);
    // A view option, which has no port: through a restored chunk that sets it.
    std::vector<uint8_t> chunk = source.chunk();
    {
        // A separate effect, because oracle() is shared and const and must keep its defaults.
        auto effect = desktop::createEffect();
        // Relies on the last entry of the table being a view option; the next line stops the test
        // if the table's order changes.
        const desktop::ParamSpec& option = effect->params().back();
        ASSERT_TRUE(option.viewOnly);
        auto dictionary = desktop::state::decode(chunk.data(), chunk.size());
        ASSERT_TRUE(dictionary);
        // The saved values are applied first, so the new chunk differs from the source's own only
        // in the view option.
        desktop::state::apply(*effect, desktop::state::read(*effect, dictionary.get()));
        effect->setValue(option.id, option.maxValue);
        chunk = desktop::state::encode(*effect, true);
        Offered offered{w.urids.map(lv2::kStateUri), w.urids.map(LV2_ATOM__Chunk), chunk};
        ASSERT_EQ(source.stateInterface()->restore(lilv_instance_get_handle(source.get()), Offered::retrieve,
                                                   &offered, 0, nullptr),
                  LV2_STATE_SUCCESS);
        // Saving right after restoring must give the same bytes, which is what lets the test
        // compare whole chunks from here on.
        EXPECT_EQ(source.chunk(), chunk);
    }

    // No callback for reading port values is passed, so lilv saves only what the state interface
    // stores. All parameters therefore have to travel inside the chunk.
    LilvState* saved = lilv_state_new_from_instance(w.plugin, source.get(), w.urids.mapFeature(), nullptr,
                                                    nullptr, nullptr, nullptr, nullptr, nullptr,
                                                    LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    ASSERT_TRUE(saved);
    char* text = lilv_state_to_string(w.world, w.urids.mapFeature(), w.urids.unmapFeature(), saved,
                                      "urn:corvane:test-state", nullptr);
    lilv_state_free(saved);
    ASSERT_TRUE(text);
    // Read back from the text alone; the first state is already freed, so nothing can be shared
    // with it.
    LilvState* loaded = lilv_state_new_from_string(w.world, w.urids.mapFeature(), text);
    lilv_free(text);
    ASSERT_TRUE(loaded);

    // Starts at the defaults with enabled on, the opposite of the bypass to be restored.
    Instance target;
    // No callback for setting ports is passed either, so the control ports of the target keep
    // their default values.
    lilv_state_restore(loaded, target.get(), nullptr, nullptr, 0, nullptr);
    lilv_state_free(loaded);
    EXPECT_EQ(target.chunk(), chunk);
    bool bypass = false;
    const auto values = target.values(&bypass);
    EXPECT_TRUE(bypass);
    EXPECT_EQ(values.at(kThresholdId), -33.5);
    EXPECT_EQ(values.at(kDetectionId), 3.0);
    EXPECT_EQ(values.at(oracle().params().back().id), oracle().params().back().maxValue);
    // Ports that never moved do not undo the restored values at the next run.
    target.run(64);
    EXPECT_EQ(target.chunk(), chunk);
    // 4 ms of lookahead at 48 kHz are 192 frames, so the restored value reaches the processing and
    // not just the saved state.
    EXPECT_EQ(target.latency, 192.0f);
}

TEST(Lv2State, ARefusedChunkLeavesTheInstanceAsItWas)
{
    World& w = world();
    Instance instance;
    // With values away from the defaults, a restore that fell back to a reset would also be
    // noticed.
    setSome(instance);
    const std::vector<uint8_t> before = instance.chunk();
    const uint32_t key = w.urids.map(lv2::kStateUri), chunkType = w.urids.map(LV2_ATOM__Chunk);
    std::vector<uint8_t> truncated(before.begin(), before.end() - 5);
    std::vector<uint8_t> badMagic = before;
    badMagic[0] = 'X';
    struct Row {
        const char* what;
        Offered offered;
        LV2_State_Status status;
    };
    // Broken content gives the unknown error. The last two rows carry the valid bytes of before:
    // one under the wrong type, the other under a key the plug-in does not ask for, so retrieve
    // returns null.
    const Row rows[] = {
        {"header only", {key, chunkType, {'Z', 'R', 'S', '1', 0, 0, 0, 0}}, LV2_STATE_ERR_UNKNOWN},
        {"truncated", {key, chunkType, truncated}, LV2_STATE_ERR_UNKNOWN},
        {"bad magic", {key, chunkType, badMagic}, LV2_STATE_ERR_UNKNOWN},
        {"random bytes", {key, chunkType, {'Z', 'R', 'S', '1', 0, 0, 0, 3, 1, 2, 3}}, LV2_STATE_ERR_UNKNOWN},
        {"wrong type", {key, w.urids.map(LV2_ATOM__String), before}, LV2_STATE_ERR_BAD_TYPE},
        {"no property", {key + 1000, chunkType, before}, LV2_STATE_ERR_NO_PROPERTY},
    };
    for (const Row& row : rows) {
        // The rows are const, but restore takes its handle as a plain void pointer, so a copy is
        // passed.
        Offered offered = row.offered;
        EXPECT_EQ(instance.stateInterface()->restore(lilv_instance_get_handle(instance.get()), Offered::retrieve,
                                                     &offered, 0, nullptr),
                  row.status)
            << row.what;
        // Checked after each row on the same instance, so the row that changed something is the
        // one named in the message.
        EXPECT_EQ(instance.chunk(), before) << row.what;
    }
}

}  // namespace
}  // namespace corvane::lv2test
