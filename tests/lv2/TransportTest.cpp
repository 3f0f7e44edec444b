// The host's transport as LV2 hosts send it (time:Position objects on the transport port, only
// when something changes) reaching the effect's first beat slot, which the panel's beat grid
// reads: signatures in other beat units, positions sent mid-block, the position running on
// between positions and kept through positions that say less, and what is not a position
// left alone.
#include "LilvSupport.h"

#include "lv2/Plugin.h"
#include "tests/support/ExpectTransport.h"
#include "tests/support/RowName.h"

#include <lv2/atom/forge.h>
#include <lv2/time/time.h>

#include <cmath>
#include <memory>

namespace corvane::lv2test {
namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kFrames = 512;
constexpr double kNone = NAN;  // a property the position leaves out

struct Position {
    double bar, barBeat, beat, beatUnit, beatsPerBar, beatsPerMinute, speed;
    int64_t frame = 0;  // where in the block it is sent
};

// One plug-in of the binding with its audio and transport ports connected.
class Binding {
public:
    Binding()
    {
        plugin_.reset(lv2::Plugin::create(kRate, urids_.features()));
        if (!plugin_)
            throw std::runtime_error("create refused");
        for (uint32_t c = 0; c < 2; ++c) {
            plugin_->connect(lv2::kInLeft + c, in_[c]);
            plugin_->connect(lv2::kOutLeft + c, out_[c]);
        }
        plugin_->connect(plugin_->layout().transport(), sequence_);
        plugin_->activate();
        lv2_atom_forge_init(&forge_, urids_.mapFeature());
        clear();
    }

    void clear()
    {
        lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(sequence_), sizeof sequence_);
        lv2_atom_forge_sequence_head(&forge_, &frame_, 0);
    }
    void send(const Position& p)
    {
        lv2_atom_forge_frame_time(&forge_, p.frame);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge_, &object, 0, map(LV2_TIME__Position));
        const auto property = [&](const char* key, double value, bool asLong = false) {
            if (std::isnan(value))
                return;
            lv2_atom_forge_key(&forge_, map(key));
            if (asLong)
                lv2_atom_forge_long(&forge_, static_cast<int64_t>(value));
            else
                lv2_atom_forge_float(&forge_, static_cast<float>(value));
        };
        property(LV2_TIME__bar, p.bar, true);
        property(LV2_TIME__barBeat, p.barBeat);
        property(LV2_TIME__beat, p.beat);
        property(LV2_TIME__beatUnit, p.beatUnit);
        property(LV2_TIME__beatsPerBar, p.beatsPerBar);
        property(LV2_TIME__beatsPerMinute, p.beatsPerMinute);
        property(LV2_TIME__speed, p.speed);
        lv2_atom_forge_pop(&forge_, &object);
    }
    void sendInt(int32_t value)
    {
        lv2_atom_forge_frame_time(&forge_, 0);
        lv2_atom_forge_int(&forge_, value);
    }
    void sendOtherObject()
    {
        lv2_atom_forge_frame_time(&forge_, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge_, &object, 0, map(LV2_TIME__Rate));
        lv2_atom_forge_key(&forge_, map(LV2_TIME__speed));
        lv2_atom_forge_float(&forge_, 1.0f);
        lv2_atom_forge_pop(&forge_, &object);
    }
    // One block with what was sent; the port is emptied after it, as hosts do.
    void run()
    {
        plugin_->run(kFrames);
        clear();
    }
    const QVKBeatSlot& slot() { return plugin_->effect().beatSlots()[0]; }

private:
    LV2_URID map(const char* uri) { return urids_.map(uri); }

    Urids urids_;
    std::unique_ptr<lv2::Plugin> plugin_;
    float in_[2][kFrames] = {};
    float out_[2][kFrames] = {};
    alignas(8) uint8_t sequence_[4096] = {};
    LV2_Atom_Forge forge_{};
    LV2_Atom_Forge_Frame frame_{};
};

