// [SECTION] helpers
// [SECTION] plan and layout
// [SECTION] input
// [SECTION] drawing
// [SECTION] items
#include "panels/Dock.h"

#include "panels/Widgets.h"

#include <algorithm>
#include <cmath>

namespace corvane::app::panels {

// [SECTION] helpers -------------------------------------------------------------------------

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kCellW = 80;
constexpr float kCellH = 94;
constexpr float kBarH = 30;      // page bar
constexpr float kTapSlop = 6;    // a press that moves no further is a tap
// Vertical travel for a knob's whole range: 55 units move it by 0.25, or by 0.05 when fine.
constexpr float kDragTravel = 220;
// Once the pointer is this far sideways from the press, a value drag turns fine even without
// input.fine.
constexpr float kFineOffset = 44;
// The share of an overshoot past the first or last page that the scroll follows: 100 units too far
// show as 35.
constexpr float kRubberBand = 0.35f;
constexpr float kWheelStep = 0.02f;  // of a knob's range per wheel notch; a fifth of it when fine

// trunc(v) for a cell count, at least 1 and far below any int limit.
int cellsFitting(float v)
{
    // Written as a negation so that NaN, like zero and negative values, gives 1 instead of
    // reaching the int conversion.
    if (!(v >= 1))
        return 1;
    return v < 1e6f ? int(v) : 1000000;
}

int ceilDiv(int a, int b)
{
    // Rounds up for a count of zero or more and a divisor of at least 1, as plan passes them: 8
    // over 3 is 10 / 3 = 3.
    return (a + b - 1) / b;
}

// The key decides which groups share pages. plan and layout must both take it from here, or the
// height would be worked out for other pages than those laid out. An unnamed group is numbered by
// its index, so the third becomes MORE 2.
std::string pageKey(const std::vector<DockGroup>& groups, size_t i)
{
    if (!groups[i].name.empty())
        return groups[i].name;
    return i == 0 ? std::string("MAIN") : "MORE " + std::to_string(i);
}

const DockItem* findItem(const std::vector<DockItem>& items, const std::string& id)
{
    // An empty activeId stands for no item held, so an empty id must not match anything.
    if (id.empty())
        return nullptr;
    for (const DockItem& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

bool isButtonLike(const DockItem& item)
{
    // Tested by exclusion, so a kind outside the enum is tapped like a button, just as drawItem
    // draws it like one.
    return item.kind != DockItem::kKnob && item.kind != DockItem::kList;
}

int textFont(const QVKUITheme& theme)
{
    return theme.labelFont >= 0 ? theme.labelFont : theme.font;
}

void centredText(NVGcontext* vg, int font, float x, float y, float size, NVGcolor color, const std::string& s)
{
    if (font < 0 || s.empty())
        return;
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, size);
    nvgTextLetterSpacing(vg, 0);
    nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_TOP);
    nvgFillColor(vg, color);
    nvgText(vg, x, y, s.data(), s.data() + s.size());
}

NVGcolor white(float alpha)
{
    return nvgRGBAf(1, 1, 1, alpha);
}

}  // namespace

float Dock::pageWidth() const
{
    // The floor of 1 keeps the width usable as a divisor even while contentRect is still empty.
    return std::max(1.0f, contentRect.w);
}

bool Dock::hit(float x, float y) const
{
    return std::any_of(hitRects.begin(), hitRects.end(), [&](const ui::Rect& r) { return r.contains(x, y); });
}

// [SECTION] plan and layout -----------------------------------------------------------------

