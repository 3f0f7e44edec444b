// Palette, widget theme, the text helpers and the pixel grid.
#include "panels/PanelContract.h"
#include "panels/Theme.h"
#include "tests/support/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::app::panels {
namespace {

using testsupport::sameColor;

// The colours go to the host as three floats from 0 to 1 in red, green, blue order, so the
// palette's 24 becomes 24/255, about 0.094.
TEST(Palette, BackgroundColorsForTheHost)
{
    float top[3] = {};
    float bottom[3] = {};
    ZRPanelBackgroundColors(top, bottom);
    EXPECT_FLOAT_EQ(top[0], 24 / 255.0f);
    EXPECT_FLOAT_EQ(top[1], 33 / 255.0f);
    EXPECT_FLOAT_EQ(top[2], 56 / 255.0f);
    EXPECT_FLOAT_EQ(bottom[0], 8 / 255.0f);
    EXPECT_FLOAT_EQ(bottom[1], 12 / 255.0f);
    EXPECT_FLOAT_EQ(bottom[2], 22 / 255.0f);
    // These two calls have no expectation of their own: the test passes if a null array is skipped
    // without a crash.
    ZRPanelBackgroundColors(nullptr, bottom);  // either pointer may be missing
    ZRPanelBackgroundColors(top, nullptr);
    // Compares addresses, so the current palette must be the very object the lookup returns and
    // not an equal copy.
    EXPECT_EQ(corvanetheme::currentPalette(), &corvanetheme::paletteFor("corvane"));
}

TEST(Theme, FieldsFromThePalette)
{
    testsupport::RecordingRenderer rec;
    // Has to come before kit::theme, which takes its font handles from the faces registered in the
    // context at that moment.
    ASSERT_TRUE(rec.loadFonts());
    const QVKUITheme t = kit::theme(rec.vg());
    EXPECT_TRUE(sameColor(t.background, nvgRGB(24, 33, 56)));
    EXPECT_TRUE(sameColor(t.backgroundLow, nvgRGB(8, 12, 22)));
    EXPECT_TRUE(sameColor(t.well, nvgRGB(4, 7, 14)));
    EXPECT_TRUE(sameColor(t.accent, nvgRGB(212, 178, 118)));
    EXPECT_TRUE(sameColor(t.ink, nvgRGB(255, 255, 255)));
    EXPECT_TRUE(sameColor(t.inkOnLight, nvgRGB(20, 20, 22)));
    EXPECT_EQ(t.surface.a, 0);  // the palette sets no surface: widgets use their defaults
    EXPECT_EQ(t.surfaceAlt.a, 0);
    EXPECT_TRUE(sameColor(t.valueInk, t.accent));
    EXPECT_EQ(t.font, nvgFindFont(rec.vg(), "sans"));
    EXPECT_EQ(t.labelFont, t.font);
    EXPECT_EQ(t.boldFont, nvgFindFont(rec.vg(), "sans-bold"));
    // A missing bold face falls back to the regular handle, so this shows that two separate faces
    // were found.
    EXPECT_NE(t.boldFont, t.font);
    EXPECT_EQ(t.style, 1);
}

// Falls through three stages: no bold face, no faces at all, and no context. A handle of -1 is
// NanoVG's own "not found", which the widgets take to mean "draw no text".
TEST(Theme, FontsWhenSomeAreMissing)
{
    testsupport::RecordingRenderer regularOnly;
    ASSERT_TRUE(regularOnly.loadFonts(false));
    const QVKUITheme t = kit::theme(regularOnly.vg());
    EXPECT_GE(t.font, 0);
    EXPECT_EQ(t.boldFont, t.font);

    testsupport::RecordingRenderer none;
    const QVKUITheme empty = kit::theme(none.vg());
    EXPECT_EQ(empty.font, -1);
    EXPECT_EQ(empty.labelFont, -1);
    EXPECT_EQ(empty.boldFont, -1);
    // A null context must not be dereferenced; the theme still comes back, without fonts.
    EXPECT_EQ(kit::theme(nullptr).font, -1);
}

// Checks how the text helpers treat the context's text state, which NanoVG keeps between calls. A
// test sets a known state, calls a helper, then draws with plain NanoVG to see what the helper
// left behind.
class Text : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rec.loadFonts());
        rec.beginFrame();
    }
    void TearDown() override { rec.endFrame(); }

    // Draws "Ag" with whatever text state the NanoVG context holds now.
    std::vector<testsupport::GlyphQuad> probe(NVGcolor* color = nullptr)
    {
        // Drops earlier calls so that texts()[0] and the glyph list belong to this probe. Callers
        // must have read what they need from the recording before probing.
        rec.clear();
        nvgText(rec.vg(), 100, 100, "Ag", nullptr);
        if (color && !rec.texts().empty())
            *color = rec.texts()[0]->color();
        // The quads reveal face, size, spacing and alignment together, because a change in one of
        // them moves or resizes glyphs. The colour does not show here and is returned separately.
        return glyphsOf(rec.calls());
    }

    // Values unlike those the tests pass to the helpers: size 30 against 12 or 14, spacing 5
    // against 0 or 2, right-bottom alignment. A setting the helper forgets or leaks then shows up
    // in the glyphs.
    void setState()
    {
        nvgFontFace(rec.vg(), "sans");
        nvgFontSize(rec.vg(), 30);
        nvgTextLetterSpacing(rec.vg(), 5);
        nvgTextAlign(rec.vg(), NVG_ALIGN_RIGHT | NVG_ALIGN_BOTTOM);
        nvgFillColor(rec.vg(), nvgRGB(200, 10, 10));
    }

    testsupport::RecordingRenderer rec;
};

