/*
 * Runs a panel's frame from host input to finished drawing, and answers whether another frame is
 * needed. Host sizes and input are cleaned first, then button and wheel events are divided between
 * the dock and the panel. The panel draws in scaled, cropped design units, and the dock runs after
 * it in panel units with the items the panel handed over. The active control, locals and menu
 * anchors live in the frame object and reach the panel through pointers in a per-frame context. A
 * change query fills the same shared context fields but draws nothing.
 */
#include "panels/PanelFrame.h"

#include "effect/BeatTransport.h"

#include <algorithm>
#include <cmath>

namespace corvane::app::panels {

namespace {

// Host sizes: NaN, infinity, zero and negative sizes give an empty area.
float saneExtent(float v)
{
    return v > 0 && std::isfinite(v) ? std::min(v, PanelFrame::kMaxExtent) : 0.0f;
}

float positiveOr(float v, float fallback)
{
    return v > 0 && std::isfinite(v) ? v : fallback;
}

// Leaves the release, position and wheel alone, because draw decides on those separately.
void clearPress(ZRPanelInput& in)
{
    in.down = 0;
    in.pressed = 0;
    in.doubleClick = 0;
    in.longPress = 0;
}

}  // namespace

PanelFrame::PanelFrame(Size2 design, float crop, PublishedFn publishedHook, DefaultValueFn defaultHook)
    : designSize(design),
      cropTop(crop),
      published(publishedHook),
      defaultValue(defaultHook)
{
}

// The tighter axis sets the scale, so the design fits unless the lower limit applies. A 400 x 200
// design in 720 x 420 gives min(1.8, 2.1) = 1.8. In 400 x 200 it gives 1, raised to 1.18, and the
// body shrinks to about 339 x 169.
float PanelFrame::scaleFor(float width, float height) const
{
    const float s = std::min(width / designSize.width, height / designSize.height);
    // The comparison is false for NaN, which std::clamp alone would let through. The result is
    // always positive, so draw can divide by it.
    return std::clamp(s > 0.05f ? s : 0.05f, kMinScale, kMaxScale);
}

// Only stores the choice. A null label keeps an earlier pending one, while a negative item
// replaces it with one that is never delivered.
void PanelFrame::chooseMenuItem(const char* label, int item)
{
    if (!label)
        return;
    pendingMenuLabel = label;
    pendingMenuIndex = item;
}

ZRPanelInput PanelFrame::saneInput(const ZRPanelInput* input)
{
    ZRPanelInput in = input ? *input : ZRPanelInput{};
    // A non-finite coordinate repeats the last finite one, so a bad value does not make the
    // pointer jump.
    const auto coordinate = [](float v, float& last) {
        if (std::isfinite(v))
            last = std::clamp(v, -kMaxExtent, kMaxExtent);
        return last;
    };
    in.x = coordinate(in.x, lastX_);
    in.y = coordinate(in.y, lastY_);
    // A wheel turns at most this many notches in one frame, whatever the host claims.
    constexpr float kMaxNotches = 64;
    in.scroll = std::isfinite(in.scroll) ? std::clamp(in.scroll, -kMaxNotches, kMaxNotches) : 0.0f;
    in.scrollX = std::isfinite(in.scrollX) ? std::clamp(in.scrollX, -kMaxNotches, kMaxNotches) : 0.0f;
    return in;
}

void PanelFrame::deliverMenuChoice(PanelContext& ctx, std::vector<PanelContext::MenuAnchor>& previous)
{
    // The choice is checked against the anchors of the last drawn frame, the ones the host could
    // read. It is dropped afterwards even if no label matched, so it cannot fire on a later menu.
    if (pendingMenuIndex >= 0) {
        for (PanelContext::MenuAnchor& a : previous)
            if (a.label == pendingMenuLabel && a.onChoose && a.items.size() > size_t(pendingMenuIndex))
                a.onChoose(ctx, pendingMenuIndex);
    }
    pendingMenuIndex = -1;
    pendingMenuLabel.clear();
}

bool PanelFrame::draw(NVGcontext* vg, float width, float height, const ZRPanelInput* input,
                      const ZRPanelCallbacks* callbacks, const ZRPanelMeter* meter, DrawPanelFn drawPanel,
                      const NVGcolor& top, const NVGcolor& bottom)
{
    // Returns before any state changes, so a pending menu choice survives a call without a
    // context.
    if (!vg)
        return false;
    width = saneExtent(width);
    height = saneExtent(height);
    const float s = scaleFor(width, height);
    dock.plan(width, height);

    bodySize = {width / s, height / s};

    theme::background(vg, width, height, top, bottom);

    // The dock's input is the host's as it came; the panel gets what the dock leaves it.
    const ZRPanelInput raw = saneInput(input);
    const bool pressHitDock = raw.pressed && dock.hit(raw.x, raw.y);
    const bool captured = pressHitDock || dock.captures;
    // The wheel turns what is under the pointer: the dock's, or the panel's.
    const bool wheelOnDock = (raw.scroll != 0 || raw.scrollX != 0) && dock.hit(raw.x, raw.y);
    ZRPanelInput dockInput = raw;
    if (!wheelOnDock)
        dockInput.scroll = dockInput.scrollX = 0;

    PanelContext ctx;
    ctx.vg = vg;
    ctx.width = bodySize.width;
    // Drawing coordinates start above the crop: with 20 units cropped and a 200 unit body, the
    // bottom edge is at 220.
    ctx.height = cropTop + bodySize.height;
    ctx.bodyHeight = bodySize.height;
    ctx.scale = s;
    fillContext(ctx, callbacks, meter);
    ctx.input = raw;
    float entry[6] = {1, 0, 0, 1, 0, 0};
    // Read before nvgScale below, or the panel's own scale would be counted too. A pixel ratio of
    // 2 under a host scale of 0.77 gives about 2.6.
    nvgCurrentTransform(vg, entry);
    ctx.framePixelRatio = positiveOr(ctx.pixelRatio / positiveOr(entry[0], 1.0f), 2.0f);
    items_.clear();
    ctx.items = &items_;
    ctx.dockReserve = dock.height / s;

    if (captured) {
        // The active control still sees its release, so it is not left active.
        const int32_t released = activeId.empty() ? 0 : ctx.input.released;
        clearPress(ctx.input);
        ctx.input.released = released;
    }
    // The counterpart of the dockInput test above: a notch over the dock must not also turn a
    // panel control.
    if (captured || wheelOnDock)
        ctx.input.scroll = ctx.input.scrollX = 0;
    // Inverts the transform set up for drawPanel. With s = 1.5 and a crop of 20, a raw y of 90
    // becomes 80.
    ctx.pointerX = raw.x / s;
    ctx.pointerY = raw.y / s + cropTop;
    ctx.hover = !captured && raw.x >= 0 && raw.x < width && raw.y >= 0 && raw.y < height;

    // The old anchors move to a local list, so a callback can add to the member list without
    // disturbing the loop that calls it. The clear is needed because a moved-from vector has no
    // specified content.
    std::vector<PanelContext::MenuAnchor> previous = std::move(anchors);
    anchors.clear();
    // Runs before drawPanel, so this frame already shows the effect of the choice.
    deliverMenuChoice(ctx, previous);

    // A long press drops the active control without a release. The panel then sees no button until
    // the release, which is swallowed as well, so lifting the finger does not click. The dock's
    // copy of the input is unaffected.
    if (ctx.input.longPress) {
        activeId.clear();
        swallowUntilRelease = true;
        ctx.input.pressed = 0;
    }
    if (swallowUntilRelease) {
        ctx.input.down = 0;
        if (ctx.input.released)
            swallowUntilRelease = false;
        ctx.input.released = 0;
    }

    ctx.headerHeight = 48 / s;
    if (dock.page >= 0 && size_t(dock.page) < dock.pageNames.size())
        ctx.currentTab = dock.pageNames[size_t(dock.page)];

    nvgSave(vg);
    nvgScale(vg, s, s);
    // Set after the scale but before the translation, so the rectangle is the visible body
    // starting at 0, not at the crop.
    nvgIntersectScissor(vg, 0, 0, bodySize.width, bodySize.height);
    nvgTranslate(vg, 0, -cropTop);
    if (drawPanel)
        drawPanel(ctx);
    nvgRestore(vg);

    dock.topInset = 8;
    // Must follow drawPanel, so that the active control can still handle its release. It also
    // frees a control whose button state was taken away above.
    if (ctx.input.released || (!ctx.input.pressed && !ctx.input.down))
        activeId.clear();
    // Undoes the panel transform for the host: at s = 1.5 and a crop of 20, y = 80 becomes 90.
    for (PanelContext::MenuAnchor& a : anchors)
        a.rect = {a.rect.x * s, (a.rect.y - cropTop) * s, a.rect.w * s, a.rect.h * s};
    dock.insetRight = std::isfinite(ctx.dockInsetRight) ? ctx.dockInsetRight * s : 0.0f;

    const bool dockBusy = dock.run(vg, ctx, items_, width, height, dockInput, pressHitDock,
                                   callbacks ? callbacks->presetName : nullptr, anchors);
    items_.clear();
    lastWanted = ctx.wantsFrame || !activeId.empty() || dockBusy;
    return lastWanted;
}

bool PanelFrame::wouldChange(const ZRPanelCallbacks* callbacks, const ZRPanelMeter* meter)
{
    // These cases need no context. Without a changes hook every query answers true.
    if (lastWanted || pendingMenuIndex >= 0 || !changes)
        return true;
    // The drawing context, item list and sizes keep their defaults here, so a changes hook cannot
    // rely on them.
    PanelContext ctx;
    fillContext(ctx, callbacks, meter);
    return changes(ctx, true);
}

void PanelFrame::fillContext(PanelContext& ctx, const ZRPanelCallbacks* callbacks, const ZRPanelMeter* meter)
{
    ctx.live = true;
    ctx.time = qvk_beat_host_seconds(qvk_beat_host_ticks());
    ctx.callbacks = callbacks;
    ctx.sampleRate = callbacks && callbacks->sampleRate > 0 && std::isfinite(callbacks->sampleRate)
                         ? callbacks->sampleRate
                         : 48000.0;
    ctx.pixelRatio = positiveOr(callbacks ? callbacks->pixelRatio : 0.0f, 2.0f);
    ctx.splitLR = callbacks && callbacks->splitLR;
    if (meter) {
        ctx.meter = *meter;
        // Follows the record copy, which would otherwise overwrite the normalised flags.
        ctx.meter.valid = meter->valid != 0;
        ctx.meter.midSideValid = meter->midSideValid != 0;
    }
    ctx.locals = &locals;
    ctx.activeId = &activeId;
    ctx.anchors = &anchors;
    ctx.published = published;
    ctx.defaultValue = defaultValue;
}

}  // namespace corvane::app::panels
