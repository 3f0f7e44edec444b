// The stateless widgets on the recording renderer: what each state fills and strokes, in
// which colour and where; text is compared glyph by glyph with NanoVG drawing the same
// string directly at the expected size and place.
//
// [SECTION] fixture
// [SECTION] button
// [SECTION] drop-down
// [SECTION] meters
#include "panels/Dock.h"
#include "panels/Widgets.h"
#include "tests/support/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace corvane::app::panels {
namespace {

using testsupport::DrawCall;
using testsupport::GlyphQuad;
using testsupport::sameColor;

// [SECTION] fixture

NVGcolor white(float a)
{
    // The theme's ink is white, so widget states differ in alpha alone and the tables below can
    // list just that number.
    return nvgRGBAf(1, 1, 1, a);
}

// An ASSERT in here leaves this helper but not the calling test, which carries on with its next
// row.
void expectSameGlyphs(const std::vector<GlyphQuad>& got, const std::vector<GlyphQuad>& want)
{
    ASSERT_EQ(got.size(), want.size());
    // Two empty lists would otherwise compare equal, and a reference that drew nothing would prove
    // nothing.
    ASSERT_FALSE(want.empty());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x0, want[i].x0, 1e-3) << "glyph " << i;
        EXPECT_NEAR(got[i].y0, want[i].y0, 1e-3) << "glyph " << i;
        EXPECT_NEAR(got[i].x1, want[i].x1, 1e-3) << "glyph " << i;
        EXPECT_NEAR(got[i].y1, want[i].y1, 1e-3) << "glyph " << i;
    }
}

// Holds one open frame per test. Tests clear the recording between table rows, so indexes such as
// fills()[0] count from the row's own first call.
class Widgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rec.loadFonts());
        // Must follow loadFonts, or the theme's font handles would be -1 and the widgets would
        // draw no text.
        theme = kit::theme(rec.vg());
        rec.beginFrame();
    }
    void TearDown() override { rec.endFrame(); }

    NVGcontext* vg() const { return rec.vg(); }

    // What NanoVG itself draws for this text, as the oracle for a widget's label. Clears
    // the recording: take it before drawing the widget.
    std::vector<GlyphQuad> reference(const char* text, float x, float y, float size, int align)
    {
        rec.clear();
        // Save and restore keep the reference's font settings out of the widget drawn next, which
        // has to set its own.
        nvgSave(vg());
        nvgFontFaceId(vg(), theme.font);
        nvgFontSize(vg(), size);
        nvgTextAlign(vg(), align);
        nvgText(vg(), x, y, text, nullptr);
        nvgRestore(vg());
        return glyphsOf(rec.calls());
    }

    // Measures with the theme's regular face and leaves that face and size set in the context. The
    // result is NanoVG's horizontal advance, not the width of the inked glyphs.
    float advance(const char* text, float size)
    {
        nvgFontFaceId(vg(), theme.font);
        nvgFontSize(vg(), size);
        return nvgTextBounds(vg(), 0, 0, text, nullptr, nullptr);
    }

    testsupport::RecordingRenderer rec;
    QVKUITheme theme{};
};

// [SECTION] button

struct ButtonRow {
    const char* name;
    QVKUIState state;
    int selected;
    int checked;
    int enabled;
    float fillAlpha;  // negative: no fill
    float outlineAlpha;
    bool darkText;  // inkOnLight, else white at textAlpha
    float textAlpha;
};