TEST_F(Text, EmptyTextLeavesTheStateUntouched)
{
    setState();
    NVGcolor before{};
    const auto expected = probe(&before);
    // The probe has just recorded its own text, which would make the check for an empty recording
    // fail.
    rec.clear();
    theme::text(rec.vg(), "", 5, 5, 12, true, nvgRGB(0, 255, 0), NVG_ALIGN_LEFT, 0);
    EXPECT_TRUE(rec.calls().empty());
    NVGcolor after{};
    const auto got = probe(&after);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].x0, expected[i].x0);
        EXPECT_FLOAT_EQ(got[i].y1, expected[i].y1);
    }
    EXPECT_TRUE(sameColor(after, before));
    // Spacing 3 adds nothing when there is no glyph to follow.
    EXPECT_EQ(theme::measure(rec.vg(), "", 12, false, 3), 0);
}

TEST_F(Text, DrawsInTheNamedFaceAndResetsTheLetterSpacing)
{
    for (bool bold : {false, true}) {
        SCOPED_TRACE(bold);
        // The oracle: NanoVG with the same settings, spacing left at 2.
        nvgFontFace(rec.vg(), bold ? "sans-bold" : "sans");
        nvgFontSize(rec.vg(), 14);
        nvgTextLetterSpacing(rec.vg(), 2);
        nvgTextAlign(rec.vg(), NVG_ALIGN_CENTER | NVG_ALIGN_TOP);
        rec.clear();
        nvgText(rec.vg(), 50, 60, "Wave", nullptr);
        const auto expected = glyphsOf(rec.calls());

        // Overwrites the oracle's settings. Without this, a setting that theme::text failed to
        // make would still be right by accident.
        setState();
        rec.clear();
        theme::text(rec.vg(), "Wave", 50, 60, 14, bold, nvgRGB(1, 2, 3), NVG_ALIGN_CENTER | NVG_ALIGN_TOP, 2);
        ASSERT_EQ(rec.texts().size(), 1u);
        EXPECT_TRUE(sameColor(rec.texts()[0]->color(), nvgRGB(1, 2, 3)));
        const auto got = glyphsOf(rec.calls());
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_FLOAT_EQ(got[i].x0, expected[i].x0);

        // Afterwards the spacing is 0, whatever it was before.
        const float after = nvgTextBounds(rec.vg(), 0, 0, "Wave", nullptr, nullptr);
        // The first width was taken with the spacing the helper left, this one with 0. Face and
        // size are unchanged in between, so a difference could come only from leftover spacing.
        nvgTextLetterSpacing(rec.vg(), 0);
        EXPECT_FLOAT_EQ(after, nvgTextBounds(rec.vg(), 0, 0, "Wave", nullptr, nullptr));
    }
}

TEST_F(Text, MeasureIsTheAdvanceInUserUnits)
{
    nvgFontFace(rec.vg(), "sans-bold");
    nvgFontSize(rec.vg(), 20);
    nvgTextLetterSpacing(rec.vg(), 1);
    const float bold = nvgTextBounds(rec.vg(), 0, 0, "Threshold", nullptr, nullptr);
    EXPECT_FLOAT_EQ(theme::measure(rec.vg(), "Threshold", 20, true, 1), bold);
    EXPECT_LT(theme::measure(rec.vg(), "Threshold", 20, false, 1), bold);
    // NanoVG measures glyphs at the scaled font size and divides the scale out again. Advances can
    // round differently at 40 pixels than at 20, hence the tolerance of 0.5.
    nvgScale(rec.vg(), 2, 2);  // twice the pixels, the same user units
    EXPECT_NEAR(theme::measure(rec.vg(), "Threshold", 20, true, 1), bold, 0.5);
}

