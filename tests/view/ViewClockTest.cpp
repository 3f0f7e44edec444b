// The editor view's frame clock: warm-up, idle slowing, economy, visibility, resizes and audio.
#include "tests/view/ViewLogicFixture.h"

namespace corvane::viewtest {
namespace {

TEST(ViewClock, WarmupIdleSlowingEconomyAndVisibility)
{
    Fixture f;
    FakePlatform& p = f.attach();
    ASSERT_EQ(p.rates, (std::vector<double>{120}));

    for (int i = 0; i < 60; ++i)
        f.view.clockTick();
    EXPECT_EQ(p.frames, 60);  // warm-up draws whatever happens
    for (int i = 0; i < 59; ++i)
        f.view.clockTick();
    EXPECT_EQ(p.frames, 60);
    EXPECT_FALSE(f.view.idleSlowed());
    f.view.clockTick();  // the 60th idle tick
    EXPECT_TRUE(f.view.idleSlowed());
    EXPECT_EQ(p.rates.back(), 30);

    f.effect.setValue(0, -30);  // a value moved: one frame, full rate again
    f.view.clockTick();
    EXPECT_EQ(p.frames, 61);
    EXPECT_EQ(p.rates.back(), 120);

    f.effect.setValue(904, 1);  // Economy (60 Hz)
    f.view.clockTick();
    EXPECT_EQ(p.rates.back(), 60);
    EXPECT_EQ(f.view.effectiveRate(), 60);

    p.shown = false;
    f.view.updateClock();
    EXPECT_EQ(p.rates.back(), 0);
    const int frames = p.frames;
    f.view.clockTick();
    EXPECT_EQ(p.frames, frames);  // a stopped clock draws nothing

    p.shown = true;
    f.view.updateClock();
    EXPECT_EQ(p.rates.back(), 60);
    f.view.clockTick();
    EXPECT_EQ(p.frames, frames + 1);  // warm-up again
}

TEST(ViewClock, ResizeWarmsUpAndAudioKeepsDrawing)
{
    Fixture f;
    FakePlatform& p = f.attach();
    for (int i = 0; i < 200; ++i)
        f.view.clockTick();
    ASSERT_EQ(p.frames, 60);
    f.view.setFrameSize(700, 400);
    for (int i = 0; i < 200; ++i)
        f.view.clockTick();
    EXPECT_EQ(p.frames, 120);

    // Audio brings meter data; frames continue for half a second after the last block.
    f.effect.process(nullptr, nullptr, 2, 64);
    f.view.clockTick();
    EXPECT_EQ(p.frames, 121);
    f.now += 0.4;
    f.view.clockTick();
    EXPECT_EQ(p.frames, 122);
    f.now += 0.2;
    f.view.clockTick();
    f.view.clockTick();
    EXPECT_EQ(p.frames, 123);
}

TEST(ViewClock, TerminatedComponentMakesNoPanelAndNeverDraws)
{
    EditorTestEffect effect;
    auto host = std::make_shared<ViewHostRecorder>(effect);
    host->isAlive = false;
    ZRCompressorVST3PanelView v(554, 323, host);
    auto platform = std::make_unique<FakePlatform>();
    FakePlatform& p = *platform;
    v.attachPlatform(std::move(platform));
    v.clockTick();
    EXPECT_TRUE(p.rates.empty());
    EXPECT_EQ(p.frames, 0);
    v.detach();
    EXPECT_EQ(effect.panelsDestroyed, 0);
}

}  // namespace
}  // namespace corvane::viewtest