TEST_F(Widgets, ButtonFillOutlineAndTextPerState)
{
    // Selected and checked both give a solid fill with dark text, and pressing lowers it to 0.85.
    // Disabling outranks hover: the hovered row gets no fill. It can come from enabled = 0 or from
    // the disabled state, with the same 0.35.
    const ButtonRow rows[] = {
        {"idle", QVK_UI_IDLE, 0, 0, 1, -1, 0.8f, false, 1},
        {"hover", QVK_UI_HOVER, 0, 0, 1, 0.12f, 0.8f, false, 1},
        {"pressed", QVK_UI_PRESSED, 0, 0, 1, 0.26f, 0.8f, false, 1},
        {"selected", QVK_UI_IDLE, 1, 0, 1, 1, 0.8f, true, 1},
        {"checked and hovered", QVK_UI_HOVER, 0, 1, 1, 1, 0.8f, true, 1},
        {"checked and pressed", QVK_UI_PRESSED, 0, 1, 1, 0.85f, 0.8f, true, 1},
        // A setting in effect that cannot be changed here still reads on, dimmed.
        {"checked but not enabled", QVK_UI_IDLE, 0, 1, 0, 0.35f, 0.35f, true, 1},
        {"hovered but not enabled", QVK_UI_HOVER, 0, 0, 0, -1, 0.35f, false, 0.35f},
        {"selected in the disabled state", QVK_UI_DISABLED, 1, 0, 1, 0.35f, 0.35f, true, 1},
    };
    for (const ButtonRow& row : rows) {
        SCOPED_TRACE(row.name);
        rec.clear();
        qvk_ui_button(vg(), theme, 10, 20, 100, 30, -1, "Go", row.state, row.selected, row.checked, row.enabled);
        const auto fills = rec.fills();
        ASSERT_EQ(fills.size(), row.fillAlpha < 0 ? 0u : 1u);
        if (!fills.empty()) {
            EXPECT_TRUE(sameColor(fills[0]->color(), white(row.fillAlpha)));
            const auto box = fills[0]->box();
            // The shape is inset by half the 1.5 outline, so the stroke's outer edge lies on the
            // button's rectangle: 10 + 0.75 on the left, 110 - 0.75 on the right.
            EXPECT_FLOAT_EQ(box.x0, 10.75f);
            EXPECT_FLOAT_EQ(box.y0, 20.75f);
            EXPECT_FLOAT_EQ(box.x1, 109.25f);
            EXPECT_FLOAT_EQ(box.y1, 49.25f);
        }
        const auto strokes = rec.strokes();
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_TRUE(sameColor(strokes[0]->color(), white(row.outlineAlpha)));
        EXPECT_FLOAT_EQ(strokes[0]->strokeWidth, 1.5f);
        const auto texts = rec.texts();
        ASSERT_EQ(texts.size(), 1u);
        // Dark text stays at full alpha when the button is disabled; there the fill alone is
        // dimmed. Light text has no fill behind it and takes textAlpha.
        EXPECT_TRUE(sameColor(texts[0]->color(), row.darkText ? nvgRGB(20, 20, 22) : white(row.textAlpha)));
    }
}

// The size steps at heights 38, 28 and 22, and a height exactly on a step belongs to the larger
// size. The rows test both sides: 28 gives 15, 27.9 gives 12.
TEST_F(Widgets, ButtonTextSizeFollowsTheHeight)
{
    const struct {
        float h;
        float size;
    } rows[] = {{38, 17}, {37.9f, 15}, {28, 15}, {27.9f, 12}, {22, 12}, {21.9f, 11}, {10, 11}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.h);
        // The button spans x from 10 to 110, so its text is centred on 60, half a unit below the
        // middle of its height. The reference clears the recording and so comes before the widget.
        const auto want = reference("Ag", 60, 20 + row.h / 2 + 0.5f, row.size, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
        rec.clear();
        qvk_ui_button(vg(), theme, 10, 20, 100, row.h, -1, "Ag", QVK_UI_IDLE, 0, 0, 1);
        expectSameGlyphs(glyphsOf(rec.calls()), want);
    }
}

// A negative radius, whatever its size, selects a default by height: 6 at 22, 8 at 30, 10 at 38.
// Zero is a real radius and gives square corners.
TEST_F(Widgets, ButtonCornerRadius)
{
    const struct {
        float h;
        float radius;
        float expected;
    } rows[] = {{30, -1, 8}, {22, -1, 6}, {38, -5, 10}, {30, 3, 3}, {30, 0, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.h);
        rec.clear();
        // Hovered because an idle button has no fill, and the fill's outline is what gets
        // measured.
        qvk_ui_button(vg(), theme, 10, 20, 100, row.h, row.radius, nullptr, QVK_UI_HOVER, 0, 0, 1);
        ASSERT_EQ(rec.fills().size(), 1u);
        // The top edge's straight part starts where the corner arc ends.
        float left = 1e9f;
        // Looks for the leftmost vertex on the top edge, y = 20 + 0.75. For height 30 with the
        // default radius it lies at 10.75 + 8 = 18.75.
        for (const NVGvertex& v : rec.fills()[0]->fillPaths.at(0))
            if (std::fabs(v.y - 20.75f) < 1e-4f)
                left = std::min(left, v.x);
        EXPECT_NEAR(left, 10.75f + row.expected, 1e-3);
    }
}

