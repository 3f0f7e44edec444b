/*
 * Wraps a PanelFrame in an opaque handle for C callers: create allocates it, draw and the change
 * test cast it back, destroy frees it. Only handles from ZRCompressorPanelCreate are valid, but
 * null is accepted throughout, so a failed creation needs no special case in the caller.
 */
#include "compressor/PanelEntry.h"

#include "panels/PanelFrame.h"
#include "panels/Theme.h"
#include "panels/comp/CompressorPanel.h"
#include "panels/comp/Values.h"

using corvane::app::panels::PanelFrame;

extern "C" {

void* ZRCompressorPanelCreate(void)
{
    namespace cp = corvane::app::panels;
    try {
        // The result is dropped here; a throw from this call ends in the catch below and gives a
        // null panel.
        cp::corvanetheme::currentPalette();
        auto* frame = new PanelFrame({cp::comp::kDesignWidth, cp::comp::kDesignHeight}, cp::comp::kTopStrip,
                                     cp::comp::compressorPublished,
                                     cp::comp::compressorDefault);
        frame->changes = cp::nextFrameDiffers;
        return frame;
    } catch (...) {
        return nullptr;  // nothing may unwind into the host
    }
}

int ZRCompressorPanelDraw(void* panel, NVGcontext* vg, float width, float height, const ZRPanelInput* input,
                          const ZRPanelCallbacks* callbacks, const ZRPanelMeter* meter)
{
    // Without a panel or context nothing is drawn, and 0 asks for no further frame.
    if (!panel || !vg)
        return 0;
    const auto& palette = *corvane::app::panels::corvanetheme::currentPalette();
    return static_cast<PanelFrame*>(panel)->draw(vg, width, height, input, callbacks, meter,
                                                 corvane::app::panels::drawPanelCompressor,
                                                 palette.backgroundTop.opaque(), palette.backgroundBottom.opaque())
               ? 1
               : 0;
}

int ZRCompressorPanelWouldChange(void* panel, const ZRPanelCallbacks* callbacks, const ZRPanelMeter* meter)
{
    // Both this and the catch below answer 1: a needless redraw is cheaper than a stale picture.
    if (!panel)
        return 1;
    try {
        return static_cast<PanelFrame*>(panel)->wouldChange(callbacks, meter) ? 1 : 0;
    } catch (...) {
        return 1;  // nothing may unwind into the host
    }
}

void ZRCompressorPanelDestroy(void* panel)
{
    // The cast is needed for the destructor to run; deleting null does nothing.
    delete static_cast<PanelFrame*>(panel);
}

}  // extern "C"
