// A few pixels through the real back end (OpenGL 3.3 on EGL, llvmpipe, no display): what the
// recording renderer cannot show, that NanoVG's GL drawing of our calls lands where and in
// the colour the logic says. The recording tests carry the logic; this set stays small.
#include "panels/PanelFrame.h"
#include "panels/Widgets.h"
#include "view/linux/HeadlessRenderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

namespace corvane::app::panels {
namespace {

// Mesa's software renderer even where the machine has a GPU, so pixels match everywhere.
const bool kSoftware = ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0) == 0;

struct Rgb {
    int r, g, b;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Opaque pixel (x, y) within `tolerance` of the colour per channel.
::testing::AssertionResult near(const view::Image& image, int x, int y, Rgb want, int tolerance = 2)
{
    const uint8_t* p = image.pixel(x, y);
    const Rgb got{p[0], p[1], p[2]};
    if (p[3] == 255 && std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << got << " alpha " << int(p[3])
                                         << ", not " << want;
}

class Pixels : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kSoftware);
        renderer = view::HeadlessRenderer::create(720, 420);
        ASSERT_NE(renderer, nullptr) << "no EGL/OpenGL 3.3 context";
    }

    std::unique_ptr<view::HeadlessRenderer> renderer;
    view::Image image;
};

TEST_F(Pixels, LitButtonIsWhiteInside)
{
    NVGcontext* vg = renderer->beginFrame(1, nvgRGB(8, 12, 22));
    const QVKUITheme theme = kit::theme(vg);
    qvk_ui_button(vg, theme, 20, 20, 160, 60, -1, nullptr, QVK_UI_IDLE, 1, 0, 1);
    qvk_ui_button(vg, theme, 220, 20, 160, 60, -1, nullptr, QVK_UI_IDLE, 0, 0, 1);
    renderer->endFrame();
    renderer->readImage(image);
    for (int y = 24; y < 76; y += 4)
        for (int x = 30; x < 170; x += 10)
            ASSERT_TRUE(near(image, x, y, {255, 255, 255}, 0));
    EXPECT_TRUE(near(image, 10, 10, {8, 12, 22}, 0));    // outside
    EXPECT_TRUE(near(image, 300, 50, {8, 12, 22}, 0));   // an unlit idle button is only outlined
    EXPECT_FALSE(near(image, 220, 50, {8, 12, 22}, 40)); // its outline
}

TEST_F(Pixels, BackgroundGradientRunsFromTopToBottomColour)
{
    PanelFrame frame({760, 476}, 36, nullptr, nullptr);
    const auto& p = *corvanetheme::currentPalette();
    NVGcontext* vg = renderer->beginFrame(1);
    frame.draw(vg, 720, 420, nullptr, nullptr, nullptr, nullptr, p.backgroundTop.opaque(), p.backgroundBottom.opaque());
    renderer->endFrame();
    renderer->readImage(image);
    for (int x : {0, 360, 719}) {
        EXPECT_TRUE(near(image, x, 0, {24, 33, 56}, 1));
        EXPECT_TRUE(near(image, x, 419, {8, 12, 22}, 1));
        EXPECT_TRUE(near(image, x, 210, {16, 23, 39}, 1));  // halfway
    }
}

TEST_F(Pixels, MeterColumnZonesSitAtTheirLevels)
{
    // Two bars over rows 10..270 of a column from +6 to -60 dB with one-pixel lines: lamps of
    // 5, so the scale runs from row 17 over 253 rows.
    const float top = 10 + 5 + 2;
    const float span = 260 - 5 - 2;
    const auto row = [&](float db) { return int(top + span * (6 - db) / 66); };
    const QVKMeterChannel channels[2] = {{-100, 6, -100, 0, 0}, {-100, -6, -100, 0, 0}};
    NVGcontext* vg = renderer->beginFrame(1, nvgRGB(0, 0, 0));
    qvk_ui_meter_column(vg, 100, 10, 41, 260, channels, 2, 6, -60, 1);
    renderer->endFrame();
    renderer->readImage(image);

    const Rgb orange{255, 132, 0};
    const Rgb red{255, 42, 30};
    const Rgb background{52, 9, 9};
    const int full = 100 + 14;  // right of the 3-unit edge gradient, inside the outline
    const int part = 100 + 21 + 14;
    const struct {
        float db;
        Rgb fullBar;
        Rgb partBar;
    } rows[] = {
        {-50, orange, orange}, {-30, orange, orange}, {-9, orange, orange},
        {-4.5f, orange, background}, {-1.5f, red, background}, {3, red, background},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.db);
        EXPECT_TRUE(near(image, full, row(r.db), r.fullBar));
        EXPECT_TRUE(near(image, part, row(r.db), r.partBar));
    }
    EXPECT_TRUE(near(image, full, 12, background));  // the dark clip lamp
}

}  // namespace
}  // namespace corvane::app::panels
