// The dock's plan and layout pass: card scale, rows and columns, pages and their names,
// where every cell goes, and the dock's hit rectangles.
#include "panels/Dock.h"
#include "tests/support/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace corvane::app::panels {
namespace {

// Checks Dock's layout on real and hand-set plans, with recorded drawing and no input. itemsFor
// turns short group specs into dock items, and Rig feeds them to Dock::run, which remembers group
// sizes and places cells. Dock::plan turns those sizes into card scale, rows, columns and height
// for the following run. A fresh dock therefore needs run, plan, run before it has cells. Tests
// aimed at placement alone skip plan and set rows, columns or height themselves.
struct GroupSpec {
    const char* group;
    const char* title;
    int count;
};

// Items for consecutive groups, one group key each, named "g<group>.<i>".
std::vector<DockItem> itemsFor(std::initializer_list<GroupSpec> specs)
{
    std::vector<DockItem> items;
    int key = 0;
    for (const GroupSpec& g : specs) {
        for (int i = 0; i < g.count; ++i) {
            DockItem item;
            char id[32];
            std::snprintf(id, sizeof id, "g%d.%d", key, i);
            item.id = id;
            item.groupKey = key;
            item.group = i == 0 ? g.group : "";  // the first named item names the group
            item.title = g.title;
            items.push_back(item);
        }
        // The key advances even when two specs share a name, so {"A", 2}, {"B", 2}, {"A", 3}
        // yields keys 0, 1 and 2. Merging equal names is left to the dock.
        ++key;
    }
    return items;
}

// A dock run outside a PanelFrame: no input, no callbacks.
struct Rig {
    // Plan is not called here, so the dock uses whatever rows, columns and height it already
    // holds. With height still zero it places nothing.
    void run(float w, float h)
    {
        rec.beginFrame(w, h);
        dock.run(rec.vg(), ctx, items, w, h, ZRPanelInput{}, false, nullptr, anchors);
        rec.endFrame();
    }
    // Lays out as a frame does after the items were seen once.
    void layout(float w, float h)
    {
        run(w, h);
        // Plan reads the groups remembered by the run above, so it cannot come first; the second
        // run then places cells with the new plan.
        dock.plan(w, h);
        run(w, h);
    }

