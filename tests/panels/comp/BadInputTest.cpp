// The compressor panel fed absurd data: meter records with non-finite, negative or huge
// peaks, reductions far beyond any range, loudness of -200 or NaN, transport records with
// NaN, zero or negative tempo, bar positions of 1e12, signatures 0/0 and 255/255, at
// ordinary and absurd sizes. Nothing non-finite may reach NanoVG or the host, and one bad
// record may not pin a meter.
#include "panels/comp/BeatGrid.h"
#include "panels/comp/SharedMeters.h"
#include "panels/comp/TransferDisplay.h"
#include "tests/panels/comp/CompHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace corvane::app::panels::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Finite itself, but doubling or squaring it in float gives infinity, so a check on the input
// alone does not catch it.
constexpr float kHuge = std::numeric_limits<float>::max();

// Puts the same values in all four entries of the left/right and mid/side arrays and marks both
// sets valid, so a bad number is there whichever set a view reads.
ZRPanelMeter meterWith(float peak, float rms, float gainReductionDb, float lufs)
{
    ZRPanelMeter m{};
    m.valid = 1;
    for (int i = 0; i < 4; ++i) {
        m.peak[i] = m.midSidePeak[i] = peak;
        m.rms[i] = m.midSideRms[i] = rms;
    }
    m.gainReductionDb = gainReductionDb;
    m.loudness = {1, lufs, lufs, lufs, 0, lufs, lufs, 0};
    m.midSideValid = 1;
    return m;
}

// The transport stamps need current beat-clock time, because the grid passes over a snapshot that
// is half a second old.
double nowSeconds()
{
    return qvk_beat_host_seconds(qvk_beat_host_ticks());
}

// `change` spoils an otherwise ordinary record, so a failure labelled `what` points at the fields
// that row touches.
struct TransportRow {
    const char* what;
    std::function<void(QVKBeatTransport&)> change;
};

// The finite rows aim at conversions: 1e12 is beyond 32-bit integers and 1e300 beyond 64-bit ones
// and float. One bar at a rate of 1e-300 lasts 1e300 seconds, which a double holds but a float
// does not.
const TransportRow kTransports[] = {
    {"NaN tempo", [](QVKBeatTransport& t) { t.tempo = t.barsPerSecond = kNaN; }},
    {"zero tempo", [](QVKBeatTransport& t) { t.tempo = t.barsPerSecond = 0; }},
    {"negative tempo", [](QVKBeatTransport& t) { t.tempo = -120, t.barsPerSecond = -0.5; }},
    {"infinite rate", [](QVKBeatTransport& t) { t.barsPerSecond = kInf; }},
    {"tiny rate", [](QVKBeatTransport& t) { t.barsPerSecond = 1e-300; }},
    {"bar 1e12", [](QVKBeatTransport& t) { t.bar = 1e12; }},
    {"bar -1e12", [](QVKBeatTransport& t) { t.bar = -1e12; }},
    {"bar 1e300", [](QVKBeatTransport& t) { t.bar = 1e300; }},
    {"NaN bar", [](QVKBeatTransport& t) { t.bar = kNaN; }},
    {"signature 0/0", [](QVKBeatTransport& t) { t.numerator = t.denominator = 0; }},
    {"signature 255/255", [](QVKBeatTransport& t) { t.numerator = t.denominator = 255; }},
    {"NaN times", [](QVKBeatTransport& t) { t.barTime = t.writeTime = kNaN; }},
    {"times far ahead", [](QVKBeatTransport& t) { t.barTime = t.writeTime = 1e300; }},
};

const ZRPanelMeter kMeters[] = {
    meterWith(kNaN, kNaN, kNaN, kNaN),
    meterWith(kInf, kInf, -kInf, kInf),
    meterWith(-kInf, -kInf, kInf, -kInf),
    meterWith(-1, -0.5f, 12, -200),
    meterWith(kHuge, kHuge, -kHuge, kHuge),
    meterWith(1e30f, 1e30f, -1e6f, 1e30f),
    meterWith(0.5f, 0.25f, -1000, -70),
};

const std::pair<float, float> kSizes[] = {{720, 420}, {0, 0}, {1, 1}, {30000, 200}, {200, 30000}, {1e9f, 1e9f}};