void Dock::plan(float w, float h)
{
    // The shorter side decides, so swapping width and height leaves the card size alone.
    cardScale = std::min(w, h) >= 500 ? 1.1f : 0.8f;
    const float cell = kCellW * cardScale;

    // Counts are added up by page key because groups with the same key fill the same pages: groups
    // of 3 and 4 under one name need room for 7.
    std::vector<std::pair<std::string, int>> perKey;
    for (size_t i = 0; i < groups.size(); ++i) {
        const std::string key = pageKey(groups, i);
        auto it = std::find_if(perKey.begin(), perKey.end(), [&](const auto& k) { return k.first == key; });
        if (it == perKey.end())
            perKey.emplace_back(key, groups[i].count);
        else
            it->second += groups[i].count;
    }
    int maxCount = 0;
    for (const auto& k : perKey)
        maxCount = std::max(maxCount, k.second);

    const int fit = cellsFitting((w - 16) / cell);
    const int colsFit = cellsFitting((w - std::max(0.0f, insetRight) - 40) / cell);
    // The three-row test counts against the full width on purpose, not against colsFit.
    const int rowLimit = h < 600 ? 1 : (h >= 840 && 2 * fit < maxCount && maxCount <= 3 * fit) ? 3 : 2;
    // With w 400, h 900, no right inset and 16 cards, a cell is 64 wide, fit is 6 and colsFit 5.
    // As 12 < 16 <= 18, three rows are allowed; ceilDiv(16, 5) asks for 4, so rows is 3 and cols
    // is min(5, 6) = 5. That makes 15 places, and the last card needs a second page.
    rows = std::max(1, std::min(rowLimit, ceilDiv(maxCount, colsFit)));
    cols = std::max(1, std::min(colsFit, ceilDiv(maxCount, rows)));
    const bool multi = rows * cols < maxCount || perKey.size() > 1;
    // The 30 covers 10 above the cards, 10 below them and the 10 left free under the dock. Two
    // rows at scale 0.8 without a page bar give 150.4 + 30 = 180.4.
    height = groups.empty() ? 0 : float(rows) * kCellH * cardScale + (multi ? kBarH : 0) + 30;
}

void Dock::layout(const std::vector<DockItem>& items, float w, float h)
{
    // The groups are gathered before the early return for a height of 0, because the next plan
    // reads them. Starting without groups, the dock has no height and its cards appear a frame
    // later.
    groups.clear();
    for (size_t i = 0; i < items.size(); ++i) {
        const DockItem& item = items[i];
        // Once a group exists, i is at least 1, so items[i - 1] is there. A key that comes back
        // after a different one opens a new group, though both still share pages when their names
        // match.
        if (groups.empty() || item.groupKey != items[i - 1].groupKey)
            groups.emplace_back();
        DockGroup& g = groups.back();
        ++g.count;
        if (g.name.empty())
            g.name = !item.group.empty() ? item.group : item.title;
    }
    hitRects.clear();
    placed.clear();

    const float cs = cardScale;
    const float dockTop = h - height;
    const int c = cols;
    const float panelW = kCellW * cs * float(c) + 20;
    const float x = std::max(std::round((w - std::max(0.0f, insetRight) - panelW) / 2), 10.0f);
    dockRect = {x, dockTop, panelW, height - 10};
    const float bar = pageCount >= 2 ? kBarH : 0;  // last frame's pages
    // Takes away what plan added around the cells, so the content is exactly as high as the rows
    // when the page bar matches plan's.
    contentRect = {x + 10, dockTop + 10, panelW - 20, height - 30 - bar};
    if (height == 0) {
        // No dock this frame, so no pages either: a page bar must not outlive its cards.
        pageNames.clear();
        pageCount = 1;
        return;
    }
    hitRects.push_back(dockRect);

    // Page keys in order of first occurrence; groups sharing a key share its pages.
    std::vector<std::string> keys;
    // Holds indices into items, so a later group with a known key can add its cards to that key's
    // pages without moving any item.
    std::vector<std::vector<size_t>> members;
    size_t first = 0;
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        const std::string key = pageKey(groups, gi);
        size_t k = size_t(std::find(keys.begin(), keys.end(), key) - keys.begin());
        if (k == keys.size()) {
            keys.push_back(key);
            members.emplace_back();
        }
        for (int n = 0; n < groups[gi].count; ++n)
            members[k].push_back(first + size_t(n));
        // Groups cover the items in order and without gaps, so the running sum of counts is the
        // index of the next group's first item.
        first += size_t(groups[gi].count);
    }

    pageNames.clear();
    const int capacity = std::max(1, rows) * c;
    int onPage = 0;
    int firstRow = 1;
    for (size_t k = 0; k < keys.size(); ++k) {
        const std::vector<size_t>& seq = members[k];
        for (size_t j = 0; j < seq.size(); ++j) {
            // Each key starts a page of its own, even if the one before has room left; a full page
            // is followed by another for the same key.
            if (j == 0 || onPage == capacity) {
                const int pagesSoFar = int(pageNames.size());
                pageNames.push_back(j == 0 ? keys[k] : keys[k] + " " + std::to_string(pagesSoFar + 1));
                onPage = 0;
                // A first row that is not full is spread over the whole width, while later rows
                // keep the column grid. With 2 cards left, 4 columns and a content width of 256,
                // the centres lie at 64 and 192 instead of 32 and 96.
                firstRow = std::max(1, std::min(c, int(seq.size() - j)));
            }
            const int row = onPage / c;
            const int col = onPage % c;
            const int n = row == 0 ? firstRow : c;
            const float xc = contentRect.x + (float(col) + 0.5f) * contentRect.w / float(n);
            const DockItem& item = items[seq[j]];
            const bool valued = item.kind == DockItem::kKnob && item.enabled && !item.params.empty();
            // The parameter is widened to int64_t so that -1 can mean none without colliding with
            // a uint32_t id.
            placed.push_back({item.id,
                              {xc - kCellW / 2 * cs, contentRect.y + float(row) * kCellH * cs, kCellW * cs, kCellH * cs},
                              int32_t(pageNames.size()) - 1, valued ? int64_t(item.params.front()) : -1});
            ++onPage;
        }
    }
    pageCount = std::max(1, int(pageNames.size()));
    // The cards may have shrunk to fewer pages since the last frame, and page must stay a valid
    // index.
    page = std::clamp(page, 0, pageCount - 1);
}

