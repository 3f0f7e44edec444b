/*
 * Stands between a panel's controls and the host: it reads parameter values, sends edits as
 * gestures, and turns pointer and wheel input into presses, picks and value changes. Edits reach
 * the host through setValue with a phase, 0 to begin, 1 to change and 2 to end, and callers must
 * keep that order for each parameter. A press belongs to one control through the shared activeId.
 * The drag and wheel helpers keep their state between calls, and the wheel helper holds its
 * gestures open until it is settled.
 */
#include "panels/PanelContext.h"

#include <algorithm>
#include <cmath>

namespace corvane::app::panels {

bool PanelContext::editable(uint32_t id) const
{
    return callbacks && callbacks->setValue && published && published(id);
}

float PanelContext::value(uint32_t id) const
{
    const auto fallback = [&] {
        const float v = defaultValue ? defaultValue(id) : 0.0f;
        return std::isfinite(v) ? v : 0.0f;
    };
    // For an unpublished id the host is not asked at all.
    if (!published || !published(id))
        return fallback();
    if (!callbacks || !callbacks->value)
        return 0;
    // A host answering NaN or infinity gets the default back: it never reaches the drawing.
    const float v = callbacks->value(callbacks->context, id);
    return std::isfinite(v) ? v : fallback();
}

void PanelContext::beginGesture(uint32_t id)
{
    // Opening a gesture repeats the current value, so it changes nothing by itself.
    if (editable(id))
        callbacks->setValue(callbacks->context, id, value(id), 0);
}

void PanelContext::nudge(uint32_t id, float v)
{
    if (editable(id) && std::isfinite(v))
        callbacks->setValue(callbacks->context, id, v, 1);
}

void PanelContext::endGesture(uint32_t id)
{
    if (editable(id))
        callbacks->setValue(callbacks->context, id, value(id), 2);
}

void PanelContext::set(uint32_t id, float v)
{
    // If v is not finite, nudge sends nothing, but the gesture is still opened and closed as a
    // pair.
    beginGesture(id);
    nudge(id, v);
    endGesture(id);
}

void PanelContext::endGestures(const std::vector<uint32_t>& ids, const char*)
{
    for (uint32_t id : ids)
        endGesture(id);
}

Interaction PanelContext::interact(const std::string& id, const ui::Rect& r, bool enabled)
{
    Interaction result;
    if (!enabled)
        return result;
    result.hovered = r.contains(pointerX, pointerY);
    // The first control to claim a press keeps it, as later ones find activeId taken. It stays
    // active when the pointer leaves, but a release outside is no click.
    if (result.hovered && input.pressed && activeId && activeId->empty()) {
        *activeId = id;
        result.pressed = true;
        result.doubleClicked = input.doubleClick != 0;
    }
    result.active = activeId && *activeId == id;
    if (result.active) {
        result.released = input.released != 0;
        result.clicked = result.released && result.hovered;
    }
    return result;
}

float PanelContext::viewOption(int option, float fallback) const
{
    if (!callbacks || option < ZRViewOptionFirst || option > ZRViewOptionLast)
        return fallback;
    const float v = callbacks->viewOptions[option - ZRViewOptionFirst];
    return v >= 0 && std::isfinite(v) ? v : fallback;
}

void PanelContext::dockItem(DockItem item)
{
    // The item's own group comes first, then the current one, then the name registered for its
    // key.
    if (item.group.empty() && !currentGroup.empty())
        item.group = currentGroup;
    if (item.group.empty()) {
        const auto named = groupOf.find(item.groupKey);
        if (named != groupOf.end())
            item.group = named->second;
    }
    if (items)
        items->push_back(std::move(item));
}

void HitPicker::rect(int id, const ui::Rect& r, float pad)
{
    const float s = ctx->scale > 0 && std::isfinite(ctx->scale) ? ctx->scale : 1.0f;
    // Targets are at least 44 scaled units wide and high. At scale 2 that is 22, so a rectangle of
    // 10 with a pad of 2 grows from 14 by 4 on either side.
    const float minSize = 44 / s;
    ui::Rect target{r.x - pad, r.y - pad, r.w + 2 * pad, r.h + 2 * pad};
    if (target.w < minSize) {
        target.x -= (minSize - target.w) / 2;
        target.w = minSize;
    }
    if (target.h < minSize) {
        target.y -= (minSize - target.h) / 2;
        target.h = minSize;
    }
    if (!target.contains(x, y))
        return;
    // Measured to the unpadded rectangle, so a direct hit counts 0 and beats a neighbour's margin.
    // On a tie the earlier one stays.
    const float dx = std::max({r.x - x, 0.0f, x - (r.x + r.w)});
    const float dy = std::max({r.y - y, 0.0f, y - (r.y + r.h)});
    const float distance = std::hypot(dx, dy);
    if (distance < bestDistance) {
        best = id;
        bestDistance = distance;
    }
}

void ValueDrag::begin(const PanelContext& ctx, float v)
{
    lastX = startX = ctx.pointerX;
    lastY = startY = ctx.pointerY;
    // The comparison also turns NaN into 0.
    value = v > 0 ? std::min(v, 1.0f) : 0.0f;
    axis = 0;
}

float ValueDrag::update(const PanelContext& ctx, float width)
{
    const float s = std::max(0.01f, ctx.scale);
    const float x = ctx.pointerX;
    const float y = ctx.pointerY;
    const float across = std::fabs(x - startX) * s;
    const float along = std::fabs(y - startY) * s;
    if (axis == 0) {
        if (across < 4 && along < 4)
            return value;
        // Horizontal needs a positive width, because update divides by it.
        axis = width > 0 && across > along ? 2 : 1;
        lastX = x;
        lastY = y;
        return value;  // the first movement only decides the axis
    }
    // The distance across the chosen axis makes the drag fine. At scale 2, moving up 11 units adds
    // 22 / 220 = 0.1, or 0.02 when fine.
    const bool fine = ctx.input.fine || (axis == 1 ? across : along) > 44;
    float delta = axis == 1 ? s * (lastY - y) / 220 : (x - lastX) / width;
    if (fine)
        delta *= 0.2f;
    if (std::isfinite(delta))
        value = std::clamp(value + delta, 0.0f, 1.0f);
    lastX = x;
    lastY = y;
    return value;
}

int WheelGesture::turn(PanelContext& ctx, const std::string& id, const std::vector<uint32_t>& ids, float notches)
{
    if (!std::isfinite(notches) || notches == 0)
        return 0;
    if (target != id) {
        // The old target's gestures are closed before the new ones open, and the ids are copied so
        // that settle closes the same ones.
        settle(ctx, true);
        target = id;
        params = ids;
        rest = 0;
        for (uint32_t p : params)
            ctx.beginGesture(p);
    }
    last = ctx.time;
    if (rest * notches < 0)
        rest = 0;  // turning back starts afresh
    // Three turns of 0.4 return 0, 0 and 1, and leave 0.2.
    rest += notches;
    const float whole = std::trunc(rest);
    rest -= whole;
    return static_cast<int>(whole);
}

bool WheelGesture::settle(PanelContext& ctx, bool now)
{
    if (!open())
        return false;
    // A clock that has run backwards ends the burst too, or it might stay open far too long.
    if (!now && ctx.time - last < kPause && ctx.time >= last)
        return true;
    ctx.endGestures(params, "Wheel");
    params.clear();
    target.clear();
    rest = 0;
    return false;
}

}  // namespace corvane::app::panels
