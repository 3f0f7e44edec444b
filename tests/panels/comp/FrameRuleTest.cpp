// When the compressor panel draws, on simulated time: the rule for whether the next frame
// would look different from the last one drawn, asked after a frame (does the picture still
// move by itself?) and before one, with the meter data gathered since (is it worth a frame?).
#include "effect/BeatTransport.h"
#include "panels/comp/Values.h"
#include "tests/panels/comp/CompHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::app::panels::test {
namespace {

constexpr uint64_t kFrameNs = 8333333;  // 1/120 s
uint64_t gNowNs = 1000000000;
uint64_t simulatedTicks()
{
    return gNowNs;
}

float linear(float db)
{
    return std::pow(10.0f, db / 20);
}

// A record as the compressor's poll makes it: mid/side data and a loudness record.
ZRPanelMeter record(float peakDb = -200, float reductionDb = 0, float momentary = -200)
{
    ZRPanelMeter m{};
    m.valid = 1;
    m.midSideValid = 1;
    for (int i = 0; i < 4; ++i) {
        m.peak[i] = m.midSidePeak[i] = linear(peakDb);
        m.rms[i] = m.midSideRms[i] = linear(peakDb - 3);
    }
    m.gainReductionDb = reductionDb;
    m.loudness = {1, momentary, -200, -200, 0, -200, -200, 0};
    return m;
}

const ZRPanelMeter kSilence = record();

class FrameRule : public ::testing::Test {
protected:
    void SetUp() override
    {
        qvk_beat_set_tick_source(simulatedTicks);
        p.host.callbacks.viewOptions[1] = 0;  // a 2 s history
        p.host.callbacks.beats = slots;
    }
    void TearDown() override { qvk_beat_set_tick_source(nullptr); }

    double now() const { return qvk_beat_host_seconds(gNowNs); }
    // One frame 1/120 s after the last; whether the panel asks for another.
    bool frame(const ZRPanelMeter& m = kSilence, const ZRPanelInput& input = in::hover(-1, -1))
    {
        gNowNs += kFrameNs;
        if (playing)
            publish(true);
        return p.draw(input, &m);
    }
    // Frames of silence until the panel stops asking for more: how many it asked for
    // (the limit when it never stops).
    int settle(int limit = 3000)
    {
        int n = 0;
        while (n < limit && frame())
            ++n;
        return n;
    }
    bool wouldChange(const ZRPanelMeter& m)
    {
        gNowNs += kFrameNs;
        return ZRCompressorPanelWouldChange(p.handle, &p.host.callbacks, &m) != 0;
    }
    void publish(bool play)
    {
        playing = play;
        QVKBeatTransport& t = slots[0].transport;
        t = {1, play ? 1 : 0, 4, 4, 120, t.bar + 0.5 / 120, 0.5, now(), now()};
    }