// [SECTION] input ---------------------------------------------------------------------------

const Dock::Placed* Dock::cellAt(float x, float y) const
{
    // Cells are stored as if their page were the one in view, so each is shifted by its page and
    // the scroll before the test, in the same way as drawCells does. Should several contain the
    // point, the nearest centre wins, and on a tie the one placed first.
    const float cw = pageWidth();
    const Placed* nearest = nullptr;
    float nearestDistance = 0;
    for (const Placed& p : placed) {
        ui::Rect r = p.cell;
        r.x += float(p.page) * cw - scroll;
        if (!r.contains(x, y))
            continue;
        const float d = std::hypot(x - (r.x + r.w / 2), y - (r.y + r.h / 2));
        if (!nearest || d < nearestDistance) {
            nearest = &p;
            nearestDistance = d;
        }
    }
    return nearest;
}

int64_t Dock::paramAt(float x, float y) const
{
    // cellAt does not clip to the content, and cards of neighbouring pages have positions beyond
    // its edges, so the point is tested against the content first.
    if (!contentRect.contains(x, y))
        return -1;
    const Placed* cell = cellAt(x, y);
    return cell ? cell->param : -1;
}

void Dock::press(PanelContext& ctx, const std::vector<DockItem>& items, const ZRPanelInput& input)
{
    captures = true;
    dragMode = 0;
    pressX = lastX = input.x;
    pressY = lastY = input.y;
    // A swipe measures from this scroll, so pressing during a glide picks the pages up where they
    // are.
    scrollAtPress = scroll;
    activeId.clear();

    const Placed* nearest = cellAt(input.x, input.y);
    const DockItem* item = nearest ? findItem(items, nearest->id) : nullptr;
    // Lists are opened by the host through their menu anchors, never by the dock.
    if (!item || !item->enabled || item->kind == DockItem::kList)
        return;
    activeId = item->id;

    // The reset needs a usable default and a handler. It opens and closes its own gestures around
    // the change, without dragParams, so release has nothing of it to close.
    if (item->kind == DockItem::kKnob && input.doubleClick && item->defaultPosition >= 0 &&
        std::isfinite(item->defaultPosition) && item->onChange) {
        for (uint32_t id : item->params)
            ctx.beginGesture(id);
        item->onChange(ctx, item->defaultPosition);
        for (uint32_t id : item->params)
            ctx.endGesture(id);
        activeId.clear();  // a reset starts no drag
    }
}

