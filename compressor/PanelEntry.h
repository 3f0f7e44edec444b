// The compressor's panel kind behind the C contract: the panel framework's frame driving the
// compressor's panel. Everything here runs on the drawing thread.
#pragma once

#include "panels/PanelContract.h"

#ifdef __cplusplus
extern "C" {
#endif

// The compressor's panel kind. Draw answers 1 when the panel wants another frame soon.
void* ZRCompressorPanelCreate(void);
int ZRCompressorPanelDraw(void* panel, NVGcontext* vg, float width, float height,
                          const ZRPanelInput* input, const ZRPanelCallbacks* callbacks,
                          const ZRPanelMeter* meter);
void ZRCompressorPanelDestroy(void* panel);
// 1 when a frame drawn now, with the meter record gathered since the last drawn frame (its
// loudness filled in as for drawing), would look different from that frame; 0 when it
// would look the same and need not be drawn. Draws nothing; 1 for a null panel.
int ZRCompressorPanelWouldChange(void* panel, const ZRPanelCallbacks* callbacks, const ZRPanelMeter* meter);

#ifdef __cplusplus
}  // extern "C"
#endif
