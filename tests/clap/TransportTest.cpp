// The CLAP host's transport reaching the effect's first beat slot, which the panel's beat grid
// reads: beats are quarter notes in CLAP's fixed point, the flags say what the host filled in,
// and a block without a transport leaves the slot alone.
#include "clap/ClapPlugin.h"
#include "compressor/CompressorEffect.h"
#include "tests/support/ExpectTransport.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace corvane::claptest {
namespace {

using clapbinding::ClapPlugin;

// Sends hand-built transports through the CLAP binding's process call and reads the result
// straight from the effect behind it. Binding supplies a stub host and keeps one activated
// instance for its lifetime. The table test uses a new Binding for each row, while the last test
// keeps one across several blocks and watches the slot's sequence number to tell a store from a
// block that stored nothing.
constexpr uint32_t kTime = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
constexpr uint32_t kSig = CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
constexpr uint32_t kPlay = CLAP_TRANSPORT_IS_PLAYING;

clap_beattime beats(double quarters)
{
    return static_cast<clap_beattime>(std::llround(quarters * static_cast<double>(CLAP_BEATTIME_FACTOR)));
}

// One instance of the binding, activated, with no audio ports connected.
class Binding {
public:
    Binding()
    {
        host_.clap_version = CLAP_VERSION;
        host_.name = "transport test";
        host_.vendor = host_.url = host_.version = "";
        host_.get_extension = [](const clap_host*, const char*) -> const void* { return nullptr; };
        host_.request_restart = host_.request_process = host_.request_callback = [](const clap_host*) {};
        // No delete matches this new: the destructor hands the instance back through destroy,
        // after deactivate. host_ is a member and so outlives it.
        plugin_ = (new ClapPlugin(&host_, desktop::createEffect()))->plugin();
        EXPECT_TRUE(plugin_->init(plugin_));
        EXPECT_TRUE(plugin_->activate(plugin_, 48000.0, 1, 512));
    }
    ~Binding()
    {
        plugin_->deactivate(plugin_);
        plugin_->destroy(plugin_);
    }
    void process(const clap_event_transport* transport)
    {
        // Zeroed, so the block has no audio buffers and no event lists, and process must still
        // return CONTINUE. A steady_time of -1 means that the host has no such clock.
        clap_process call{};
        call.frames_count = 512;
        call.steady_time = -1;
        call.transport = transport;
        EXPECT_EQ(plugin_->process(plugin_, &call), CLAP_PROCESS_CONTINUE);
    }
    const QVKBeatSlot& slot() const { return ClapPlugin::from(plugin_)->effect().beatSlots()[0]; }

private:
    clap_host host_{};
    const clap_plugin* plugin_ = nullptr;
};

struct Row {
    const char* name;
    uint32_t flags;
    double tempo, quarters, barStart;
    int numerator, denominator;
    testsupport::ExpectedTransport expected;
};

// The last two expected numbers are the position in bars and the bars per second. In 7/8 a bar is
// 7 * 4 / 8 = 3.5 quarters, so quarter 7 is bar 2.0. In the 3/4 row the bar starts at quarter 12,
// which is 4 bars, and quarter 13 adds 1/3.
const Row kRows[] = {
    {"4/4 playing", kTime | kSig | kPlay, 120, 6, 4, 4, 4, {1, 1, 4, 4, 120, 1.5, 0.5}},
    {"7/8 is 3.5 quarter notes", kTime | kSig | kPlay, 120, 7, 3.5, 7, 8, {1, 1, 7, 8, 120, 2.0, 120 / 60.0 / 3.5}},
    {"stopped", kTime | kSig, 90, 8, 8, 4, 4, {1, 0, 4, 4, 90, 2.0, 0.0}},
    {"bar start anchors the count", kTime | kSig | kPlay, 120, 13, 12, 3, 4,
     {1, 1, 3, 4, 120, 1.0 / 3.0 + 4.0, 120 / 60.0 / 3.0}},
    {"no signature reads as 4/4", kTime | kPlay, 120, 6, 4, 3, 8, {1, 1, 4, 4, 120, 1.5, 0.5}},
    {"no tempo", CLAP_TRANSPORT_HAS_BEATS_TIMELINE | kSig | kPlay, 120, 6, 4, 4, 4, {0, 0, 4, 4, 0, 0, 0}},
    {"seconds only", CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | kPlay, 120, 6, 4, 4, 4,
     {0, 0, 4, 4, 0, 0, 0}},
};

using testsupport::PrintTo;

class ClapTransport : public ::testing::TestWithParam<Row> {};

TEST_P(ClapTransport, SlotHoldsTheHostPosition)
{
    const Row& row = GetParam();
    clap_event_transport transport{};
    transport.header.size = sizeof transport;
    transport.header.type = CLAP_EVENT_TRANSPORT;
    // The fields below are filled whatever the flags say, so the flags alone decide: the row
    // without a signature still carries 3/8 and must read as 4/4.
    transport.flags = row.flags;
    transport.tempo = row.tempo;
    transport.song_pos_beats = beats(row.quarters);
    transport.bar_start = beats(row.barStart);
    transport.tsig_num = static_cast<uint16_t>(row.numerator);
    transport.tsig_denom = static_cast<uint16_t>(row.denominator);
    Binding binding;
    binding.process(&transport);
    testsupport::expectTransport(binding.slot(), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, ClapTransport, ::testing::ValuesIn(kRows), testsupport::RowNamed());

TEST(ClapTransportBlocks, ALocateIsStoredAtOnceAndNoTransportLeavesTheSlotAlone)
{
    Binding binding;
    binding.process(nullptr);
    EXPECT_EQ(binding.slot().sequence, 0u);

    clap_event_transport transport{};
    transport.flags = kTime | kSig | kPlay;
    transport.tempo = 120;
    transport.tsig_num = transport.tsig_denom = 4;
    transport.song_pos_beats = beats(0);
    binding.process(&transport);
    const uint32_t first = binding.slot().sequence;
    transport.song_pos_beats = beats(32);  // the next block: bar 8
    binding.process(&transport);
    // At 120 a block of 512 frames lasts about 0.02 quarters, so a step of 32 can only be a jump,
    // and it must be stored in that same block.
    EXPECT_GT(binding.slot().sequence, first);
    EXPECT_NEAR(binding.slot().transport.bar, 8.0, 1e-9);
    const uint32_t located = binding.slot().sequence;
    binding.process(nullptr);
    EXPECT_EQ(binding.slot().sequence, located);
}

}  // namespace
}  // namespace corvane::claptest