    testsupport::RecordingRenderer rec;
    Dock dock;
    PanelContext ctx;
    std::vector<DockItem> items;
    std::vector<PanelContext::MenuAnchor> anchors;
};

TEST(DockLayout, TheCompressorsTwentyThreeItemsAt720x420)
{
    Rig rig;
    rig.items = itemsFor({{"DYNAMICS", "", 6}, {"SHAPE", "", 4}, {"OUTPUT", "", 6}, {"", "DETECTOR", 7}});
    // This is 72 panel units at scale 1.18.
    rig.dock.insetRight = 84.96f;
    rig.layout(720, 420);
    const Dock& d = rig.dock;
    EXPECT_FLOAT_EQ(d.cardScale, 0.8f);
    EXPECT_EQ(d.rows, 1);
    EXPECT_EQ(d.cols, 7);
    EXPECT_FLOAT_EQ(d.height, 135.2f);
    // Seven columns of 80 * 0.8 = 64 plus a margin of 10 on each side make 468 wide; (720 - 84.96
    // - 468) / 2 = 83.52 rounds to 84.
    EXPECT_FLOAT_EQ(d.dockRect.x, 84);
    EXPECT_FLOAT_EQ(d.dockRect.w, 468);
    EXPECT_FLOAT_EQ(d.dockRect.y, 420 - 135.2f);
    EXPECT_FLOAT_EQ(d.dockRect.h, 125.2f);
    EXPECT_FLOAT_EQ(d.contentRect.x, 94);
    EXPECT_FLOAT_EQ(d.contentRect.w, 448);
    EXPECT_EQ(d.pageNames, (std::vector<std::string>{"DYNAMICS", "SHAPE", "OUTPUT", "DETECTOR"}));
    EXPECT_EQ(d.pageCount, 4);
    ASSERT_EQ(d.placed.size(), 23u);
    EXPECT_EQ(d.placed[22].page, 3);
    ASSERT_EQ(d.hitRects.size(), 1u);
    ASSERT_EQ(d.groups.size(), 4u);
    EXPECT_EQ(d.groups[3].count, 7);
    EXPECT_EQ(d.groups[3].name, "DETECTOR");
    // The content leaves room for the page bar once the previous frame had two pages.
    EXPECT_FLOAT_EQ(d.contentRect.h, 135.2f - 30);
    // The planned height of 135.2 already includes the bar. Taking off both 30s leaves 75.2,
    // exactly one row of 94 * 0.8.
    rig.run(720, 420);
    EXPECT_FLOAT_EQ(d.contentRect.h, 135.2f - 30 - 30);
}

TEST(DockLayout, RowsColumnsAndHeight)
{
    // Height is rows * 94 * cardScale plus 30, or plus 60 when a page bar is needed. Fourteen
    // items on 2 rows of 5 overflow and get the bar; on 3 rows of 5 they fit one page. The
    // three-row cases at width 400 imply a fit of 6 (12 is out, 14 is in, 19 is out) although only
    // 5 columns result. Eleven items would wrongly get three rows if the test used 5.
    const struct {
        const char* name;
        float w, h, insetRight;
        int maxCount;
        int keys;
        float cardScale;
        int rows, cols;
        float height;
    } rows[] = {
        {"below 600 one row", 400, 599, 0, 14, 1, 0.8f, 1, 5, 75.2f + 60},
        {"from 600 two rows", 400, 600, 0, 14, 1, 0.8f, 2, 5, 150.4f + 60},
        {"two rows up to 839", 400, 839, 0, 14, 1, 0.8f, 2, 5, 150.4f + 60},
        {"three rows from 840 in (2 fit, 3 fit]", 400, 840, 0, 14, 1, 0.8f, 3, 5, 225.6f + 30},
        {"not above 2 fit", 400, 840, 0, 12, 1, 0.8f, 2, 5, 150.4f + 60},
        {"the test counts fit, not colsFit", 400, 840, 0, 11, 1, 0.8f, 2, 5, 150.4f + 60},
        {"above 3 fit", 400, 840, 0, 19, 1, 0.8f, 2, 5, 150.4f + 60},
        {"the right inset takes columns", 400, 599, 128, 14, 1, 0.8f, 1, 3, 75.2f + 60},
        {"large cards from 500", 1000, 700, 0, 7, 1, 1.1f, 1, 7, 103.4f + 30},
        {"two keys need the bar", 1000, 700, 0, 3, 2, 1.1f, 1, 3, 103.4f + 60},
        {"no groups, no dock", 720, 420, 0, 0, 0, 0.8f, 1, 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Dock d;
        d.insetRight = row.insetRight;
        // The groups are filled in as an earlier run would have left them: the first key has the
        // largest count, further keys one item each.
        for (int k = 0; k < row.keys; ++k)
            d.groups.push_back({k == 0 ? row.maxCount : 1, "KEY" + std::to_string(k)});
        d.plan(row.w, row.h);
        EXPECT_FLOAT_EQ(d.cardScale, row.cardScale);
        EXPECT_EQ(d.rows, row.rows);
        EXPECT_EQ(d.cols, row.cols);
        EXPECT_NEAR(d.height, row.height, 1e-4);
    }
}

TEST(DockLayout, PageKeysAndPages)
{
    // The last case has 7 cells a page, so DETECTOR's 10 items split into 7 on page index 3 and 3
    // on index 4, the fifth page, hence the suffix 5.
    const struct {
        const char* name;
        std::vector<DockItem> items;
        std::vector<std::string> pages;
        std::vector<int> pageOfItem;
    } rows[] = {
        {"unnamed groups", itemsFor({{"", "", 1}, {"X", "", 1}, {"", "", 1}}), {"MAIN", "X", "MORE 2"}, {0, 1, 2}},
        {"group before title", itemsFor({{"PAGE", "TITLE", 1}, {"", "TITLE", 1}}), {"PAGE", "TITLE"}, {0, 1}},
        {"equal names share pages, in group order",
         itemsFor({{"A", "", 2}, {"B", "", 2}, {"A", "", 3}}),
         {"A", "B"},
         {0, 0, 1, 1, 0, 0, 0}},
        {"an overflowing key continues on numbered pages",
         itemsFor({{"P", "", 2}, {"Q", "", 2}, {"R", "", 2}, {"DETECTOR", "", 10}}),
         {"P", "Q", "R", "DETECTOR", "DETECTOR 5"},
         {0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.items = row.items;
        // Set by hand in place of a plan; a zero height would leave placed empty.
        rig.dock.rows = 1;
        rig.dock.cols = 7;
        rig.dock.height = 135.2f;
        rig.run(720, 420);
        EXPECT_EQ(rig.dock.pageNames, row.pages);
        ASSERT_EQ(rig.dock.placed.size(), row.pageOfItem.size());
        for (size_t i = 0; i < row.pageOfItem.size(); ++i) {
            // placed follows page order; find each item by id
            int page = -1;
            // Ids are unique because itemsFor builds them from key and index. An item that was
            // never placed keeps page -1 and fails below.
            for (const Dock::Placed& p : rig.dock.placed)
                if (p.id == row.items[i].id)
                    page = p.page;
            EXPECT_EQ(page, row.pageOfItem[i]) << row.items[i].id;
        }
    }
}

TEST(DockLayout, CellPositions)
{
    Rig rig;
    rig.items = itemsFor({{"A", "", 3}, {"B", "", 10}});
    rig.dock.rows = 2;
    rig.dock.cols = 7;
    rig.dock.height = 2 * 94 * 0.8f + 60;
    rig.dock.insetRight = 0;
    rig.run(720, 420);
    const Dock& d = rig.dock;
    const float cs = 0.8f;
    const ui::Rect c = d.contentRect;
    ASSERT_EQ(d.placed.size(), 13u);
    // A row of three under seven columns is centred: 1/6, 3/6, 5/6 of the content.
    for (int i = 0; i < 3; ++i) {
        const auto& cell = d.placed[size_t(i)].cell;
        EXPECT_FLOAT_EQ(cell.x + cell.w / 2, c.x + c.w * float(2 * i + 1) / 6);
        EXPECT_FLOAT_EQ(cell.y, c.y);
        EXPECT_FLOAT_EQ(cell.w, 80 * cs);
        EXPECT_FLOAT_EQ(cell.h, 94 * cs);
    }
    // A full first row of seven, then the rest of the page left-aligned in the second row.
    for (int k = 0; k < 10; ++k) {
        const auto& p = d.placed[size_t(3 + k)];
        EXPECT_EQ(p.page, 1);
        const int col = k % 7;
        EXPECT_FLOAT_EQ(p.cell.x + p.cell.w / 2, c.x + (float(col) + 0.5f) * c.w / 7) << k;
        EXPECT_FLOAT_EQ(p.cell.y, c.y + float(k / 7) * 94 * cs) << k;
    }
    EXPECT_FLOAT_EQ(d.dockRect.x, std::round((720 - (64 * 7 + 20)) / 2.0f));
}

TEST(DockLayout, PanelNeverStartsLeftOfTen)
{
    Rig rig;
    rig.items = itemsFor({{"A", "", 7}});
    rig.dock.cols = 7;
    rig.dock.height = 105.2f;
    // Centring the 468 wide panel in the remaining 100 units would give x = -184, so the lower
    // bound decides.
    rig.dock.insetRight = 300;
    rig.run(400, 420);
    EXPECT_FLOAT_EQ(rig.dock.dockRect.x, 10);
}

TEST(DockLayout, HitRectangleEdges)
{
    Rig rig;
    rig.items = itemsFor({{"A", "", 3}});
    rig.layout(720, 420);
    const ui::Rect r = rig.dock.dockRect;
    ASSERT_GT(r.w, 0);
    // The left and top edges belong to the rectangle, the right and bottom edges do not.
    EXPECT_TRUE(rig.dock.hit(r.x, r.y));
    EXPECT_TRUE(rig.dock.hit(r.x + r.w - 0.01f, r.y + r.h - 0.01f));
    EXPECT_FALSE(rig.dock.hit(r.x + r.w, r.y + 1));
    EXPECT_FALSE(rig.dock.hit(r.x + 1, r.y + r.h));
    EXPECT_FALSE(rig.dock.hit(r.x - 0.01f, r.y + 1));
}

TEST(DockLayout, WithoutHeightThereIsNoDock)
{
    Rig rig;
    rig.items = itemsFor({{"A", "", 3}, {"B", "", 3}});
    rig.run(720, 420);  // the first frame: nothing planned yet
    EXPECT_TRUE(rig.dock.hitRects.empty());
    EXPECT_TRUE(rig.dock.placed.empty());
    EXPECT_EQ(rig.dock.pageCount, 1);
    EXPECT_EQ(rig.dock.groups.size(), 2u);  // remembered for the next plan
    EXPECT_TRUE(rig.rec.calls().empty());   // neither panel, cells, page bar nor preset field

    rig.layout(720, 420);
    EXPECT_EQ(rig.dock.pageCount, 2);
    rig.items.clear();  // the panel stops handing items over
    // The first run inside layout still has the old height but forgets the groups; only then can
    // plan bring the height to zero.
    rig.layout(720, 420);
    EXPECT_EQ(rig.dock.height, 0);
    EXPECT_EQ(rig.dock.pageCount, 1);  // so no page bar is left behind
    EXPECT_TRUE(rig.dock.pageNames.empty());
}

}  // namespace
}  // namespace corvane::app::panels
