// Latency reports: at once from the controller, from automation within one timer period of
// the host's run loop (once), and without a run loop from the plug-in's own thread.
#include "ModuleSupport.h"

#include <chrono>
#include <thread>

namespace corvane::vst3test {
namespace {

constexpr int kReportPeriodMs = 250;  // the latency check's period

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

// Polls the recorded latency reports until there is one or the time is up.
int latencyReportsWithin(Plugin& plugin, std::chrono::steady_clock::time_point deadline)
{
    while (plugin.handler().restarts(vst::kLatencyChanged) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return plugin.handler().restarts(vst::kLatencyChanged);
}

// Without a run loop (Ardour with the editor closed) a change automated in process still
// reaches the host, once: from the reporter's own thread within 300 ms, at once from a
// main-thread call that comes first, or from deactivation.
TEST(Vst3Latency, WithoutARunLoopAutomationIsReportedOnce)
{
    enum class Then { wait, saveState, deactivate };
    for (Then then : {Then::wait, Then::saveState, Then::deactivate}) {
        SCOPED_TRACE(static_cast<int>(then));
        auto plugin = newPlugin(false);
        ASSERT_TRUE(plugin && plugin->start(48000.0, 256));
        EXPECT_EQ(plugin->runLoop().timerCount(), 0u);

        const auto automated = std::chrono::steady_clock::now();
        automate(*plugin, kLookaheadId, 5.0f);
        if (then == Then::saveState) {
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(plugin->saveState(bytes));
            EXPECT_EQ(plugin->handler().restarts(vst::kLatencyChanged), 1);
        } else if (then == Then::deactivate) {
            plugin->stop();
            EXPECT_EQ(plugin->handler().restarts(vst::kLatencyChanged), 1);
        }
        EXPECT_EQ(latencyReportsWithin(*plugin, automated + std::chrono::milliseconds(300)), 1);
        EXPECT_EQ(plugin->latency(), 240);

        // No second report of the same latency, nor for a parameter that cannot change it.
        if (then != Then::deactivate)
            automate(*plugin, kThresholdId, -30.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * kReportPeriodMs));
        EXPECT_EQ(plugin->handler().restarts(vst::kLatencyChanged), 1);
    }
}

// With the host context's run loop the check is its timer: no thread reports in between.
TEST(Vst3Latency, AHostRunLoopCarriesTheCheck)
{
    auto plugin = newPlugin();
    ASSERT_TRUE(plugin && plugin->start(48000.0, 256));
    automate(*plugin, kLookaheadId, 5.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kReportPeriodMs));
    EXPECT_EQ(plugin->handler().restarts(vst::kLatencyChanged), 0);
    plugin->runLoop().advance(250);
    EXPECT_EQ(plugin->handler().restarts(vst::kLatencyChanged), 1);
    EXPECT_EQ(plugin->latency(), 240);

    // Deactivating with a change pending reports it, and leaves no timer behind.
    automate(*plugin, kLookaheadId, 10.0f);
    plugin->stop();
    EXPECT_EQ(plugin->handler().restarts(vst::kLatencyChanged), 2);
    EXPECT_EQ(plugin->latency(), 480);
    EXPECT_EQ(plugin->runLoop().timerCount(), 0u);
}

}  // namespace
}  // namespace corvane::vst3test