struct Row {
    const char* name;
    Position position;
    testsupport::ExpectedTransport expected;
};

const Row kRows[] = {
    {"4/4 playing", {3, 1.5, kNone, 4, 4, 120, 1}, {1, 1, 4, 4, 120, 3.375, 0.5}},
    {"6/8 counts eighths", {2, 3, kNone, 8, 6, 180, 1}, {1, 1, 6, 8, 90, 2.5, 0.5}},
    {"stopped", {5, 0, kNone, 4, 4, 90, 0}, {1, 0, 4, 4, 90, 5, 0}},
    {"beat without bar", {kNone, kNone, 10, 4, 4, 120, 1}, {1, 1, 4, 4, 120, 2.5, 0.5}},
    {"no tempo", {3, 1, kNone, 4, 4, kNone, 1}, {0, 0, 4, 4, 0, 0, 0}},
    {"no position", {kNone, kNone, kNone, 4, 4, 120, 1}, {0, 0, 4, 4, 0, 0, 0}},
    {"no signature reads as 4/4", {kNone, kNone, 6, kNone, kNone, 120, 1}, {1, 1, 4, 4, 120, 1.5, 0.5}},
    // At frame 256 of the block it is bar 4 exactly: the block started half a beat's
    // 256 samples earlier (120 per minute: 2 beats a second).
    {"sent mid-block", {4, 0, kNone, 4, 4, 120, 1, 256}, {1, 1, 4, 4, 120, 4 - 256 / kRate * 0.5, 0.5}},
};

using testsupport::PrintTo;

class Lv2Transport : public ::testing::TestWithParam<Row> {};

TEST_P(Lv2Transport, SlotHoldsTheHostPosition)
{
    const Row& row = GetParam();
    Binding binding;
    binding.send(row.position);
    binding.run();
    testsupport::expectTransport(binding.slot(), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, Lv2Transport, ::testing::ValuesIn(kRows), testsupport::RowNamed());

TEST(Lv2TransportRun, WithoutPositionsTheSlotStaysEmptyAndWhatIsNoPositionIsIgnored)
{
    Binding binding;
    binding.run();
    binding.sendInt(7);
    binding.sendOtherObject();
    binding.run();
    EXPECT_EQ(binding.slot().sequence, 0u);
}

TEST(Lv2TransportRun, ThePositionRunsOnBetweenPositionsAndStopsWithTheHost)
{
    Binding binding;
    binding.send({3, 1.5, kNone, 4, 4, 120, 1});
    binding.run();
    // Forty blocks with nothing sent: the slot is stored again at least every 10 ms of audio,
    // each time where the playing position has got to.
    constexpr int kBlocks = 40;
    for (int i = 0; i < kBlocks; ++i)
        binding.run();
    const QVKBeatTransport& t = binding.slot().transport;
    EXPECT_EQ(t.playing, 1);
    EXPECT_NEAR(t.bar, 3.375 + kBlocks * kFrames / kRate * 0.5, 1e-9);

    // The host stops, sending only the speed: tempo, signature and the position it ran to
    // are kept. Then it locates while stopped, sending only the bar.
    const double ranTo = 3.375 + (kBlocks + 1) * kFrames / kRate * 0.5;
    binding.send({kNone, kNone, kNone, kNone, kNone, kNone, 0});
    binding.run();
    const QVKBeatTransport& stopped = binding.slot().transport;
    EXPECT_EQ(stopped.valid, 1);
    EXPECT_EQ(stopped.playing, 0);
    EXPECT_NEAR(stopped.bar, ranTo, 1e-9);
    EXPECT_DOUBLE_EQ(stopped.tempo, 120);
    EXPECT_EQ(stopped.barsPerSecond, 0);
    binding.send({7, 0, kNone, kNone, kNone, kNone, kNone});
    binding.run();
    binding.run();
    EXPECT_EQ(binding.slot().transport.playing, 0);
    EXPECT_NEAR(binding.slot().transport.bar, 7.0, 1e-9);
}

}  // namespace
}  // namespace corvane::lv2test