TEST_F(Widgets, ButtonWithoutLabelOrFontDrawsNoText)
{
    qvk_ui_button(vg(), theme, 0, 0, 80, 30, -1, "", QVK_UI_IDLE, 0, 0, 1);
    qvk_ui_button(vg(), theme, 0, 0, 80, 30, -1, nullptr, QVK_UI_IDLE, 0, 0, 1);
    QVKUITheme noFont = theme;
    // Both handles are cleared so that neither can supply a face for the label.
    noFont.labelFont = noFont.font = -1;
    qvk_ui_button(vg(), noFont, 0, 0, 80, 30, -1, "Go", QVK_UI_IDLE, 0, 0, 1);
    EXPECT_TRUE(rec.texts().empty());
    // Three outlines show that the buttons themselves were drawn and that just the text was left
    // out.
    EXPECT_EQ(rec.strokes().size(), 3u);
}

// [SECTION] drop-down

TEST_F(Widgets, DropdownWidthClipAndArrow)
{
    // Text size, padding and arrow size follow the height, and 28 is the step between the small
    // and the larger metrics. maxWidth is generous here, so no label has to shrink.
    const struct {
        float h;
        const char* label;
        float maxWidth;
        float size;
        float padding;
        float arrow;
    } rows[] = {
        {30, "Clean", 300, 15, 10, 9},
        {28, "Clean", 300, 15, 10, 9},
        {27.9f, "Clean", 300, 12, 8, 7},
        {40, "Mastering", 300, 17, 10, 9},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // The text advance is rounded up, then padding on both sides, a gap of 8 and the arrow are
        // added. A label 40 wide at height 30 gives 40 + 20 + 8 + 9 = 77.
        const float expected = std::min(row.maxWidth, std::ceil(advance(row.label, row.size)) + 2 * row.padding + 8 + row.arrow);
        const auto want = reference(row.label, 10 + row.padding, 20 + row.h / 2 + 0.5f, row.size,
                                    NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
        rec.clear();
        const float width = qvk_ui_dropdown(vg(), theme, 10, 20, row.maxWidth, row.h, row.label, QVK_UI_IDLE);
        EXPECT_FLOAT_EQ(width, expected);

        EXPECT_TRUE(rec.fills().empty());  // idle: outline only
        const auto strokes = rec.strokes();
        // The outline is stroked first and the chevron second; the indexes below rely on that
        // order.
        ASSERT_EQ(strokes.size(), 2u);
        EXPECT_NEAR(strokes[0]->box().x1, 10 + width, 1e-3);  // the outline's outer edge

        const auto texts = rec.texts();
        ASSERT_EQ(texts.size(), 1u);
        const auto clip = texts[0]->scissorBox();
        EXPECT_NEAR(clip.x0, 10, 1e-4);
        EXPECT_NEAR(clip.y0, 20, 1e-4);
        // The clip starts at the field's left edge and ends 4 units before the arrow. With width
        // 77 at height 30 it runs from 10 to 64, and the arrow's space from 68 to 77.
        EXPECT_NEAR(clip.width(), width - row.arrow - row.padding - 4, 1e-4);
        EXPECT_NEAR(clip.height(), row.h, 1e-4);
        expectSameGlyphs(glyphsOf(rec.calls()), want);

        // The chevron, centred before the right padding, in the text colour at 0.8.
        const DrawCall& arrow = *strokes[1];
        EXPECT_TRUE(sameColor(arrow.color(), white(0.8f)));
        EXPECT_FLOAT_EQ(arrow.strokeWidth, 1.5f);
        const auto box = arrow.box();
        EXPECT_NEAR((box.x0 + box.x1) / 2, 10 + width - row.padding - row.arrow / 2, 0.05);
        // The chevron reaches 0.22 of the arrow size above the middle and 0.28 below it. The extra
        // 1.2 leaves room for the stroke's thickness and its ends.
        EXPECT_GT(box.y0, 20 + row.h / 2 - 0.22f * row.arrow - 1.2f);
        EXPECT_LT(box.y1, 20 + row.h / 2 + 0.28f * row.arrow + 1.2f);
    }
}

// The first n characters of a UTF-8 string, and how many it has.
std::string firstCharacters(const std::string& s, size_t n)
{
    size_t i = 0;
    // Bytes of the form 10xxxxxx continue a character, so the loop stops at the start byte of
    // character n + 1 and a character is not split. For "\xC3\x9C" "ber" and n = 1 it returns both
    // bytes of the first letter. If n is at least the length, the whole string comes back.
    for (size_t seen = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == n)
            break;
    return s.substr(0, i);
}

// Counts the bytes that start a character, which gives the expected glyph count: "\xC3\x9C" "ber"
// has five bytes but four characters.
size_t characters(const std::string& s)
{
    return size_t(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A label wider than its field was cut by the clip, mid-glyph and without an ellipsis (the
// bug). Now: tighter padding (4), then a smaller size down to 0.7 of the metric size, then
// the longest prefix of whole characters that fits before an ellipsis, at that smallest size.
// No glyph reaches past the label's clip or into the arrow.
TEST_F(Widgets, DropdownFitsALabelTooWideForIt)
{
    const struct {
        const char* label;
        float maxWidth;
        // True where tighter padding or a smaller size is enough; false where the label has to end
        // in an ellipsis.
        bool whole;
    } rows[] = {
        {"Mastering", 78, true},
        {"Side-biased", 78, true},
        {"Stereo", 62, true},
        {"A preset name far wider than the field", 120, false},
        {"Mid-biased", 50, false},
        {"\xC3\x9C" "ber l\xC3\xA4ngere W\xC3\xB6rter", 60, false},
    };
    const float h = 30;  // size 15, padding 10 (4 when tight), arrow 9 after a gap of 3
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        rec.clear();
        const float width = qvk_ui_dropdown(vg(), theme, 10, 20, row.maxWidth, h, row.label, QVK_UI_IDLE);
        EXPECT_LE(width, row.maxWidth);
        const auto strokes = rec.strokes();
        ASSERT_EQ(strokes.size(), 2u);
        const float arrowLeft = strokes[1]->box().x0;
        const auto texts = rec.texts();
        ASSERT_EQ(texts.size(), 1u);
        const float clipRight = texts[0]->scissorBox().x1;
        // Together with the glyph check below this keeps text off the arrow: each glyph ends
        // within the clip, and the clip ends at or before the arrow.
        EXPECT_LE(clipRight, arrowLeft);
        const auto glyphs = glyphsOf(rec.calls());
        ASSERT_FALSE(glyphs.empty());
        for (const GlyphQuad& g : glyphs)
            EXPECT_LE(g.x1, clipRight);
        const std::string label = row.label;
        if (row.whole) {
            EXPECT_EQ(glyphs.size(), characters(label));
            continue;
        }
        // Cut: the drawn glyphs are a prefix and an ellipsis at the smallest size, and one
        // character more (a space with the one after it) would not have fitted.
        const float smallest = 15 * 0.7f;
        // The last glyph is the ellipsis. The count relies on one glyph per character, spaces
        // included, to turn glyphs back into a prefix of the label.
        const size_t kept = glyphs.size() - 1;
        ASSERT_LT(kept, characters(label));
        const std::string shown = firstCharacters(label, kept) + "\xE2\x80\xA6";
        // What is left for text with tight padding on both sides, the gap of 3 and the arrow of 9:
        // a field of 120 leaves 100, one of 60 leaves 40.
        const float room = row.maxWidth - 2 * 4 - 3 - 9;
        EXPECT_LE(advance(shown.c_str(), smallest), room);
        size_t more = kept + 1;
        // A prefix ending in a space is not a fair candidate for a longer cut, so the next letter
        // is added. The loop ends because none of the labels ends in a space.
        while (firstCharacters(label, more).back() == ' ')
            ++more;
        EXPECT_GT(advance((firstCharacters(label, more) + "\xE2\x80\xA6").c_str(), smallest), room);
        // This clears the recording, but the widget's glyphs were already copied into their own
        // list above.
        const auto want = reference(shown.c_str(), 10 + 4, 20 + h / 2 + 0.5f, smallest, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
        expectSameGlyphs(glyphs, want);
    }
}

// The Style and Detection cards cut "Mastering", "Stereo" and "Mid-biased" (the bug): in
// DejaVu Sans every choice of both lists fits a card, so each shows whole, inside its clip.
TEST_F(Widgets, ListCardsShowEveryStyleAndDetectionChoiceWhole)
{
    for (const char* choice : {"Clean", "Classic", "Punch", "Vocal", "Mastering", "Bus", "Opto", "Pump", "Stereo",
                               "Mid", "Side", "Mid-biased", "Side-biased"}) {
        SCOPED_TRACE(choice);
        DockItem item;
        item.kind = DockItem::kList;
        item.label = "STYLE";
        item.valueText = choice;
        rec.clear();
        // Goes through the dock's own item drawing, so the field width is the one a real card 80
        // units wide gives its list.
        drawItem(vg(), theme, item, {0, 0, 80, 94}, false);
        const auto texts = rec.texts();
        ASSERT_EQ(texts.size(), 2u);  // the choice, then the caption
        // Refers to glyphs inside the recorded call, so it must be read before the next round
        // clears the recording.
        const auto& glyphs = texts[0]->glyphs;
        EXPECT_EQ(glyphs.size(), characters(choice));
        const float clipRight = texts[0]->scissorBox().x1;
        for (const GlyphQuad& g : glyphs) {
            EXPECT_LE(g.x1, clipRight);
            EXPECT_GE(g.x0, 0);
        }
        EXPECT_LE(rec.strokes()[0]->box().x1, 80);  // the field stays inside the card
    }
}

TEST_F(Widgets, DropdownStates)
{
    const struct {
        QVKUIState state;
        float fillAlpha;
        // Applies to label and chevron; the chevron is drawn at 0.8 of it, so a disabled one has
        // 0.35 * 0.8 = 0.28.
        float inkAlpha;
    } rows[] = {{QVK_UI_IDLE, -1, 1}, {QVK_UI_HOVER, 0.12f, 1}, {QVK_UI_PRESSED, 0.26f, 1}, {QVK_UI_DISABLED, -1, 0.35f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        rec.clear();
        qvk_ui_dropdown(vg(), theme, 0, 0, 200, 30, "Bus", row.state);
        const auto fills = rec.fills();
        ASSERT_EQ(fills.size(), row.fillAlpha < 0 ? 0u : 1u);
        if (!fills.empty()) {
            EXPECT_TRUE(sameColor(fills[0]->color(), white(row.fillAlpha)));
        }
        ASSERT_EQ(rec.texts().size(), 1u);
        EXPECT_TRUE(sameColor(rec.texts()[0]->color(), white(row.inkAlpha)));
        EXPECT_TRUE(sameColor(rec.strokes()[1]->color(), white(row.inkAlpha * 0.8f)));
    }
}

TEST_F(Widgets, DropdownWithoutTextIsPaddingAndArrow)
{
    // With no text the gap of 8 stays: 37 units at height 30, and 31 with the smaller metrics at
    // height 20.
    EXPECT_FLOAT_EQ(qvk_ui_dropdown(vg(), theme, 0, 0, 300, 30, "", QVK_UI_IDLE), 10 + 8 + 9 + 10);
    QVKUITheme noFont = theme;
    noFont.labelFont = noFont.font = -1;
    // Without a font the label counts as zero wide, so "Clean" takes no more room than an empty
    // string.
    EXPECT_FLOAT_EQ(qvk_ui_dropdown(vg(), noFont, 0, 0, 300, 20, "Clean", QVK_UI_IDLE), 8 + 8 + 7 + 8);
    EXPECT_TRUE(rec.texts().empty());
    // The measuring function must agree with the width the drawing returns, so that a caller can
    // place the field before drawing it.
    EXPECT_FLOAT_EQ(qvk_ui_dropdown_width(vg(), theme, 300, 30, "Clean"),
                    qvk_ui_dropdown(vg(), theme, 0, 0, 300, 30, "Clean", QVK_UI_IDLE));
}

// [SECTION] meters

float levelY(const QVKMeterStyle& s, float top, float span, float db)
{
    // The test's own copy of the scale: maxDb at the top, minDb at the bottom, levels outside held
    // at the ends. From +6 to -60 over 132 units one dB is 2 units, so with top 10 a level of -6
    // lies at 34. maxDb and minDb must differ.
    return top + span * std::clamp((s.maxDb - db) / (s.maxDb - s.minDb), 0.0f, 1.0f);
}

QVKMeterStyle testStyle()
{
    QVKMeterStyle s{};
    s.maxDb = 6;
    s.minDb = -60;
    s.zone1Db = -12;
    s.zone2Db = -3;
    s.zone3Db = 0;
    s.refDb = -18;
    s.tick = nvgRGB(1, 1, 1);
    s.refTick = nvgRGB(2, 2, 2);
    // The zone colours differ in red alone and the edge is blue, so a swapped zone or a missing
    // gradient fails the colour checks.
    s.zone0 = nvgRGB(10, 0, 0);
    s.zone1 = nvgRGB(20, 0, 0);
    s.zone2 = nvgRGB(30, 0, 0);
    s.zone3 = nvgRGB(40, 0, 0);
    s.edge = nvgRGB(0, 0, 99);
    return s;
}

// Zones are filled from the bottom up, and one counts as reached when the level is above its lower
// edge, not on it. If zone 1 starts at or below minDb, the lowest zone has no height and the
// filling stops there, even for a level of -6.
TEST_F(Widgets, ZoneFillsStopAtTheFirstZoneNotReached)
{
    const QVKMeterStyle s = testStyle();
    const struct {
        const char* name;
        float levelDb;
        float zone1Db;
        int zones;
    } rows[] = {
        {"below zone 1", -30, -12, 1},       {"exactly zone1Db", -12, -12, 1}, {"into zone 1", -6, -12, 2},
        {"into zone 2", -1, -12, 3},         {"into zone 3", 3, -12, 4},      {"above the scale", 20, -12, 4},
        {"at the bottom", -60, -12, 0},      {"zone edge at minDb", -6, -60, 0}, {"zone edge below minDb", -6, -70, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QVKMeterStyle style = s;
        style.zone1Db = row.zone1Db;
        rec.clear();
        qvk_meter_fill_zones(vg(), &style, 5, 10, 8, 132, row.levelDb, 0.5f);
        const auto fills = rec.fills();
        ASSERT_EQ(int(fills.size()), row.zones);
        const float lower[] = {style.minDb, style.zone1Db, style.zone2Db, style.zone3Db};
        const float upper[] = {style.zone1Db, style.zone2Db, style.zone3Db, style.maxDb};
        const NVGcolor colors[] = {style.zone0, style.zone1, style.zone2, style.zone3};
        for (int z = 0; z < row.zones; ++z) {
            SCOPED_TRACE(z);
            const auto box = fills[size_t(z)]->box();
            // A zone reaches up to its upper edge or to the level, whichever is lower. At -6 dB
            // the lowest zone runs from 142 up to 46 and the next from 46 up to 34. A level of 20
            // ends at maxDb.
            EXPECT_NEAR(box.y0, levelY(style, 10, 132, std::min(row.levelDb, upper[z])), 1e-4);
            EXPECT_NEAR(box.y1, levelY(style, 10, 132, lower[z]), 1e-4);
            EXPECT_FLOAT_EQ(box.x0, 5);
            EXPECT_FLOAT_EQ(box.x1, 13);
            // Edge colour at the left, the zone's own from 3 units in; alpha scaled.
            EXPECT_TRUE(sameColor(fills[size_t(z)]->colorAt(5, box.y0 + 1), nvgTransRGBAf(style.edge, 0.5f)));
            EXPECT_TRUE(sameColor(fills[size_t(z)]->colorAt(8, box.y0 + 1), nvgTransRGBAf(colors[z], 0.5f)));
            EXPECT_TRUE(sameColor(fills[size_t(z)]->colorAt(12, box.y0 + 1), nvgTransRGBAf(colors[z], 0.5f)));
        }
    }
}

// Ticks come from a fixed list of nine levels. Those outside the scale are dropped without a
// substitute, so a scale down to -40 ends at -36, and max cuts the list from the top.
TEST_F(Widgets, TicksWithinTheScale)
{
    const struct {
        float maxDb;
        float minDb;
        int max;
        std::vector<float> levels;
    } rows[] = {
        {0, -60, 9, {0, -3, -6, -12, -18, -24, -36, -48, -60}},
        {-6, -60, 9, {-6, -12, -18, -24, -36, -48, -60}},
        {0, -40, 9, {0, -3, -6, -12, -18, -24, -36}},
        {0, -60, 3, {0, -3, -6}},
        {0, -60, 0, {}},
    };
    for (const auto& row : rows) {
        QVKMeterStyle s = testStyle();
        s.maxDb = row.maxDb;
        s.minDb = row.minDb;
        // Nine entries hold the complete list; max tells the function how many it may write.
        float levels[9];
        float positions[9];
        const int n = qvk_meter_ticks(&s, 10, 200, 1, levels, positions, row.max);
        ASSERT_EQ(n, int(row.levels.size()));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(levels[i], row.levels[size_t(i)]);
            // The scale starts below the clip lamp of 5 and two line widths of 1, so 0 dB at the
            // top of a 0 to -60 scale is at 17 and -60 at 210.
            EXPECT_FLOAT_EQ(positions[i], levelY(s, 10 + 5 + 2, 200 - 5 - 2, levels[i]));
        }
    }
}

TEST_F(Widgets, TickMarksPointEitherWayAndTheReferenceIsBrighter)
{
    QVKMeterStyle s = testStyle();
    // With 0 at the top all nine ticks lie on the scale, so the fills match the tick table index
    // by index.
    s.maxDb = 0;
    for (float length : {2.5f, -2.5f}) {
        SCOPED_TRACE(length);
        rec.clear();
        qvk_meter_draw_ticks(vg(), &s, 50, 0, 100, length, 0.5f);  // lamp 4 at height 100
        const auto fills = rec.fills();
        ASSERT_EQ(fills.size(), 9u);
        for (size_t i = 0; i < fills.size(); ++i) {
            const float level = qvk_meter_ticks::ticks[i];
            const auto box = fills[i]->box();
            // The sign of the length sets the side: 2.5 draws from 50 to 52.5, -2.5 from 47.5 to
            // 50. The rectangle keeps a positive width either way.
            EXPECT_FLOAT_EQ(box.x0, length > 0 ? 50 : 47.5f);
            EXPECT_FLOAT_EQ(box.x1, length > 0 ? 52.5f : 50);
            // Lamp 4 plus two line widths of 0.5 put the scale's top at 5 with 95 units below it.
            // The mark is centred on its level, so it starts half its thickness higher.
            EXPECT_NEAR(box.y0, levelY(s, 5, 95, level) - 0.25f, 1e-4);
            EXPECT_NEAR(box.height(), 0.5f, 1e-4);
            EXPECT_TRUE(sameColor(fills[i]->color(), level == -18 ? s.refTick : s.tick));
        }
    }
}

TEST_F(Widgets, MeterColumnLampHeight)
{
    // All levels lie below the bottom of the scale, so no bar or level line mixes with the fills
    // being checked.
    const QVKMeterChannel silent{-100, -100, -100, 0, 0};
    const struct {
        float h;
        // The lamp is 4 high in columns up to 120 and 5 in taller ones; 120 itself still gets the
        // small lamp.
        float lamp;
    } rows[] = {{120, 4}, {120.5f, 5}, {60, 4}, {300, 5}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.h);
        rec.clear();
        qvk_ui_meter_column(vg(), 0, 10, 9, row.h, &silent, 1, 0, -60, 1);
        const auto fills = rec.fills();
        ASSERT_GE(fills.size(), 2u);
        EXPECT_FLOAT_EQ(fills[0]->box().height(), row.lamp);  // clip lamp
        EXPECT_TRUE(sameColor(fills[0]->color(), nvgRGB(52, 9, 9)));
        // Two line widths separate lamp and scale. For height 120 the background starts at 10 + 4
        // + 2 = 16 and is 114 high, ending at the column's bottom.
        EXPECT_FLOAT_EQ(fills[1]->box().y0, 10 + row.lamp + 2);  // scale background
        EXPECT_FLOAT_EQ(fills[1]->box().height(), row.h - row.lamp - 2);
    }
}

TEST_F(Widgets, MeterColumnBarsAndTheCoolFourthBar)
{
    const QVKMeterChannel silent{-100, -100, -100, 0, 0};
    const QVKMeterChannel four[4] = {silent, silent, silent, silent};
    const NVGcolor warm = nvgRGB(52, 9, 9);
    const NVGcolor cool = nvgRGB(10, 16, 42);
    for (int count : {1, 2, 3, 4}) {
        SCOPED_TRACE(count);
        rec.clear();
        qvk_ui_meter_column(vg(), 100, 0, 31, 200, four, count, 0, -60, 1);
        // Bars share what the one-unit gaps leave: two get 15 each, four get 7 each and start at
        // 100, 108, 116 and 124.
        const float cw = (31 - float(count - 1)) / float(count);
        int lamps = 0;
        for (const DrawCall* f : rec.fills()) {
            const auto box = f->box();
            // Picks out the clip lamps by their height, 5 in a column of 200, since the fills of
            // all bars come in one list.
            if (box.height() != 5)
                continue;
            const int bar = lamps++;
            EXPECT_NEAR(box.x0, 100 + float(bar) * (cw + 1), 1e-4);
            EXPECT_NEAR(box.width(), cw, 1e-4);
            // The fourth bar is set apart by a cool background, but the last of one, two or three
            // bars stays warm.
            EXPECT_TRUE(sameColor(f->color(), count == 4 && bar == 3 ? cool : warm)) << "bar " << bar;
        }
        EXPECT_EQ(lamps, count);
    }
}

TEST_F(Widgets, MeterColumnLevelLines)
{
    const float top = 5 + 2;  // lamp 5, two line widths of 1
    const float span = 200 - top;
    const QVKMeterStyle scale = [] {
        QVKMeterStyle s{};
        s.maxDb = 6;
        s.minDb = -60;
        return s;
    }();
    const NVGcolor over = nvgRGB(255, 42, 30);
    const NVGcolor edge = nvgRGB(251, 200, 149);
    const struct {
        const char* name;
        QVKMeterChannel channel;
        // A peak line starts at its level and is one unit high; a hold line is two high and starts
        // one unit above. On this scale a peak of -6 is at 7 + 193 * 12 / 66, about 42.1.
        float y;  // top of the line
        float height;
        NVGcolor color;
    } rows[] = {
        {"peak below 0 dB", {-6, -100, -100, 0, 0}, levelY(scale, top, span, -6), 1, edge},
        {"peak at 0 dB", {0, -100, -100, 0, 0}, levelY(scale, top, span, 0), 1, over},
        {"hold below 0 dB", {-100, -100, -9, 0, 0}, levelY(scale, top, span, -9) - 1, 2, edge},
        {"hold above 0 dB", {-100, -100, 3, 0, 0}, levelY(scale, top, span, 3) - 1, 2, over},
        {"reference", {-100, -100, -100, 0, 0}, levelY(scale, top, span, -18), 1, nvgRGBAf(1, 1, 1, 0.45f)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        rec.clear();
        qvk_ui_meter_column(vg(), 0, 0, 9, 200, &row.channel, 1, 6, -60, 1);
        bool found = false;
        for (const DrawCall* f : rec.fills()) {
            const auto box = f->box();
            // Matches place, height and colour together, because the column also fills lamps,
            // backgrounds and ticks. The drawing order is left open.
            if (std::fabs(box.y0 - row.y) < 1e-4f && std::fabs(box.height() - row.height) < 1e-4f &&
                sameColor(f->color(), row.color))
                found = true;
        }
        EXPECT_TRUE(found);
    }
    rec.clear();
    // The last field lights the clip lamp by itself: the lamp turns bright although all levels are
    // below the scale.
    const QVKMeterChannel clipping{-100, -100, -100, 0, 1};
    qvk_ui_meter_column(vg(), 0, 0, 9, 200, &clipping, 1, 6, -60, 1);
    EXPECT_TRUE(sameColor(rec.fills().at(0)->color(), over));
}

// When too little height is left for a scale, the column gives up after the lamps, even for a
// channel at -1 dB that would otherwise show a bar.
TEST_F(Widgets, MeterColumnTooShortDrawsOnlyLamps)
{
    const QVKMeterChannel loud{-1, -1, -1, 0, 0};
    qvk_ui_meter_column(vg(), 0, 0, 9, 8, &loud, 1, 0, -60, 1);  // span 8 - 4 - 2 = 2
    // Counts every recorded call, not just fills, so a stray outline or tick would fail as well.
    EXPECT_EQ(rec.calls().size(), 1u);
}

}  // namespace
}  // namespace corvane::app::panels