void Dock::release(PanelContext& ctx, const DockItem* item, float px, float py, float dx)
{
    if (dragMode == 2) {
        const float cw = pageWidth();
        // A swipe must cover more than 15% of the page to turn it: at a width of 256 that is 38.4
        // units, so 30 springs back and 50 to the left goes to the next page.
        const int step = dx > 0.15f * cw ? -1 : dx < -0.15f * cw ? 1 : 0;
        // Counts from the page nearest to the scroll at the press, which during a glide can differ
        // from page.
        const float from = std::clamp(std::round(scrollAtPress / cw), -1.0f, float(pageCount));
        page = std::clamp(int(from) + step, 0, pageCount - 1);
    } else if (dragMode == 0) {
        // The press never left the tap slop, so it is a tap. Knobs and lists do nothing here.
        if (item && isButtonLike(*item) && item->onPress)
            item->onPress(ctx);
        if (pageCount > 1) {
            for (size_t i = 0; i < pageRects.size(); ++i) {
                const ui::Rect& r = pageRects[i];
                // The rectangles are those of the last drawn page bar, so the index is limited to
                // this frame's pages. The margins of neighbouring buttons overlap by 2 units, and
                // there the later button wins.
                if (px >= r.x - 4 && px <= r.x + r.w + 4 && py >= r.y - 8 && py <= r.y + r.h + 8)
                    page = std::min(int(i), pageCount - 1);
            }
        }
    }
    // Closes what a value drag opened; after a tap or a swipe the list is empty. It works from the
    // copied ids and so does not depend on item, which is null when the control has gone.
    ctx.endGestures(dragParams, "Dock");
    dragParams.clear();
    captures = false;
    activeId.clear();
    dragMode = 0;
}

void Dock::follow(PanelContext& ctx, const std::vector<DockItem>& items, const ZRPanelInput& input,
                  bool pressHitDock)
{
    const float px = input.x;
    const float py = input.y;
    if (input.pressed && pressHitDock)
        press(ctx, items, input);

    // The frame of the press itself is left out, since there is no movement to follow yet. The
    // release frame is included, so the last movement counts before release runs.
    const bool following = captures && !input.pressed && (input.released || input.down);
    if (!following) {
        // A drag that is no longer followed must not leave its gestures open at the host.
        ctx.endGestures(dragParams, "Dock");
        dragParams.clear();
        if (captures && !input.pressed && !input.down) {
            // The button is up but its release never reached us: drop the press rather than
            // keep the panel's input captured until the next press on the dock.
            captures = false;
            activeId.clear();
            dragMode = 0;
        }
        return;
    }

    const DockItem* item = findItem(items, activeId);
    const bool knob = item && item->kind == DockItem::kKnob;
    const float dx = px - pressX;
    const float dy = py - pressY;
    if (dragMode == 0 && (std::fabs(dx) > kTapSlop || std::fabs(dy) > kTapSlop)) {
        // The larger direction decides for the rest of the press, and a tie counts as vertical. On
        // a control that is not a knob, vertical movement has no effect except that the press is
        // no longer a tap.
        dragMode = std::fabs(dx) > std::fabs(dy) ? 2 : 1;
        if (dragMode == 1 && knob) {
            dragValue = std::isfinite(item->position) ? std::clamp(item->position, 0.0f, 1.0f) : 0.0f;
            // Copied, so that the same ids are closed at the end even if the item disappears or
            // changes its parameters during the drag.
            dragParams = item->params;
            for (uint32_t id : dragParams)
                ctx.beginGesture(id);
        }
        // Measuring restarts here, so the distance used up by the slop does not make the knob
        // jump.
        lastX = px;
        lastY = py;
    }
    if (dragMode == 1 && knob && item->onChange) {
        // Up is positive because y grows downwards. Working from the last position rather than the
        // press lets fine mode switch on or off without a jump.
        float delta = (lastY - py) / kDragTravel;
        if (input.fine || std::fabs(dx) > kFineOffset)
            delta *= 0.2f;
        dragValue = std::clamp(dragValue + delta, 0.0f, 1.0f);
        item->onChange(ctx, dragValue);  // every processed frame, moved or not
        lastX = px;
        lastY = py;
    } else if (dragMode == 2) {
        const float last = float(pageCount - 1) * pageWidth();
        // Moving left raises the scroll. With three pages of 256 the last one rests at 512, and a
        // raw value of 612 shows as 512 + 35 = 547.
        float v = scrollAtPress - dx;
        if (v < 0)
            v *= kRubberBand;
        else if (v > last)
            v = last + (v - last) * kRubberBand;
        scroll = v;
    }
    if (input.released)
        release(ctx, item, px, py, dx);
}

