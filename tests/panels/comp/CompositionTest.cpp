// The compressor panel as a whole: what it hands the dock, the knee handle, the meter block
// press, and frames through the effect's entry points.
#include "effect/CompressorEffect.h"
#include "tests/panels/comp/CompHarness.h"

#include <gtest/gtest.h>

namespace corvane::app::panels::test {
namespace {

TEST(CompressorPanel, DrawsThroughTheEffect)
{
    const auto effect = desktop::createEffect();
    CompPanel p;
    void* panel = effect->createPanel();
    ASSERT_NE(panel, nullptr);
    for (int i = 0; i < 3; ++i) {
        p.rec.clear();
        p.rec.beginFrame(720, 420, 1);
        effect->drawPanel(panel, p.rec.vg(), 720, 420, nullptr, &p.host.callbacks, nullptr);
        p.rec.endFrame();
    }
    EXPECT_GT(p.rec.calls().size(), 50u);
    EXPECT_EQ(firstNonFinite(p.rec.calls()), "");
    effect->destroyPanel(panel);
}

}  // namespace
}  // namespace corvane::app::panels::test