    CompPanel p;
    QVKBeatSlot slots[2] = {};
    bool playing = false;
};

TEST_F(FrameRule, SettledSilenceDrawsNothingAndWhatWouldShowDoes)
{
    frame(record(-6, -3));
    ASSERT_LT(settle(), 3000);
    for (int i = 0; i < 240; ++i)
        ASSERT_FALSE(frame()) << "settled stays settled, frame " << i;

    // The holds stand at -6 dB (Peak Hold on), the bars and the history at their floor.
    struct Row {
        const char* what;
        ZRPanelMeter meter;
        bool changes;
    };
    ZRPanelMeter noBlock{};
    noBlock.loudness = kSilence.loudness;
    ZRPanelMeter sideOnly = kSilence;
    sideOnly.midSidePeak[1] = 0.5f;
    const Row rows[] = {
        {"silence", kSilence, false},
        {"no block since the last frame", noBlock, false},
        {"levels below every floor and hold", record(-75), false},
        {"a level above the bars' floor", record(-50), true},
        {"mid/side data alone", sideOnly, true},
        {"a gain reduction", record(-200, -0.5f), true},
        {"a loudness the readout shows", record(-200, 0, -23), true},
        {"a loudness below the readout", record(-200, 0, -75), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(wouldChange(row.meter), row.changes) << row.what;

    // A menu choice waits for the next frame.
    ZRPanelMenuChoose(p.handle, "STYLE", 1);
    EXPECT_TRUE(wouldChange(kSilence));
    settle();
    EXPECT_FALSE(wouldChange(kSilence));
}

TEST_F(FrameRule, ThePlayingTransportKeepsFramesComingUntilItsLinesHaveScrolledOut)
{
    ASSERT_LT(settle(), 3000);
    publish(true);
    EXPECT_TRUE(wouldChange(kSilence)) << "silence, but the grid moves";
    for (int i = 0; i < 240; ++i)
        ASSERT_TRUE(frame()) << i;
    publish(false);
    // The lines stamped while playing scroll out of the 2 s window; then nothing moves.
    const int after = settle();
    EXPECT_GE(after, 200);
    EXPECT_LE(after, 300);
}

TEST_F(FrameRule, FramesLastWhileAnythingShownStillMoves)
{
    struct Row {
        const char* what;
        float peakHold;  // view option "viewPeakHold"
        float history;   // "viewHistory": 0 is 2 s, 2 is 10 s
        int atLeast;     // frames asked for after one loud frame
        int atMost;
    };
    // A level falls from -6 to the floor in 0.4 s at 144 dB/s; the history then needs its
    // whole window at the floor; a hold without Peak Hold waits 2 s and falls at 36 dB/s
    // until its readout reads "-inf".
    const Row rows[] = {
        {"2 s history", 1, 0, 240 + 40, 240 + 80},
        {"10 s history", 1, 2, 1200 + 40, 1200 + 80},
        {"holds that fall", 0, 0, 120 * 2 + 94 * 120 / 36 - 15, 120 * 2 + 94 * 120 / 36 + 40},
    };
    for (const Row& row : rows) {
        p.host.callbacks.viewOptions[3] = row.peakHold;
        p.host.callbacks.viewOptions[1] = row.history;
        settle();
        frame(record(-6));
        const int n = settle();
        EXPECT_GE(n, row.atLeast) << row.what;
        EXPECT_LE(n, row.atMost) << row.what;
    }
}

TEST_F(FrameRule, AGestureKeepsFramesComingUntilItEnds)
{
    ASSERT_LT(settle(), 3000);
    comp::Values v;
    for (unsigned a = 0; a < comp::Values::kCount; ++a)
        v.v[a] = comp::compressorDefault(a);
    const ui::Rect knee = comp::kneeHandleRect(v, drawnBody(p.frame().locals));
    const auto [x, y] = p.toPanel(knee.x + knee.w / 2, knee.y + knee.h / 2);
    EXPECT_TRUE(frame(kSilence, in::press(x, y)));
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(frame(kSilence, in::hold(x, y))) << "a knee drag held still, frame " << i;
    EXPECT_TRUE(wouldChange(kSilence));
    frame(kSilence, in::release(x, y));
    EXPECT_LT(settle(), 10);
    EXPECT_FALSE(wouldChange(kSilence));
}

TEST_F(FrameRule, MidSideBarsGoOnlyWhenMidSideDataHasStopped)
{
    ASSERT_LT(settle(), 3000);
    // Records without mid/side data (a host that stopped processing leaves none) keep
    // frames coming until the bars are gone, and not beyond.
    ZRPanelMeter noBlock{};
    noBlock.loudness = kSilence.loudness;
    EXPECT_TRUE(frame(noBlock));
    int n = 1;
    while (n < 120 && frame(noBlock))
        ++n;
    EXPECT_NEAR(n, 0.25 * 120, 2);
    EXPECT_TRUE(wouldChange(kSilence)) << "the bars come back with the data";
}

}  // namespace
}  // namespace corvane::app::panels::test
