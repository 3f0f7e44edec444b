// Latency reports: at once from the controller, from automation within one timer period of
// the host's run loop (once), and without a run loop at the next main-thread call.
#include "ModuleSupport.h"

namespace corvane::vst3test {
namespace {

void automate(Plugin& plugin, vst::ParamID id, float plain)
{
    plugin.changes().add(id, 16, normalized(id, plain));
    Buffers buffers(2, 64);
    ASSERT_EQ(plugin.process(buffers.inPtr.data(), buffers.outPtr.data(), 2, 64), sb::kResultOk);
}

TEST(Vst3Latency, ControllerChangesReportAtOnce)
{
    auto plugin = newPlugin();
    ASSERT_TRUE(plugin && plugin->start(48000.0, 256));
    vst::IEditController* c = plugin->controller();
    vst3host::ComponentHandler& handler = plugin->handler();

    c->setParamNormalized(kLookaheadId, normalized(kLookaheadId, 5.0f));
    EXPECT_EQ(handler.restarts(vst::kLatencyChanged), 1);
    EXPECT_EQ(plugin->latency(), 240);
    // The same latency again, or a parameter that cannot change it: no report.
    c->setParamNormalized(kLookaheadId, normalized(kLookaheadId, 5.0f));
    c->setParamNormalized(kThresholdId, normalized(kThresholdId, -20.0f));
    EXPECT_EQ(handler.restarts(vst::kLatencyChanged), 1);
    // Nor does the timer repeat what was reported.
    plugin->runLoop().advance(1000);
    EXPECT_EQ(handler.restarts(vst::kLatencyChanged), 1);
}

TEST(Vst3Latency, AutomationReportsWithinOneTimerPeriodOnce)
{
    auto plugin = newPlugin();
    ASSERT_TRUE(plugin && plugin->start(48000.0, 256));
    vst3host::ComponentHandler& handler = plugin->handler();
    vst3host::RunLoop& loop = plugin->runLoop();
    EXPECT_EQ(loop.timerCount(), 1u);

    automate(*plugin, kLookaheadId, 10.0f);
    EXPECT_EQ(handler.restarts(vst::kLatencyChanged), 0);  // never from the audio thread
    loop.advance(250);
    EXPECT_EQ(handler.restarts(vst::kLatencyChanged), 1);
    EXPECT_EQ(plugin->latency(), 480);
    loop.advance(2000);
    EXPECT_EQ(handler.restarts(vst::kLatencyChanged), 1);

    // Automating back to the same latency it already has reports nothing.
    automate(*plugin, kLookaheadId, 10.0f);
    automate(*plugin, kThresholdId, -30.0f);
    loop.advance(500);
    EXPECT_EQ(handler.restarts(vst::kLatencyChanged), 1);

    // Inactive: no timer, no reports.
    plugin->stop();
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST(Vst3Latency, WithoutARunLoopTheNextMainThreadCallReports)
{
    auto plugin = newPlugin(false);
    ASSERT_TRUE(plugin && plugin->start(48000.0, 256));
    EXPECT_EQ(plugin->runLoop().timerCount(), 0u);
    vst3host::ComponentHandler& handler = plugin->handler();

    automate(*plugin, kLookaheadId, 5.0f);
    EXPECT_EQ(handler.restarts(vst::kLatencyChanged), 0);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plugin->saveState(bytes));  // getState is one such call
    EXPECT_EQ(handler.restarts(vst::kLatencyChanged), 1);
    plugin->controller()->setParamNormalized(kThresholdId, 0.5);
    EXPECT_EQ(handler.restarts(vst::kLatencyChanged), 1);
}

}  // namespace
}  // namespace corvane::vst3test
