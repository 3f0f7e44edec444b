// Where the compressor's panel puts its controls at an editor size, from the panel's own
// layout: the panel is drawn in this process by the code the module runs, into a NanoVG
// context that draws nothing, and its dock, meter block, anchors and preset field are read
// back. So the GUI tests press where the cards are, not where they were when a test was
// written. Everything here is in view points. panelDrawn tells from a window's pixels that
// the panel, not just its background, is there.
#pragma once

#include "tests/view/EditorSupport.h"  // first: it keeps Xlib's macros away from gtest

#include "compressor/PanelEntry.h"
#include "panels/PanelFrame.h"
#include "panels/comp/CompressorPanel.h"
#include "panels/comp/Values.h"
#include "tests/support/NoDrawing.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

namespace corvane::viewtest {

struct Box {
    float x = 0, y = 0, w = 0, h = 0;
    float cx() const { return x + w / 2; }
    float cy() const { return y + h / 2; }
};

struct CompressorLayout {
    Box dock;                          // the dock's panel
    std::map<std::string, Box> cards;  // the cards on the dock's page in view, by key
    Box meters;                        // the meter block
    Box styleList;                     // the Style card's drop-down (its menu anchor)
    Box preset;                        // the preset field's target
};

inline CompressorLayout compressorLayout(double widthPoints, double heightPoints)
{
    namespace ap = app::panels;
    constexpr float k = 0.77f;  // view points per panel unit
    const float w = static_cast<float>(widthPoints) / k, h = static_cast<float>(heightPoints) / k;
    testsupport::NoDrawingContext vg{testsupport::NoDrawing::create()};
    void* handle = ZRCompressorPanelCreate();
    ZRPanelCallbacks callbacks{};
    callbacks.value = [](void*, uint32_t id) { return ap::comp::compressorDefault(id); };
    for (float& option : callbacks.viewOptions)
        option = -1;
    callbacks.presetName = "Default";
    callbacks.pixelRatio = k;
    ZRPanelInput input{};
    input.x = input.y = -1;
    // The dock plans each frame from the groups of the one before.
    for (int frame = 0; frame < 3; ++frame) {
        nvgBeginFrame(vg.get(), w * k, h * k, 1);
        nvgScale(vg.get(), k, k);
        ZRCompressorPanelDraw(handle, vg.get(), w, h, &input, &callbacks, nullptr);
        nvgEndFrame(vg.get());
    }
    const auto* frame = static_cast<const ap::PanelFrame*>(handle);
    const float s = frame->scaleFor(w, h);
    auto points = [&](const ap::ui::Rect& r) { return Box{r.x * k, r.y * k, r.w * k, r.h * k}; };

    CompressorLayout out;
    const ap::Dock& dock = frame->dock;
    out.dock = points(dock.dockRect);
    for (const ap::Dock::Placed& p : dock.placed)
        if (p.page == dock.page)
            out.cards[p.id] = points(p.cell);
    // The meter block as the panel draws it, in the body's design units.
    const ap::comp::Body body = ap::drawnBody(frame->locals);
    out.meters = points({(body.w - 68) * s, 22 * s, 64 * s, (body.plotHeight() - 44) * s});
    for (int i = 0; i < ZRPanelMenuAnchorCount(handle); ++i) {
        ap::ui::Rect r;
        int selected = 0, items = 0;
        const char* label = ZRPanelMenuAnchorInfo(handle, i, &r.x, &r.y, &r.w, &r.h, &selected, &items);
        if (label && std::string(label) == "comp.style")
            out.styleList = points(r);
    }
    ap::ui::Rect preset;
    if (ZRPanelPresetRect(handle, &preset.x, &preset.y, &preset.w, &preset.h))
        out.preset = points(preset);
    ZRCompressorPanelDestroy(handle);
    if (out.cards.empty() || out.styleList.w <= 0 || out.preset.w <= 0)
        throw std::runtime_error("the compressor panel laid out no dock");
    return out;
}

inline int colourDistance(int64_t a, int64_t b)
{
    int most = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        most = std::max(most, static_cast<int>(std::abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF))));
    return most;
}

// The panel's own pixels, not just its background: the dock's panel is darker than what lies
// beside it, and the meter block's row is mostly meters.
inline bool panelDrawn(Editor& e, Window child, const CompressorLayout& l, double ratio)
{
    auto at = [&](float x, float y) {
        return e.parent->pixel(child, static_cast<int>(x * ratio), static_cast<int>(y * ratio));
    };
    const float dockY = l.dock.cy();
    const int64_t well = at(l.dock.x + 4, dockY), beside = at(l.dock.x - 4, dockY);
    if (well < 0 || beside < 0 || colourDistance(well, beside) < 6)
        return false;
    const float meterY = l.meters.cy();
    const int64_t background = at(l.meters.x + l.meters.w + 2, meterY);
    const std::vector<int64_t> row = e.parent->row(child, static_cast<int>(l.meters.x * ratio),
                                                   static_cast<int>(meterY * ratio),
                                                   static_cast<int>(l.meters.w * ratio));
    const auto meters =
        std::count_if(row.begin(), row.end(), [&](int64_t p) { return colourDistance(p, background) > 12; });
    return background >= 0 && !row.empty() && meters * 10 >= static_cast<long>(row.size()) * 3;
}

}  // namespace corvane::viewtest
