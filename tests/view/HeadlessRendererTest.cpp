/*
 * Draws frames with HeadlessRenderer and checks single pixels of what it reads back, then writes
 * images with writePng and checks them through libpng and the directory listing. The renderer
 * tests follow one path: create, beginFrame, NanoVG calls, endFrame, readImage. drawRectangle and
 * expectRectangle hold the two ends of it, so a test can vary size, ratio, display or a second
 * renderer and still expect the same pixels. The PNG tests draw nothing: they fill an Image by
 * hand and share one folder per process through scratch(), which both remove as their last step.
 */
#include "view/fonts/PanelFonts.h"
#include "view/linux/HeadlessRenderer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace corvane::view {
namespace {

// Keep Mesa on llvmpipe even where the machine has a GPU, so pixels match everywhere.
const bool kSoftware = ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0) == 0;

struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// GoogleTest finds this by argument lookup and prints colours with it when a comparison fails; the
// int members come out as numbers, where uint8_t would print as characters.
std::ostream& operator<<(std::ostream& os, const Rgba& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

Rgba at(const Image& image, int x, int y)
{
    const uint8_t* p = image.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlack{0, 0, 0, 255};

// A red rectangle over pixels [10, 60) x [10, 40) on opaque black, in frame units of
// 1 / `units` pixel; `ratio` is what the frame is begun with.
void drawRectangle(HeadlessRenderer& renderer, float units, float ratio)
{
    NVGcontext* vg = renderer.beginFrame(ratio, nvgRGB(0, 0, 0));
    // A fatal assertion returns from this helper only, so the caller still goes on to its pixel
    // checks.
    ASSERT_NE(vg, nullptr);
    nvgBeginPath(vg);
    // With units and ratio both 2 the rectangle is 5, 5, 25, 15 in frame units, which the ratio
    // scales back to pixels 10, 10, 50, 30.
    nvgRect(vg, 10 / units, 10 / units, 50 / units, 30 / units);
    nvgFillColor(vg, nvgRGB(255, 0, 0));
    nvgFill(vg);
    renderer.endFrame();
}

void expectRectangle(const Image& image)
{
    // Pairs of pixels on either side of an edge pin it exactly: 10 + 50 = 60, so column 59 is the
    // last red one and column 60 is background again.
    EXPECT_EQ(at(image, 10, 10), kRed);
    EXPECT_EQ(at(image, 59, 39), kRed);
    EXPECT_EQ(at(image, 30, 20), kRed);
    EXPECT_EQ(at(image, 9, 20), kBlack);
    EXPECT_EQ(at(image, 60, 20), kBlack);
    EXPECT_EQ(at(image, 30, 9), kBlack);
    EXPECT_EQ(at(image, 30, 40), kBlack);  // top row first: the rectangle sits near the top
    EXPECT_EQ(at(image, 30, image.height - 5), kBlack);
}

TEST(HeadlessRenderer, FilledRectangleAtItsPixels)
{
    // The variable is set without overwriting, so a value already in the environment stays; this
    // checks only that the call succeeded.
    ASSERT_TRUE(kSoftware);
    const auto renderer = HeadlessRenderer::create(200, 100);
    ASSERT_TRUE(renderer);
    const std::string name = renderer->rendererName();
    EXPECT_NE(name.find("llvmpipe"), std::string::npos) << name;
    Image image;
    struct Row {
        float ratio, effective;
    };
    // Zero, negative, NaN and infinite ratios must act as 1, so those rows draw in whole pixels.
    // One renderer and one Image serve all rows, so a bad ratio must not spoil the next frame
    // either.
    const Row rows[] = {{1, 1}, {2, 2}, {1.5f, 1.5f}, {0, 1}, {-2, 1}, {NAN, 1}, {INFINITY, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ratio);
        drawRectangle(*renderer, row.effective, row.ratio);
        renderer->readImage(image);
        ASSERT_EQ(image.width, 200);
        ASSERT_EQ(image.height, 100);
        expectRectangle(image);
    }
}

TEST(HeadlessRenderer, AntialiasedTextInsideItsBounds)
{
    const auto renderer = HeadlessRenderer::create(240, 60);
    ASSERT_TRUE(renderer);
    const PanelFonts fonts = loadPanelFonts(renderer->vg());
    ASSERT_GE(fonts.sans, 0);
    NVGcontext* vg = renderer->beginFrame(1, nvgRGB(0, 0, 0));
    nvgFontFaceId(vg, fonts.sans);
    nvgFontSize(vg, 24);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE);
    nvgFillColor(vg, nvgRGB(255, 255, 255));
    const char* text = "Threshold -18 dB";
    float bounds[4];
    // Measured with the same font, size and alignment as the drawing below. At ratio 1 the bounds
    // (left, top, right, bottom) are in pixels and compare directly with x and y.
    nvgTextBounds(vg, 12, 40, text, nullptr, bounds);
    nvgText(vg, 12, 40, text, nullptr);
    renderer->endFrame();
    const Image image = renderer->readImage();

    int lit = 0, partial = 0, outside = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const Rgba c = at(image, x, y);
            EXPECT_EQ(c.a, 255);
            // White on black keeps the channels equal at any coverage; coloured subpixel smoothing
            // would fail here.
            EXPECT_TRUE(c.r == c.g && c.g == c.b) << x << ", " << y;
            if (c.r == 0)
                continue;
            // One pixel of slack on each side, since antialiasing can touch pixels that the
            // fractional bounds only partly cover.
            const bool inside = x >= bounds[0] - 1 && x < bounds[2] + 1 && y >= bounds[1] - 1 && y < bounds[3] + 1;
            outside += !inside;
            lit += c.r == 255;
            partial += c.r < 255;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(lit, 50);
    EXPECT_GT(partial, 50);  // antialiased edges
    // The text stands on the baseline at y = 40: glyphs above it, nothing but descenders below.
    EXPECT_LT(bounds[1], 40 - 12);
    // No letter in this text descends; NanoVG takes the vertical bounds from the font's line
    // metrics, so the bottom still lies below the baseline.
    EXPECT_GT(bounds[3], 40);
}

TEST(HeadlessRenderer, SizesAndResizing)
{
    struct Row {
        int width, height;
        bool made;
    };
    for (const Row& row : {Row{0, 10, false}, Row{10, -1, false}, Row{100000, 10, false}, Row{1, 1, true}}) {
        SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height));
        EXPECT_EQ(bool(HeadlessRenderer::create(row.width, row.height)), row.made);
    }

    const auto renderer = HeadlessRenderer::create(200, 100);
    ASSERT_TRUE(renderer);
    struct Resize {
        int width, height;
        bool accepted;
    };
    // The order matters: the refused sizes follow 80 x 60 and must leave it in force, and the last
    // step repeats the current size. Each accepted size has room for the rectangle and the pixels
    // around it; at height 45 the check near the bottom falls on row 40, just under the red.
    for (const Resize& step : {Resize{80, 60, true}, Resize{0, 60, false}, Resize{80, 100000, false},
                               Resize{300, 45, true}, Resize{300, 45, true}}) {
        SCOPED_TRACE(std::to_string(step.width) + " x " + std::to_string(step.height));
        // Taken before the call, as a refused resize must leave both values as they were.
        const int width = renderer->width(), height = renderer->height();
        EXPECT_EQ(renderer->resize(step.width, step.height), step.accepted);
        EXPECT_EQ(renderer->width(), step.accepted ? step.width : width);
        EXPECT_EQ(renderer->height(), step.accepted ? step.height : height);
        drawRectangle(*renderer, 1, 1);
        const Image image = renderer->readImage();
        EXPECT_EQ(image.width, renderer->width());
        EXPECT_EQ(image.height, renderer->height());
        expectRectangle(image);
    }
}

