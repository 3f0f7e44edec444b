// The editor view's pointer input: the queue of button edges (one per frame, in order, moves
// behind them), the wheel, and the right button's menus.
#include "view/PanelView.h"

#include "effect/ParamTable.h"

#include <algorithm>
#include <cmath>

namespace corvane::view {

// [SECTION] pointer input ----------------------------------------------------------------------

void ZRCompressorVST3PanelView::updatePointer(float x, float y)
{
    if (edgeWaiting()) {
        // Shown in the frame after the edges before it.
        pendingMove_ = true;
        // Only the latest held position is kept, already in panel units: 77 points become 100
        // units.
        pendingMoveX_ = x / kPointsPerUnit;
        pendingMoveY_ = y / kPointsPerUnit;
    } else {
        input_.x = x / kPointsPerUnit;
        input_.y = y / kPointsPerUnit;
    }
    setNeedsFrame();
}

void ZRCompressorVST3PanelView::mouseMoved(float x, float y)
{
    if (!dialogOpen_)
        updatePointer(x, y);
}

// A press on the preset field or on an anchor opens a menu and returns before button(), so the
// panel gets no press and the double-click state stays as it was. The matching mouseUp then
// usually finds no button down and only moves the pointer.
void ZRCompressorVST3PanelView::mouseDown(float x, float y)
{
    if (dialogOpen_)
        return;
    const Rect preset = presetRect();
    if (!preset.empty() && preset.contains(x, y)) {
        showPresetMenu();
        return;
    }
    if (const std::optional<Anchor> anchor = anchorAt(x, y)) {
        showMenuFor(*anchor);
        return;
    }
    const double t = now();
    const float distance = hostAlive() ? host_->effect().inputRules().doubleClickDistance : 12.0f;
    // The distance is tested on each axis separately, so the second press must fall in a square
    // around the first.
    const bool doubleClick = lastPressTime_ > 0 && t - lastPressTime_ < 0.35 &&
                             std::fabs(x - lastPressX_) < distance && std::fabs(y - lastPressY_) < distance;
    // Clearing the time ends the pair, so a third quick press starts a new one: presses at 1.0,
    // 1.2 and 1.4 s count as single, double, single.
    lastPressTime_ = doubleClick ? 0.0 : t;
    lastPressX_ = x;
    lastPressY_ = y;
    button({true, x / kPointsPerUnit, y / kPointsPerUnit, doubleClick ? 1 : 0, t});
}

void ZRCompressorVST3PanelView::mouseUp(float x, float y)
{
    // The state the button will have once the queue is drained: the newest waiting edge decides,
    // and input_.down counts only when none waits. With input_.down alone, the release of a press
    // still in the queue would be lost.
    const bool down = pendingButtons_.empty() ? input_.down != 0 : pendingButtons_.back().press;
    // A release whose press was accepted goes through even under a dialog, or the panel would be
    // left with the button held.
    if (dialogOpen_ && !down)
        return;
    if (!down) {
        updatePointer(x, y);
        return;
    }
    button({false, x / kPointsPerUnit, y / kPointsPerUnit, 0, now()});
}

void ZRCompressorVST3PanelView::wheel(float x, float y, float up, float right)
{
    // A NaN or an infinity would stick in the sums below, whatever is added later.
    if (dialogOpen_ || !std::isfinite(up) || !std::isfinite(right))
        return;
    updatePointer(x, y);
    input_.scroll += up;
    input_.scrollX += right;
}

void ZRCompressorVST3PanelView::button(const PendingButton& b)
{
    if (!edgeWaiting()) {
        applyButton(b);
        return;
    }
    // Two clicks may wait (a double click between two frames at 30 Hz). More presses while
    // no frame is drawn are nobody's clicks; their releases find no press and go too.
    constexpr size_t kMaxPending = 4;
    // Only presses are refused. mouseUp sends a release only after an accepted press, so a full
    // queue grows by one at most: release, press, release, press, then the last release.
    if (b.press && pendingButtons_.size() >= kMaxPending)
        return;
    pendingButtons_.push_back(b);
    pendingMove_ = false;  // the button's own position is the later one
    setNeedsFrame();
}

void ZRCompressorVST3PanelView::applyButton(const PendingButton& b)
{
    input_.x = b.x;
    input_.y = b.y;
    if (b.press) {
        input_.down = 1;
        input_.pressed = 1;
        input_.doubleClick = b.doubleClick;
        // The time of the press itself, not of its delivery: time spent in the queue counts
        // towards the half second that clockTick waits for a long press.
        pressTime_ = b.time;
        pressPointX_ = b.x;
        pressPointY_ = b.y;
        longPressSent_ = false;
    } else {
        input_.down = 0;
        input_.released = 1;
    }
    setNeedsFrame();
}

// Each call hands over one edge at most, and the held move only when no edge is left: a queued
// press and release with a move behind them take three calls.
void ZRCompressorVST3PanelView::nextPendingInput()
{
    if (!pendingButtons_.empty()) {
        const PendingButton b = pendingButtons_.front();
        pendingButtons_.pop_front();
        applyButton(b);
    } else if (pendingMove_) {
        pendingMove_ = false;
        input_.x = pendingMoveX_;
        input_.y = pendingMoveY_;
        setNeedsFrame();
    }
}

bool ZRCompressorVST3PanelView::rightMouseDown(float x, float y)
{
    if (!hostAlive() || dialogOpen_)
        return false;
    std::vector<desktop::Effect::MenuItem> items;
    if (host_->effect().contextMenu(x / kPointsPerUnit, y / kPointsPerUnit, items)) {
        Menu menu;
        addItems(menu, items, [this](std::function<void()> action) { return runMenuItem(std::move(action)); });
        if (platform_)
            platform_->popUp(std::move(menu), x, y, -1);
        return true;
    }
    uint32_t id = 0;
    // Beyond finding a card, the effect must know the id, so parameterMenu below has entries to
    // return.
    if (!ZRPanelParamAt(panel_, x / kPointsPerUnit, y / kPointsPerUnit, &id) || !host_->effect().param(id))
        return false;
    Menu menu = parameterMenu(id);
    addHostItems(menu, id, x, y);
    // The menu had entries before addHostItems, so empty means it was cleared there. The view may
    // be gone by then: touch no member before this return.
    if (menu.empty())
        return true;  // the host has shown the menu itself
    if (platform_)
        platform_->popUp(std::move(menu), x, y, -1);
    return true;
}

void ZRCompressorVST3PanelView::addHostItems(Menu& menu, uint32_t id, float x, float y)
{
    std::vector<desktop::Effect::MenuItem> ours;
    for (const MenuEntry& entry : menu) {
        desktop::Effect::MenuItem item;
        item.title = entry.title;
        item.checked = entry.checked;
        item.enabled = entry.enabled;
        item.action = entry.action;
        ours.push_back(std::move(item));
    }
    // The host call takes the point in pixels, while popUp takes view points.
    const double ratio = platform_ ? platform_->pixelRatio() : 1.0;
    std::vector<desktop::Effect::MenuItem> hostItems;
    bool shown = false;
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    if (!host_->hostParameterMenu(id, ours, static_cast<float>(x * ratio), static_cast<float>(y * ratio), hostItems,
                                  shown))
        return;
    // The host may have run a menu of its own, and anything with it: look again.
    const auto self = weak.lock();
    // Clearing is possible even when the view is gone, because menu belongs to the caller and not
    // to the view.
    if (!self || !hostAlive()) {
        menu.clear();
        return;
    }
    if (shown) {
        menu.clear();
        return;
    }
    bool separated = false;
    for (desktop::Effect::MenuItem& item : hostItems) {
        if (item.section && item.title.empty()) {
            if (separated)
                menu.push_back(menuSeparator());
            separated = false;
            continue;
        }
        if (!separated && !menu.empty())
            menu.push_back(menuSeparator());
        separated = true;
        // runMenuItem checks for the view only; a host item also needs the component alive when it
        // is chosen, which may be long after the menu was built.
        MenuEntry entry = menuItem(item.title, runMenuItem([weak, action = std::move(item.action)] {
            const auto view = weak.lock();
            if (view && (*view)->hostAlive() && action)
                action();
        }));
        entry.checked = item.checked;
        entry.enabled = item.enabled;
        menu.push_back(std::move(entry));
    }
    // A host list that ends in a section mark would otherwise leave a separator as the last line.
    while (!menu.empty() && menu.back().kind == MenuEntry::Kind::separator)
        menu.pop_back();
}

}  // namespace corvane::view
