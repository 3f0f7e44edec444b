// The component's state through the module: round trip, refusal of malformed streams with
// nothing changed, pieces-wise reads, and the restart flags a load raises.
#include "ModuleSupport.h"

#include <cstring>

namespace corvane::vst3test {
namespace {

// Builds a state block: the four magic bytes, the payload length as four big-endian bytes, then
// the payload. The announced length is a separate argument so that a test can make it disagree
// with the real size.
std::vector<uint8_t> blockWithPayload(const std::vector<uint8_t>& payload, uint32_t announced)
{
    std::vector<uint8_t> bytes(8 + payload.size());
    std::memcpy(bytes.data(), "ZRS1", 4);
    // The shifts run 24, 16, 8, 0, highest byte first: 64 becomes 00 00 00 40.
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(announced >> (24 - 8 * i));
    std::copy(payload.begin(), payload.end(), bytes.begin() + 8);
    return bytes;
}

// An effect outside the module, set up and encoded by the state code directly.
std::vector<uint8_t> encodedState(std::initializer_list<std::pair<uint32_t, float>> values, bool bypass,
                                  desktop::PresetInfo preset = {0, "Default"})
{
    auto effect = desktop::createEffect();
    for (const auto& [id, value] : values)
        effect->setValue(id, value);
    effect->setCurrentPreset(preset);
    // Bypass is handed to the encoder on its own, next to the effect that carries the values and
    // the preset.
    return desktop::state::encode(*effect, bypass);
}

// Saves one instance and loads the bytes into a second, fresh one, so nothing can match merely
// because it was never changed. The comparison covers the whole value map, not just the parameters
// set here.
TEST(Vst3State, RoundTripRestoresValuesBypassAndPreset)
{
    auto source = newPlugin();
    ASSERT_TRUE(source);
    vst::IEditController* c = source->controller();
    c->setParamNormalized(kThresholdId, normalized(kThresholdId, -20.0f));
    c->setParamNormalized(kStyleId, normalized(kStyleId, 3.0f));
    c->setParamNormalized(901, normalized(901, 2.0f));
    c->setParamNormalized(kBypassId, 1.0);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(source->saveState(bytes));

    auto target = newPlugin();
    ASSERT_TRUE(target);
    ASSERT_EQ(target->loadState(bytes), sb::kResultOk);
    const Snapshot a = snapshot(*source), b = snapshot(*target);
    EXPECT_EQ(a.values, b.values);
    EXPECT_TRUE(b.bypass);
    // The host sees the loaded values on the controller side too.
    for (vst::ParamID id : {kThresholdId, kStyleId, vst::ParamID{901}, kBypassId})
        EXPECT_EQ(target->controller()->getParamNormalized(id), c->getParamNormalized(id)) << id;
    // One load raises this flag once, however many values it changes.
    EXPECT_EQ(target->handler().restarts(vst::kParamValuesChanged), 1);
}

// The bytes come from the encoder without a plug-in in between, so this checks the loading side
// alone. The negative preset number shows that the sign survives.
TEST(Vst3State, LoadsWhatTheStateCodeWritesWithItsPreset)
{
    auto plugin = newPlugin();
    ASSERT_TRUE(plugin);
    const auto bytes = encodedState({{kThresholdId, -33.0f}, {kMixId, 150.0f}}, false, {-3, "Mine"});
    ASSERT_EQ(plugin->loadState(bytes), sb::kResultOk);
    const Snapshot s = snapshot(*plugin);
    EXPECT_FLOAT_EQ(s.values.at(kThresholdId), -33.0);
    EXPECT_FLOAT_EQ(s.values.at(kMixId), 150.0);
    EXPECT_EQ(s.presetNumber, -3);
    EXPECT_EQ(s.presetName, "Mine");
    EXPECT_FALSE(s.bypass);
}

// A load makes a single restart call with its flags combined, and kLatencyChanged joins only if
// the latency really moved. At 48000 Hz a lookahead of 5 ms is 48000 * 0.005 = 240 samples, while
// 0 ms leaves the latency at 0.
TEST(Vst3State, RestartFlagsTellALatencyChange)
{
    struct Row {
        float lookaheadMs;
        sb::int32 flags;
    };
    const Row rows[] = {{0.0f, vst::kParamValuesChanged},
                        {5.0f, vst::kParamValuesChanged | vst::kLatencyChanged}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lookaheadMs);
        auto plugin = newPlugin();
        ASSERT_TRUE(plugin && plugin->start(48000.0, 256));
        ASSERT_EQ(plugin->loadState(encodedState({{kLookaheadId, row.lookaheadMs}}, false)), sb::kResultOk);
        const auto calls = plugin->handler().calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].kind, vst3host::ComponentHandler::Kind::restart);
        EXPECT_EQ(calls[0].flags, row.flags);
        EXPECT_EQ(plugin->latency(), row.lookaheadMs > 0 ? 240 : 0);
    }
}