TEST(HeadlessRenderer, NeedsNoDisplay)
{
    // DISPLAY unset, and naming a server that does not exist.
    for (const char* display : {static_cast<const char*>(nullptr), ":987"}) {
        SCOPED_TRACE(display ? display : "unset");
        if (display)
            ::setenv("DISPLAY", display, 1);
        else
            ::unsetenv("DISPLAY");
        const auto renderer = HeadlessRenderer::create(100, 50);
        ASSERT_TRUE(renderer);
        drawRectangle(*renderer, 1, 1);
        expectRectangle(renderer->readImage());
    }
}

TEST(HeadlessRenderer, TwoRenderersSideBySide)
{
    const auto a = HeadlessRenderer::create(100, 50);
    auto b = HeadlessRenderer::create(120, 60);
    ASSERT_TRUE(a && b);
    drawRectangle(*a, 1, 1);
    drawRectangle(*b, 2, 2);
    b.reset();  // the display stays up for the other one
    // Reads the frame drawn before b's frame and b's destruction, so neither may disturb it; the
    // redraw after it shows that a can still render.
    expectRectangle(a->readImage());
    drawRectangle(*a, 1, 1);
    expectRectangle(a->readImage());
}

std::filesystem::path scratch(const std::string& name)
{
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("corvane-png-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

TEST(PngFile, RoundTripWithStraightAlpha)
{
    Image image;
    image.width = 3;
    image.height = 2;
    // Colours here are premultiplied by alpha, so no channel exceeds its pixel's alpha.
    image.rgba = {255, 0, 0, 255,  0, 255, 0, 255,  0, 0, 0, 0,
                  64, 32, 0, 128,  10, 20, 30, 255,  1, 1, 1, 1};
    const auto path = scratch("frame.png");
    ASSERT_TRUE(writePng(image, path.string()));
    ASSERT_TRUE(writePng(image, path.string()));  // over an existing file

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str()));
    // Set between the two calls: beginning the read fills in the file's own format, and both the
    // buffer size (3 x 2 x 4 = 24 bytes) and the decoding follow this field.
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(png));
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, back.data(), 0, nullptr));
    EXPECT_EQ(png.width, 3u);
    EXPECT_EQ(png.height, 2u);
    // Straight colour is c * 255 / alpha, rounded: 64 at alpha 128 gives 127.5, so 128, and 32
    // gives 63.75, so 64. Alpha 1 turns 1 into 255, and alpha 0 stays all zero.
    const std::vector<uint8_t> straight = {255, 0, 0, 255,  0, 255, 0, 255,  0, 0, 0, 0,
                                           128, 64, 0, 128,  10, 20, 30, 255,  255, 255, 255, 1};
    EXPECT_EQ(back, straight);
    // One entry after two writes: the second replaced the first and left no temporary file beside
    // it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
    std::filesystem::remove_all(path.parent_path());
}

TEST(PngFile, FailuresLeaveNoFile)
{
    Image good;
    good.width = 2;
    good.height = 1;
    good.rgba.assign(8, 255);
    Image shortData = good;
    // 2 x 1 pixels need 8 bytes, so this is one short.
    shortData.rgba.resize(7);
    Image empty;

    // Joining an empty name adds a trailing separator, which parent_path() strips to give the
    // folder itself.
    const auto dir = scratch("").parent_path();
    const auto directoryTarget = dir / "taken";
    std::filesystem::create_directories(directoryTarget);
    struct Row {
        const char* name;
        // A reference, so the images above must outlive the rows.
        const Image& image;
        std::string path;
    };
    const Row rows[] = {
        {"missing folder", good, (dir / "no" / "such" / "frame.png").string()},
        {"target is a folder", good, directoryTarget.string()},
        {"pixels short of the size", shortData, (dir / "short.png").string()},
        {"empty image", empty, (dir / "empty.png").string()},
        {"empty path", good, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(writePng(row.image, row.path));
    }
    // Only the folder that was there: no partial or temporary file.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"taken"});
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvane::view