// Draws frames with the transport slot rewritten before each, and checks every one.
void frames(CompPanel& p, const ZRPanelMeter* meter, const TransportRow* transport, const char* what)
{
    // Zeroed slots have sequence 0, which is even and so reads as stable. The second slot stays
    // invalid, leaving the first as the only source.
    QVKBeatSlot slots[2] = {};
    p.host.callbacks.beats = slots;
    for (int frame = 0; frame < 4; ++frame) {
        const double now = nowSeconds();
        // Tempo, rate and position agree: 120 beats a minute in 4/4 is 0.5 bars a second, so a
        // frame 0.1 s later stands 0.05 bars further on. Refilling the record each frame lets
        // `change` start from good values.
        slots[0].transport = {1, 1, 4, 4, 120, 3 + now * 0.5, 0.5, now, now};
        if (transport)
            transport->change(slots[0].transport);
        // Over the four frames splitLR and option 0 go 0, 1, 0, 1 while the grid mode in option 11
        // goes 0, 1, 2, 0.
        p.host.callbacks.splitLR = frame % 2;
        p.host.callbacks.viewOptions[0] = float(frame % 2);
        p.host.callbacks.viewOptions[11] = float(frame % 3);
        p.draw(in::hover(p.width / 2, p.height / 3), meter);
        ASSERT_EQ(firstNonFinite(p.rec.calls()), "") << what << " at " << p.width << " x " << p.height;
    }
    for (const testsupport::HostEdit& e : p.host.edits)
        EXPECT_TRUE(std::isfinite(e.value)) << what;
    p.host.callbacks.beats = nullptr;
}

TEST(CompBadInput, EveryFrameStaysFinite)
{
    for (const auto& [w, h] : kSizes) {
        // One panel serves all rows of a size, so state left by a bad record is carried into the
        // rows after it.
        CompPanel p;
        p.width = w;
        p.height = h;
        for (size_t i = 0; i < std::size(kMeters); ++i)
            frames(p, &kMeters[i], nullptr, ("meter row " + std::to_string(i)).c_str());
        // With a plain meter record, only the transport can be at fault in these rows.
        const ZRPanelMeter ordinary = meterWith(0.5f, 0.25f, -6, -14);
        for (const TransportRow& t : kTransports)
            frames(p, &ordinary, &t, t.what);
        // A knee drag across absurd distances sends only finite values.
        const float s = p.frame().scaleFor(p.width, p.height);
        const ui::Rect knee = comp::kneeHandleRect({}, drawnBody(p.frame().locals));
        // Multiplying by s turns plot coordinates into panel units. Press, hold and release each
        // get their own draw, in that order, so the panel sees a whole drag.
        p.draw(in::press((knee.x + 11) * s, (knee.y + 28) * s));
        p.draw(in::hold(1e30f, -1e30f));
        p.draw(in::release(kInf, kNaN));
        // The check inside frames() ran before the drag, so the edits are gone through again.
        for (const testsupport::HostEdit& e : p.host.edits)
            EXPECT_TRUE(std::isfinite(e.value)) << w << " x " << h;
    }
}

TEST(CompBadInput, OneBadRecordDoesNotPinTheMeters)
{
    // Fresh models for each record keep one row's damage out of the next.
    for (const ZRPanelMeter& bad : kMeters) {
        comp::MeterModel model;
        SharedMeters meters{};
        double t = 1;
        model.update(bad, t, 144);
        meters.update(bad, t, 144, false);
        // Six seconds of silence: everything back at rest, the holds well on their way.
        for (int frame = 0; frame < 720; ++frame) {
            t += 1.0 / 120;
            model.update(ZRPanelMeter{}, t, 144);
            meters.update(ZRPanelMeter{}, t, 144, false);
        }
        // Exact equality asks that the level has arrived, not just come close. NaN fails too, as
        // it equals nothing, and it also fails the less-than test on the hold.
        EXPECT_EQ(model.level[0], comp::kRestDb);
        EXPECT_EQ(model.channel[3], comp::kRestDb);
        EXPECT_EQ(meters.inputs[0].peakDb, -120);
        EXPECT_EQ(meters.outputs[1].rmsDb, -120);
        EXPECT_EQ(meters.gainReduction, 0);
        EXPECT_LT(meters.inputs[0].holdDb, -60);
        EXPECT_FALSE(meters.moving());
    }
}

}  // namespace
}  // namespace corvane::app::panels::test
