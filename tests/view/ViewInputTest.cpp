// The editor view's pointer input: anchors and their hit areas, double-click timing, one
// button edge per frame, the wheel, the context menus.
#include "tests/view/ViewLogicFixture.h"

namespace corvane::viewtest {
namespace {

TEST(ViewInput, PressInThePresetFieldOpensThePresetMenuNotThePanel)
{
    Fixture f;
    FakePlatform& p = f.attach();
    f.view.clockTick();  // the framework's dock draws the preset field at the top left
    const view::Rect r = f.view.presetRect();
    ASSERT_FALSE(r.empty());
    f.view.mouseDown(r.x + 2, r.y + 2);
    EXPECT_FALSE(f.view.input().pressed || f.view.input().down);
    ASSERT_FALSE(p.shownMenu.empty());
    EXPECT_EQ(p.shownMenu[0].title, "Factory Presets");
    EXPECT_EQ(p.menuItem, -1);
    EXPECT_FLOAT_EQ(p.menuX, r.x);
    EXPECT_FLOAT_EQ(p.menuY, r.y + r.h);
}

TEST(ViewInput, AnchorHitAreasAreAtLeast44Units)
{
    const view::Rect small = view::anchorHitRect(100, 100, 20, 60);
    EXPECT_NEAR(small.w, 33.88f, 1e-4f);
    EXPECT_NEAR(small.h, 46.2f, 1e-4f);
    EXPECT_NEAR(small.x + small.w / 2, 110 * 0.77f, 1e-4f);  // centred on the anchor
    EXPECT_NEAR(small.y, 77.0f, 1e-4f);
    const view::Rect big = view::anchorHitRect(0, 0, 50, 50);
    EXPECT_NEAR(big.w, 38.5f, 1e-4f);
    EXPECT_NEAR(big.x, 0, 1e-6f);
}

struct Press {
    double t;
    float x, y;
    int doubleClick;
};

TEST(ViewInput, DoubleClickTiming)
{
    const std::vector<std::vector<Press>> cases = {
        {{0, 100, 100, 0}, {0.3, 105, 100, 1}, {0.4, 105, 100, 0}},  // a third press starts afresh
        {{0, 100, 100, 0}, {0.35, 100, 100, 0}},                      // not less than 0.35 s
        {{0, 100, 100, 0}, {0.2, 112, 100, 0}},                       // 12 points apart
        {{0, 100, 100, 0}, {0.2, 100, 111.5f, 1}},
        {{0, 100, 100, 0}, {0.5, 100, 100, 0}, {0.7, 100, 100, 1}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        Fixture f;
        f.attach();
        for (size_t i = 0; i < cases[c].size(); ++i) {
            const Press& p = cases[c][i];
            f.now = 1000.0 + p.t;
            f.view.mouseDown(p.x, p.y);
            f.view.clockTick();
            EXPECT_EQ(f.effect.lastInput.doubleClick, p.doubleClick) << "case " << c << " press " << i;
            EXPECT_TRUE(f.effect.lastInput.pressed && f.effect.lastInput.down);
            f.view.mouseUp(p.x, p.y);
            f.view.clockTick();
        }
    }
}

// What each frame shows of pointer events that arrive between frames: a button edge per
// frame, in order, moves behind them. Events: D (press), U (release), M (move) at x points,
// F a frame. A frame reads as its edges and level (p pressed, r released, c double click,
// d down), then @ and x in panel units.
struct EdgeRow {
    const char* name;
    const char* events;
    std::vector<std::string> frames;
};

class ViewInputEdges : public ::testing::TestWithParam<EdgeRow> {};

TEST_P(ViewInputEdges, OneButtonEdgePerFrame)
{
    Fixture f;
    f.attach();
    std::vector<std::string> frames;
    std::istringstream events(GetParam().events);
    for (std::string e; events >> e;) {
        const float x = e.size() > 1 ? std::stof(e.substr(1)) : 0;
        if (e[0] == 'D')
            f.view.mouseDown(x, 77);
        else if (e[0] == 'U')
            f.view.mouseUp(x, 77);
        else if (e[0] == 'M')
            f.view.mouseMoved(x, 77);
        if (e[0] != 'F')
            continue;
        f.view.clockTick();
        const ZRPanelInput& in = f.effect.lastInput;
        std::string frame;
        const std::pair<int32_t, char> flags[] = {
            {in.pressed, 'p'}, {in.released, 'r'}, {in.doubleClick, 'c'}, {in.down, 'd'}};
        for (const auto& [on, letter] : flags)
            if (on)
                frame += letter;
        frames.push_back(frame + "@" + std::to_string(std::lround(in.x)));
    }
    EXPECT_EQ(frames, GetParam().frames);
}

const EdgeRow kEdgeRows[] = {
    {"tap between two frames", "D77 U77 F F F", {"pd@100", "r@100", "@100"}},
    {"press drawn before its release", "D77 F U154 F", {"pd@100", "r@200"}},
    {"move after a tap waits for the release", "D77 U77 M154 F F F", {"pd@100", "r@100", "@200"}},
    {"drag starts where the press landed", "D77 M154 M231 F F", {"pd@100", "d@300"}},
    {"double click between two frames", "D77 U77 D77 U77 F F F F F", {"pd@100", "r@100", "pcd@100", "r@100", "@100"}},
    {"no more than two clicks wait", "D77 U77 D77 U77 D77 U77 D77 U77 F F F F F F F",
     {"pd@100", "r@100", "pcd@100", "r@100", "pd@100", "r@100", "@100"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, ViewInputEdges, ::testing::ValuesIn(kEdgeRows), testsupport::RowNamed{});

TEST(ViewInput, FrameSeesPointerInPanelUnitsAndEdgesClearAfter)
{
    Fixture f;
    f.attach();
    f.view.mouseDown(77, 154);
    f.view.clockTick();
    EXPECT_FLOAT_EQ(f.effect.lastInput.x, 100);
    EXPECT_FLOAT_EQ(f.effect.lastInput.y, 200);
    EXPECT_TRUE(f.effect.lastInput.pressed);
    EXPECT_FALSE(f.view.input().pressed || f.view.input().released || f.view.input().doubleClick);
    EXPECT_TRUE(f.view.input().down);
    EXPECT_EQ(f.host->take(), "b14 p14=1 e14");  // the press landed on the toggle
}

TEST(ViewInput, WheelNotchesAndTheFineFlagReachTheNextFrame)
{
    Fixture f;
    f.attach();
    f.view.setFine(true);
    f.view.wheel(77, 154, 1, 0);
    f.view.wheel(77, 154, 0.25f, -1);  // a burst between two frames adds up
    f.view.wheel(77, 154, NAN, 0);     // and nonsense adds nothing
    f.view.clockTick();
    EXPECT_FLOAT_EQ(f.effect.lastInput.scroll, 1.25f);
    EXPECT_FLOAT_EQ(f.effect.lastInput.scrollX, -1);
    EXPECT_FLOAT_EQ(f.effect.lastInput.x, 100);
    EXPECT_TRUE(f.effect.lastInput.fine);
    EXPECT_EQ(f.view.input().scroll, 0);  // used up by the frame
    EXPECT_EQ(f.view.input().scrollX, 0);
    f.view.setFine(false);
    f.view.mouseMoved(0, 0);
    f.view.clockTick();
    EXPECT_FALSE(f.effect.lastInput.fine);
    EXPECT_EQ(f.effect.lastInput.scroll, 0);
}

TEST(ViewInput, ContextMenuEditsReachTheHost)
{
    Fixture f;
    FakePlatform& p = f.attach();
    ASSERT_TRUE(f.view.rightMouseDown(50, 60));
    EXPECT_EQ(titles(p.shownMenu), (std::vector<std::string>{"Test", "Style Punch", "--", "More"}));
    EXPECT_FLOAT_EQ(p.menuX, 50);
    EXPECT_EQ(p.menuItem, -1);
    p.shownMenu[1].action();
    EXPECT_EQ(f.host->take(), "b12 p12=2 e12");
}

TEST(ViewInput, AnchorMenuPlacesTheSelectedItemAtTheLowerLeftCorner)
{
    Fixture f;
    FakePlatform& p = f.attach();
    view::Anchor anchor;
    anchor.name = "comp.style";
    anchor.rect = view::anchorHitRect(100, 200, 80, 20);
    anchor.items = {"Clean", "Classic", "Punch"};
    anchor.selected = 1;
    f.view.showMenuFor(anchor);
    EXPECT_EQ(titles(p.shownMenu), anchor.items);
    EXPECT_TRUE(p.shownMenu[1].checked);
    EXPECT_EQ(p.menuItem, 1);
    EXPECT_FLOAT_EQ(p.menuX, anchor.rect.x);
    EXPECT_FLOAT_EQ(p.menuY, anchor.rect.y + anchor.rect.h);

    anchor.selected = -1;  // nothing checked; the menu's top at that corner
    f.view.showMenuFor(anchor);
    EXPECT_EQ(p.menuItem, -1);
    EXPECT_FALSE(p.shownMenu[0].checked || p.shownMenu[1].checked || p.shownMenu[2].checked);
}

}  // namespace
}  // namespace corvane::viewtest
