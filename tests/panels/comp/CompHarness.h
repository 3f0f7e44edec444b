// The compressor panel behind its C entry points, drawn into the recording renderer with a
// recording host whose parameters start at the table's defaults. Also the check that
// nothing non-finite reached NanoVG's back end.
#pragma once

#include "compressor/PanelEntry.h"
#include "effect/ParamTable.h"
#include "panels/PanelFrame.h"
#include "panels/comp/CompressorPanel.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/RecordingRenderer.h"

#include <cmath>
#include <string>
#include <vector>

namespace corvane::app::panels::test {

namespace in = testsupport::input;
using testsupport::DrawCall;

// The first coordinate or colour that is not finite, described; empty when all are.
inline std::string firstNonFinite(const std::vector<DrawCall>& calls)
{
    const auto bad = [](float v) { return !std::isfinite(v); };
    const auto badColor = [&](const NVGcolor& c) { return bad(c.r) || bad(c.g) || bad(c.b) || bad(c.a); };
    for (size_t i = 0; i < calls.size(); ++i) {
        const DrawCall& c = calls[i];
        const std::string at = "call " + std::to_string(i) + ": ";
        if (badColor(c.paint.innerColor) || badColor(c.paint.outerColor))
            return at + "paint colour";
        for (float v : c.paint.xform)
            if (bad(v))
                return at + "paint transform";
        for (float v : c.scissor.xform)
            if (bad(v))
                return at + "scissor";
        if (bad(c.strokeWidth))
            return at + "stroke width";
        for (const auto* paths : {&c.fillPaths, &c.strokePaths})
            for (const auto& path : *paths)
                for (const NVGvertex& v : path)
                    if (bad(v.x) || bad(v.y))
                        return at + "vertex";
        for (const NVGvertex& v : c.triangles)
            if (bad(v.x) || bad(v.y))
                return at + "triangle vertex";
    }
    return {};
}

class CompPanel {
public:
    CompPanel()
    {
        rec.loadFonts();
        for (int row = 0; row < ZRCompressorParamCountGet(); ++row) {
            const ZRCompressorParamInfo* info = ZRCompressorParamInfoAt(unsigned(row));
            host.values[info->address] = info->defaultValue;
        }
        host.callbacks.presetName = "";
    }
    ~CompPanel() { ZRCompressorPanelDestroy(handle); }
    CompPanel(const CompPanel&) = delete;
    CompPanel& operator=(const CompPanel&) = delete;

    PanelFrame& frame() { return *static_cast<PanelFrame*>(handle); }

    bool draw(const ZRPanelInput& input, const ZRPanelMeter* meter = nullptr)
    {
        rec.clear();
        rec.beginFrame(width, height, 1);
        const int more = ZRCompressorPanelDraw(handle, rec.vg(), width, height, &input, &host.callbacks, meter);
        rec.endFrame();
        return more != 0;
    }
    bool idle(const ZRPanelMeter* meter = nullptr) { return draw(in::hover(-1, -1), meter); }

    // A point of the display block (plot coordinates, y from the plot's top) in panel units.
    std::pair<float, float> toPanel(float px, float py)
    {
        const float s = frame().scaleFor(width, height);
        return {px * s, py * s};
    }

    float width = 720;
    float height = 420;
    testsupport::RecordingRenderer rec;
    testsupport::RecordingHost host;
    void* handle = ZRCompressorPanelCreate();
};

}  // namespace corvane::app::panels::test