bool Dock::turnWheel(PanelContext& ctx, const std::vector<DockItem>& items, const ZRPanelInput& input)
{
    const float notches = input.scroll + input.scrollX;
    // Without notches, or with a button held, an open burst is left to run out its pause; the
    // answer asks for frames until then.
    if ((input.scroll == 0 && input.scrollX == 0) || captures || input.down)
        return wheel.settle(ctx);
    if (pageCount > 1) {
        for (const ui::Rect& r : pageRects) {
            if (input.x < r.x - 4 || input.x > r.x + r.w + 4 || input.y < r.y - 8 || input.y > r.y + r.h + 8)
                continue;
            wheel.settle(ctx, true);
            // Down and right go to the next page, as a list scrolls.
            pageWheel += input.scrollX - input.scroll;
            // Fractions are collected until they make a whole page: three events of 0.4 reach 1.2,
            // turn one page and leave 0.2.
            const float whole = std::trunc(pageWheel);
            pageWheel -= whole;
            page = std::clamp(page + int(whole), 0, pageCount - 1);
            return false;
        }
    }
    // Away from the page bar the collected fraction is dropped, so it cannot add to a later visit.
    pageWheel = 0;
    const Placed* cell = cellAt(input.x, input.y);
    const DockItem* item = cell ? findItem(items, cell->id) : nullptr;
    if (!item || !item->enabled || item->kind != DockItem::kKnob || !item->onChange) {
        wheel.settle(ctx, true);
        return false;
    }
    // Must be read before turn, which makes this item the target.
    const bool fresh = wheel.target != item->id;
    const int steps = wheel.turn(ctx, item->id, item->params, notches);
    // The position is read once per burst and then carried in wheel.value, so later steps build on
    // the last value sent and not on what the item reports.
    if (fresh)
        wheel.value = std::isfinite(item->position) ? std::clamp(item->position, 0.0f, 1.0f) : 0.0f;
    if (steps != 0) {
        const float step = input.fine ? kWheelStep * 0.2f : kWheelStep;
        wheel.value = std::clamp(wheel.value + float(steps) * step, 0.0f, 1.0f);
        item->onChange(ctx, wheel.value);
    }
    return true;
}

bool Dock::run(NVGcontext* vg, PanelContext& ctx, std::vector<DockItem>& items, float w, float h,
               const ZRPanelInput& input, bool pressHitDock, const char* presetName,
               std::vector<PanelContext::MenuAnchor>& anchors)
{
    // Layout comes first because the input steps below look up cards in placed and need this
    // frame's page count.
    layout(items, w, h);
    if (input.pressed)
        wheel.settle(ctx, true);  // a press ends a wheel burst before it starts anything
    follow(ctx, items, input, pressHitDock);
    const bool wheeling = turnWheel(ctx, items, input);

    // Worked out after both input steps, so a page chosen in this frame starts to glide at once.
    const float target = float(page) * pageWidth();
    if (!(captures && dragMode == 2)) {
        // Each frame covers 30% of what is left; a page of 256 takes 18 frames. The snap below
        // half a unit ends the glide, and it makes the exact comparison for busy come true.
        scroll += (target - scroll) * 0.3f;
        if (std::fabs(target - scroll) < 0.5f)
            scroll = target;
    }
    const bool busy = captures || scroll != target;

    const QVKUITheme theme = kit::theme(vg);
    if (height > 0) {
        const ui::Rect& d = dockRect;
        nvgBeginPath(vg);
        nvgRoundedRect(vg, d.x, d.y, d.w, d.h, 14);
        nvgFillColor(vg, nvgTransRGBAf(theme.well, 0.78f));
        nvgFill(vg);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, d.x + 0.5f, d.y + 0.5f, d.w - 1, d.h - 1, 14);
        nvgStrokeColor(vg, white(0.11f));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
    }
    nvgSave(vg);
    // Cuts off neighbouring pages at the sides. With a page bar, the 6 extra units end 2 above its
    // buttons.
    nvgIntersectScissor(vg, contentRect.x, contentRect.y, contentRect.w, contentRect.h + 6);
    drawCells(vg, theme, items, busy, anchors);
    nvgRestore(vg);
    drawPageBar(vg, theme);

    if (!presetName) {
        // An empty rectangle contains no point, so a preset field that is not drawn cannot be hit.
        presetRect = {};
    } else {
        const char* label = presetName[0] ? presetName : "Preset";
        const float width = qvk_ui_dropdown(vg, theme, 8, topInset, std::max(0.6f * w, 80.0f), 30, label, QVK_UI_IDLE);
        presetRect = {6, topInset - 7, width + 4, 44};  // a larger target than the drawn field
    }
    return busy || wheeling;  // a wheel burst needs frames to see its pause, not to hide the anchors
}

