// A small test panel on a PanelFrame, drawn into the recording renderer with a recording
// host. The panel has the compressor's design size and hidden strip; what it declares each
// frame is the test's `body`. Ids below 100 are published; others are panel-local and
// default to id / 10.
#pragma once

#include "panels/PanelFrame.h"
#include "panels/Theme.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/RecordingRenderer.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace corvane::app::panels::test {

namespace in = testsupport::input;

inline std::function<void(PanelContext&)>& panelBody()
{
    static std::function<void(PanelContext&)> body;
    return body;
}

inline bool isPublished(uint32_t id)
{
    return id < 100;
}

inline float defaultFor(uint32_t id)
{
    return float(id) / 10;
}

inline void drawTestPanel(PanelContext& ctx)
{
    if (panelBody())
        panelBody()(ctx);
}

// Knobs, toggles and lists whose plain value is their normalised position.
inline DockItem item(DockItem::Kind kind, const std::string& id, int groupKey, const std::string& group)
{
    DockItem d;
    d.kind = kind;
    d.id = id;
    d.label = id;
    d.groupKey = groupKey;
    d.group = group;
    return d;
}

inline DockItem knob(const std::string& id, uint32_t param, const PanelContext& ctx, int groupKey = 0,
                     const std::string& group = "")
{
    DockItem d = item(DockItem::kKnob, id, groupKey, group);
    d.valueText = "v";
    d.position = ctx.value(param);
    d.defaultPosition = 0.25f;
    d.params = {param};
    d.onChange = [param](PanelContext& c, float p) { c.nudge(param, p); };
    return d;
}

inline DockItem toggle(const std::string& id, uint32_t param, const PanelContext& ctx, int groupKey = 0,
                       const std::string& group = "")
{
    DockItem d = item(DockItem::kToggle, id, groupKey, group);
    d.valueText = "ON";
    d.on = ctx.value(param) >= 0.5f;
    d.onPress = [param](PanelContext& c) { c.set(param, c.value(param) >= 0.5f ? 0.0f : 1.0f); };
    return d;
}

inline DockItem list(const std::string& id, uint32_t param, const PanelContext& ctx, int groupKey = 0,
                     const std::string& group = "")
{
    DockItem d = item(DockItem::kList, id, groupKey, group);
    d.choices = {"One", "Two", "Three"};
    d.selected = int(ctx.value(param));
    d.valueText = d.choices[size_t(std::clamp(d.selected, 0, 2))];
    d.onChoose = [param](PanelContext& c, int i) { c.set(param, float(i)); };
    return d;
}

// Hands over `count` knobs named prefix0, prefix1, ... on parameters from firstParam.
inline void knobs(PanelContext& ctx, const std::string& prefix, int count, uint32_t firstParam, int groupKey,
                  const std::string& group)
{
    for (int i = 0; i < count; ++i)
        ctx.dockItem(knob(prefix + std::to_string(i), firstParam + uint32_t(i), ctx, groupKey, group));
}

class Harness {
public:
    Harness()
    {
        rec.loadFonts();
        panelBody() = nullptr;
        host.callbacks.presetName = "";
    }
    ~Harness() { panelBody() = nullptr; }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    bool frame(const ZRPanelInput& input, bool withCallbacks = true)
    {
        rec.clear();
        rec.beginFrame(width, height);
        const auto& p = *corvanetheme::currentPalette();
        const bool more = panel.draw(rec.vg(), width, height, &input, withCallbacks ? &host.callbacks : nullptr,
                                     nullptr, drawTestPanel, p.backgroundTop.opaque(), p.backgroundBottom.opaque());
        rec.endFrame();
        return more;
    }
    bool idle(float x = -1, float y = -1) { return frame(in::hover(x, y)); }
    // Enough idle frames for the dock to lay out last frame's items and stop moving.
    void settle()
    {
        for (int i = 0; i < 40 && idle(); ++i) {
        }
        idle();
    }

    // The centre of an item's cell where it is drawn now, in panel units.
    std::pair<float, float> cellCentre(const std::string& id) const
    {
        for (const Dock::Placed& p : panel.dock.placed)
            if (p.id == id)
                return {p.cell.x + float(p.page) * std::max(1.0f, panel.dock.contentRect.w) - panel.dock.scroll +
                            p.cell.w / 2,
                        p.cell.y + p.cell.h / 2};
        return {-1, -1};
    }

    // Press at (x, y), move by (dx, dy) in `steps` frames, release there.
    void drag(float x, float y, float dx, float dy, int steps = 10)
    {
        frame(in::press(x, y));
        for (int i = 1; i <= steps; ++i)
            frame(in::hold(x + dx * float(i) / float(steps), y + dy * float(i) / float(steps)));
        frame(in::release(x + dx, y + dy));
    }

    float width = 720;
    float height = 420;
    testsupport::RecordingRenderer rec;
    testsupport::RecordingHost host;
    PanelFrame panel{{760, 476}, 36, isPublished, defaultFor};
};

}  // namespace corvane::app::panels::test