TEST(PixelGrid, SnapPutsLinesOnWholePixels)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        // v and lineWidth are in user units, s is device pixels per unit and o the grid's offset
        // in device pixels. For 10.3 with s = 2 and o = 1: 21.6 goes to pixel edge 22, and (22 -
        // 1) / 2 gives 10.5.
        float v, lineWidth, s, o, expected;
    } rows[] = {
        {10.3f, 1, 2, 0, 10.5f},      // two pixels wide: on a pixel edge
        {10.1f, 1, 2, 0, 10.0f},
        {10.3f, 1, 1, 0, 10.5f},      // one pixel wide: on a pixel centre
        {10.7f, 1, 1, 0, 10.5f},
        {-0.2f, 1, 1, 0, -0.5f},
        {10.3f, 1, 2, 1, 10.5f},      // the offset moves the grid
        {10.3f, 1.5f, 2, 0, 10.25f},  // three pixels: centred in one
        {10.3f, 0.25f, 2, 0, 10.25f}, // half a pixel rounds up to one, not to the even zero
        {10.2f, 0.75f, 2, 0, 10.0f},  // 1.5 rounds to 2
        {10.3f, 1, 0, 0, 10.3f},      // no usable grid: unchanged
        {10.3f, 1, -2, 0, 10.3f},
        {10.3f, 1, nan, 0, 10.3f},
        {10.3f, 1, inf, 0, 10.3f},
    };
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ(PixelGrid::snap(r.v, r.lineWidth, r.s, r.o), r.expected)
            << r.v << " width " << r.lineWidth << " at " << r.s << " px/unit, offset " << r.o;
}

TEST(PixelGrid, ReadsTheCurrentTransform)
{
    testsupport::RecordingRenderer rec;
    rec.beginFrame();
    // Translating before scaling keeps the offset unscaled at (10, 20). With 1.5 device pixels per
    // unit the x axis gets 2 * 1.5 = 3 pixels per unit and offset 15, the y axis 4.5 and 30.
    nvgTranslate(rec.vg(), 10, 20);
    nvgScale(rec.vg(), 2, 3);
    nvgRotate(rec.vg(), 0.0f);
    const PixelGrid g(rec.vg(), 1.5f);
    EXPECT_FLOAT_EQ(g.xPixelsPerUnit, 3);
    EXPECT_FLOAT_EQ(g.yPixelsPerUnit, 4.5f);
    EXPECT_FLOAT_EQ(g.xPixelOffset, 15);
    EXPECT_FLOAT_EQ(g.yPixelOffset, 30);
    // A ratio that is not positive and finite is replaced by 2: scale 2 * 2 = 4 and offset 20 * 2
    // = 40.
    for (float unusable : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        const PixelGrid d(rec.vg(), unusable);
        EXPECT_FLOAT_EQ(d.xPixelsPerUnit, 4) << unusable;
        EXPECT_FLOAT_EQ(d.yPixelOffset, 40) << unusable;
    }
    // Thin lines count device pixels of the frame (1.5 per unit), not of the transform.
    EXPECT_FLOAT_EQ(g.linePixels(1), 2);
    // 0.2 * 1.5 = 0.3 would round to no pixels, so a line keeps at least one.
    EXPECT_FLOAT_EQ(g.linePixels(0.2f), 1);
    EXPECT_FLOAT_EQ(g.linePixels(std::numeric_limits<float>::quiet_NaN()), 1);
    // The width passed to the snap is the rounded pixel count, 2, while scale and offset are those
    // of the line's own axis.
    EXPECT_FLOAT_EQ(g.lineY(10.3f, 1), PixelGrid::snapPixels(10.3f, 2, 4.5f, 30));
    EXPECT_FLOAT_EQ(g.lineX(10.3f, 1.5f), PixelGrid::snapPixels(10.3f, 2, 3, 15));
    EXPECT_FLOAT_EQ(g.strokeY(1), 2 / 4.5f);
    EXPECT_FLOAT_EQ(g.strokeX(3), 5 / 3.0f);
    rec.endFrame();
}

}  // namespace
}  // namespace corvane::app::panels