// [SECTION] drawing -------------------------------------------------------------------------

void Dock::drawCells(NVGcontext* vg, const QVKUITheme& theme, const std::vector<DockItem>& items, bool busy,
                     std::vector<PanelContext::MenuAnchor>& anchors)
{
    const float cs = cardScale;
    const float cw = pageWidth();
    const float left = contentRect.x;
    const float right = contentRect.x + contentRect.w;
    for (const Placed& p : placed) {
        const float x = p.cell.x + float(p.page) * cw - scroll;
        const DockItem* item = findItem(items, p.id);
        // Skips cards that lie wholly outside the content. At rest the next page starts exactly on
        // the right edge, and the strict comparison leaves it out.
        if (!item || !(left < x + p.cell.w && x < right))
            continue;
        nvgSave(vg);
        nvgTranslate(vg, x, p.cell.y);
        nvgScale(vg, cs, cs);
        // The item is drawn in unscaled cell units under the transform. It lights up once a drag
        // has begun, not at the press.
        drawItem(vg, theme, *item, {0, 0, kCellW, kCellH}, captures && activeId == p.id && dragMode != 0);
        nvgRestore(vg);

        // While anything moves the host must not open a menu at a stale place.
        if (!busy && item->kind == DockItem::kList && item->enabled && item->onChoose && x >= left - 4 &&
            x + p.cell.w <= right + 4)
            anchors.push_back({item->id, {x + 3 * cs, p.cell.y + 20 * cs, 74 * cs, 30 * cs}, item->choices,
                               item->selected, item->onChoose});
    }
}

void Dock::drawPageBar(NVGcontext* vg, const QVKUITheme& theme)
{
    // Rebuilt by each drawing, so the taps and wheel turns of the next frame are tested against
    // what is on the screen.
    pageRects.clear();
    if (pageCount < 2)
        return;
    const int n = pageCount;
    const float barY = dockRect.y + dockRect.h - 21;
    const float left = dockRect.x + 10;
    const float right = dockRect.x + dockRect.w - 10;

    const int font = textFont(theme);
    float bw = 0;
    nvgSave(vg);
    for (const std::string& name : pageNames) {
        float advance = 0;
        if (font >= 0) {
            nvgFontFaceId(vg, font);
            nvgFontSize(vg, 12);
            nvgTextLetterSpacing(vg, 0);
            advance = nvgTextBounds(vg, 0, 0, name.data(), name.data() + name.size(), nullptr);
        }
        // All buttons take the width of the widest name: 37.2 rounds up to 38 and gives 54, so
        // three buttons and two gaps need 174.
        bw = std::max(bw, std::ceil(advance) + 16);
    }
    nvgRestore(vg);
    const float total = float(n) * bw + float(n - 1) * 6;

    // If the names do not fit side by side, the bar falls back to dots.
    if (right - left >= total && int(pageNames.size()) >= n) {
        const float start = std::round((left + right) / 2 - total / 2);
        for (int i = 0; i < n; ++i) {
            const ui::Rect r{start + float(i) * (bw + 6), barY - 11, bw, 22};
            pageRects.push_back(r);
            qvk_ui_button(vg, theme, r.x, r.y, r.w, r.h, -1, pageNames[size_t(i)].c_str(), QVK_UI_IDLE, i == page, 0, 1);
        }
        return;
    }
    const float c = (left + right) / 2;
    const float pos = scroll / pageWidth();
    for (int i = 0; i < n; ++i) {
        // Dots stand 18 apart around the centre, at -18, 0 and +18 for three pages. Their hit
        // areas are 18 wide as well, so they meet without gaps.
        const float x = c - float(n - 1) * 9 + 18 * float(i);
        const float near = std::fabs(pos - float(i));
        nvgBeginPath(vg);
        nvgCircle(vg, x, barY, 3.5f);
        // Brightness follows the scroll, not page: halfway between two pages both dots have 0.28 +
        // 0.31 = 0.59.
        nvgFillColor(vg, white(near < 1 ? 0.28f + 0.62f * (1 - near) : 0.28f));
        nvgFill(vg);
        pageRects.push_back({x - 9, barY - 11, 18, 22});
    }
}

