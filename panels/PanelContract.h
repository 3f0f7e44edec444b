// The C contract between a drawn panel and the window code that hosts it. Lengths and
// positions are panel units (view points / 0.77). Everything here runs on the drawing
// thread; a panel handle is not safe for concurrent use.
#pragma once

#include "effect/BeatTransport.h"
#include "effect/PanelRecords.h"
#include "effect/ViewOptions.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Pointer state of one frame. Booleans are 32-bit, nonzero meaning true.
struct ZRPanelInput {
    float x;  // -1 until the pointer has been over the view
    float y;  // grows downwards
    int32_t down;         // level
    int32_t pressed;      // edge
    int32_t released;     // edge
    int32_t doubleClick;  // edge, set together with pressed
    int32_t fine;         // value drags and wheel steps move at one fifth of their speed
    int32_t longPress;    // edge
    float scroll;         // wheel notches since the previous frame, up positive; may be fractional
    float scrollX;        // sideways wheel notches since the previous frame, right positive
};

struct NVGcontext;

// A run of drawing calls whose pixels move left by whole device pixels from frame to frame,
// as a scrolling history's do. A host that keeps the last frame's pixels may move them
// instead of drawing the run again. The panel opens the run with a null region before its
// first call and closes it with the region after its last; lengths are NanoVG frame units
// (after the current transform), columns of this frame.
typedef struct ZRScrollRegion {
    float left, top, right, bottom;  // every pixel the run's calls may touch
    // Columns outside [keepLeft, keepRight) hold what does not move with the rest: edges,
    // labels fixed in place.
    float keepLeft, keepRight;
    // Columns left of settled hold content that no later frame changes, only moves.
    float settled;
    int32_t reserved;
    int64_t offset;  // device pixels the content has moved left, from any fixed origin
    uint64_t look;   // everything else the run's pixels depend on; another look draws it whole
} ZRScrollRegion;

// What the host offers for one frame. The host zeroes the record and fills what it
// supports; a zero field means the service is not offered.
struct ZRPanelCallbacks {
    void* context;
    float (*value)(void* context, uint32_t id);
    // phase 0 begins a gesture, 1 performs, 2 ends it
    void (*setValue)(void* context, uint32_t id, float value, int32_t phase);
    size_t (*copyTap)(void* context, int32_t which, float* left, float* right, size_t max);
    double sampleRate;  // 0: 48000
    int32_t splitLR;
    float viewOptions[ZRViewOptionSlots];  // ZRViewOptionFirst..Last; negative: not set
    const char* presetName;  // UTF-8
    float pixelRatio;        // device pixels per panel unit; 0: 2
    float foldTop;
    float foldBottom;
    int32_t dockBelowFold;
    const QVKBeatSlot* beats;  // two slots: host transport, MIDI clock
    float foldLeft;
    float foldRight;
    int32_t dockOverlay;
    const char* title;
    const char* subtitle;
    float meterColumnPt;
    void (*markScroll)(struct NVGcontext* vg, const ZRScrollRegion* region);  // null opens a run
};

// The size a new editor asks for, in view points (720 x 420 panel units).
typedef struct ZRPanelSize {
    double width;
    double height;
} ZRPanelSize;
extern const ZRPanelSize ZRPanelDefaultSize;

// Shared by every panel kind. Anchors, the preset rectangle and returned strings describe
// the last drawn frame and stay valid until the next draw or destroy.
void ZRPanelBackgroundColors(float top[3], float bottom[3]);
int ZRPanelMenuAnchorCount(void* panel);
const char* ZRPanelMenuAnchorInfo(void* panel, int index, float* x, float* y, float* width,
                                  float* height, int* selected, int* itemCount);
const char* ZRPanelMenuAnchorItem(void* panel, int anchor, int item);
// Takes effect at the start of the next draw; a second call before that replaces the first.
void ZRPanelMenuChoose(void* panel, const char* label, int item);
int ZRPanelPresetRect(void* panel, float* x, float* y, float* width, float* height);
// The parameter of the knob card at (x, y) in the last drawn frame, for the host's menu of
// that parameter; 0 when there is none there.
int ZRPanelParamAt(void* panel, float x, float y, uint32_t* id);

#ifdef __cplusplus
}  // extern "C"

// The layouts other hosts of the contract compile against (LP64).
static_assert(sizeof(void*) == 8);
static_assert(sizeof(ZRPanelInput) == 40 && offsetof(ZRPanelInput, down) == 8 &&
              offsetof(ZRPanelInput, longPress) == 28 && offsetof(ZRPanelInput, scroll) == 32 &&
              offsetof(ZRPanelInput, scrollX) == 36);
static_assert(offsetof(ZRPanelCallbacks, copyTap) == 24 && offsetof(ZRPanelCallbacks, sampleRate) == 32 &&
              offsetof(ZRPanelCallbacks, splitLR) == 40 && offsetof(ZRPanelCallbacks, viewOptions) == 44 &&
              offsetof(ZRPanelCallbacks, presetName) == 96 && offsetof(ZRPanelCallbacks, pixelRatio) == 104 &&
              offsetof(ZRPanelCallbacks, dockBelowFold) == 116 && offsetof(ZRPanelCallbacks, beats) == 120 &&
              offsetof(ZRPanelCallbacks, foldLeft) == 128 && offsetof(ZRPanelCallbacks, dockOverlay) == 136 &&
              offsetof(ZRPanelCallbacks, title) == 144 && offsetof(ZRPanelCallbacks, subtitle) == 152 &&
              offsetof(ZRPanelCallbacks, meterColumnPt) == 160 && offsetof(ZRPanelCallbacks, markScroll) == 168 && sizeof(ZRPanelCallbacks) == 176);
static_assert(sizeof(ZRScrollRegion) == 48 && offsetof(ZRScrollRegion, offset) == 32);
static_assert(sizeof(ZRPanelSize) == 16);
#endif