// The stream hands out five bytes at a time, so even the eight-byte header takes two reads. The
// loader has to go on reading until it has what it needs and must not take a short read for the
// end.
TEST(Vst3State, ReadsAStreamThatDeliversInPieces)
{
    auto plugin = newPlugin();
    ASSERT_TRUE(plugin);
    vst3host::MemoryStream stream(encodedState({{kThresholdId, -7.0f}}, true));
    stream.setReadChunk(5);
    ASSERT_EQ(plugin->component()->setState(&stream), sb::kResultOk);
    EXPECT_GT(stream.readCalls(), 3);
    EXPECT_FLOAT_EQ(snapshot(*plugin).values.at(kThresholdId), -7.0);
}

// Each row breaks one thing in an otherwise usable stream, and each gets a new plug-in so that no
// row depends on the one before.
TEST(Vst3State, MalformedStreamsAreRefusedAndChangeNothing)
{
    // Threshold, bypass and preset are all set here, so a load that was applied in part would show
    // up in the snapshot taken afterwards.
    const std::vector<uint8_t> good = encodedState({{kThresholdId, -40.0f}}, true, {2, "Drums"});
    // Skips the eight header bytes; blockWithPayload puts a new header in front.
    const std::vector<uint8_t> payload(good.begin() + 8, good.end());
    const auto n = static_cast<uint32_t>(payload.size());
    std::vector<uint8_t> wrongMagic = good;
    // Index 3 is the last magic byte, the digit in ZRS1.
    wrongMagic[3] = '2';
    const std::string xmlArray =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>1</integer></array></plist>";
    // The header for these bytes announces the correct length of 64, so the refusal has to come
    // from parsing the content.
    std::vector<uint8_t> notAPlist(64, 0x41);

    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        bool failReads = false;
    };
    // Truncation is tried inside the header, right after it and one byte before the end. The last
    // row carries good bytes, so only the failing read can be the reason for its refusal.
    const Row rows[] = {
        {"empty", {}},
        {"seven bytes", std::vector<uint8_t>(good.begin(), good.begin() + 7)},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"wrong magic", wrongMagic},
        {"zero length", blockWithPayload(payload, 0)},
        {"length past the end", blockWithPayload(payload, n + 1)},
        {"length over 8 MiB", blockWithPayload(payload, 8u * 1024u * 1024u + 1u)},
        {"truncated payload", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"not a property list", blockWithPayload(notAPlist, 64)},
        {"root is not a dictionary",
         blockWithPayload(std::vector<uint8_t>(xmlArray.begin(), xmlArray.end()),
                          static_cast<uint32_t>(xmlArray.size()))},
        {"unreadable stream", good, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto plugin = newPlugin();
        ASSERT_TRUE(plugin);
        // Differs from the -40 in the good state, so a threshold taken from the stream would be
        // noticed.
        plugin->controller()->setParamNormalized(kThresholdId, normalized(kThresholdId, -12.0f));
        // Forgets anything the edit above may have reported; the check for no calls at the end
        // then covers the load alone.
        plugin->handler().clear();
        const Snapshot before = snapshot(*plugin);
        const double controllerBefore = plugin->controller()->getParamNormalized(kThresholdId);

        vst3host::MemoryStream stream(row.bytes);
        stream.setFailReads(row.failReads);
        EXPECT_EQ(plugin->component()->setState(&stream), sb::kResultFalse);

        const Snapshot after = snapshot(*plugin);
        EXPECT_EQ(after.values, before.values);
        EXPECT_EQ(after.bypass, before.bypass);
        EXPECT_EQ(after.presetNumber, before.presetNumber);
        EXPECT_EQ(after.presetName, before.presetName);
        // The controller side is compared as well, since the host reads its values there.
        EXPECT_EQ(plugin->controller()->getParamNormalized(kThresholdId), controllerBefore);
        EXPECT_TRUE(plugin->handler().calls().empty());
    }
}

// A stream that fails and a missing stream give different results: kResultFalse for the first,
// kInvalidArgument for the second.
TEST(Vst3State, SavingReportsAFailedWrite)
{
    auto plugin = newPlugin();
    ASSERT_TRUE(plugin);
    vst3host::MemoryStream stream;
    stream.setFailWrites(true);
    EXPECT_EQ(plugin->component()->getState(&stream), sb::kResultFalse);
    EXPECT_EQ(plugin->component()->getState(nullptr), sb::kInvalidArgument);
    // The controller's setComponentState does not read: the single object holds the state.
    vst3host::MemoryStream junk(std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(plugin->controller()->setComponentState(&junk), sb::kResultOk);
    EXPECT_EQ(junk.readCalls(), 0);
}

}  // namespace
}  // namespace corvane::vst3test