// [SECTION] items ---------------------------------------------------------------------------

namespace {

void strokeArc(NVGcontext* vg, float cx, float cy, float a0, float a1, NVGcolor color)
{
    nvgBeginPath(vg);
    nvgArc(vg, cx, cy, 23, a0, a1, NVG_CW);
    nvgStrokeColor(vg, color);
    nvgStrokeWidth(vg, 2.5f);
    nvgStroke(vg);
}

void drawKnob(NVGcontext* vg, const QVKUITheme& theme, const DockItem& item, const ui::Rect& rect, bool hot)
{
    // The scale runs clockwise from 135 to 405 degrees and leaves its gap at the bottom, as y
    // points down. A position of 0.5 gives 270 degrees, straight up.
    const float start = 3 * kPi / 4;
    const float cx = rect.x + rect.w / 2;
    const float cy = rect.y + 31;
    const bool surface = theme.surface.a > 0;
    // The cap style stays set in the nanovg state afterwards; drawCells confines it with save and
    // restore.
    nvgLineCap(vg, NVG_ROUND);

    strokeArc(vg, cx, cy, start, 9 * kPi / 4, white(hot ? 0.2f : 0.12f));
    const float position = std::isfinite(item.position) ? item.position : 0.0f;
    const float a = position < 0 ? start : start + std::min(1.0f, position) * 3 * kPi / 2;
    // With round caps even an arc of almost no length would leave a dot, so a knob at its minimum
    // gets none.
    if (item.enabled && std::fabs(a - start) > 0.01f)
        strokeArc(vg, cx, cy, start, a, theme.accent);

    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, 18);
    nvgFillColor(vg, surface ? theme.surface : white(hot ? 0.16f : 0.1f));
    nvgFill(vg);
    nvgStrokeColor(vg, white(0.22f));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);

    const float ca = std::cos(a);
    const float sa = std::sin(a);
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx + ca * 0.3f * 18, cy + sa * 0.3f * 18);
    nvgLineTo(vg, cx + ca * 0.88f * 18, cy + sa * 0.88f * 18);
    // On a theme surface the pointer is stroked twice along the same path, first wide and dark,
    // then narrow and light, which gives it an outline.
    if (surface) {
        nvgStrokeColor(vg, nvgRGBA(24, 26, 36, 220));
        nvgStrokeWidth(vg, 4.6f);
        nvgStroke(vg);
    }
    nvgStrokeColor(vg, white(item.enabled ? 0.95f : 0.4f));
    nvgStrokeWidth(vg, 2.2f);
    nvgStroke(vg);

    const int font = textFont(theme);
    centredText(vg, font, cx, cy + 29, 11, white(0.5f), item.label);
    // Without a label the value moves up into the label's line.
    centredText(vg, font, cx, item.label.empty() ? cy + 29 : cy + 43, 13,
                theme.valueInk.a > 0 ? theme.valueInk : white(0.94f), item.valueText);
}

}  // namespace

void drawItem(NVGcontext* vg, const QVKUITheme& theme, const DockItem& item, const ui::Rect& rect, bool hot)
{
    if (!vg)
        return;
    if (item.kind == DockItem::kKnob) {
        drawKnob(vg, theme, item, rect, hot);
        return;
    }
    const float cx = rect.x + rect.w / 2;
    const QVKUIState state = hot ? QVK_UI_PRESSED : QVK_UI_IDLE;
    if (item.kind == DockItem::kList) {
        // Nearly the card's whole width: a choice shows whole wherever the card can hold it.
        const float maxW = rect.w - 2;
        const float width = qvk_ui_dropdown_width(vg, theme, maxW, 30, item.valueText.c_str());
        // The field is told the full width it may take, but is centred by the width its text
        // needs.
        qvk_ui_dropdown(vg, theme, cx - std::min(width, maxW) / 2, rect.y + 20, maxW, 30, item.valueText.c_str(),
                        item.enabled ? state : QVK_UI_DISABLED);
    } else {
        qvk_ui_button(vg, theme, rect.x + 3, rect.y + 20, rect.w - 6, 30, -1, item.valueText.c_str(), state, 0,
                      item.kind == DockItem::kToggle && item.on, item.enabled);
    }
    centredText(vg, textFont(theme), cx, rect.y + 58, 11, white(0.5f), item.label);
}

}  // namespace corvane::app::panels
