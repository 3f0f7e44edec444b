// The contract's functions shared by every panel kind: a panel handle is a PanelFrame.
#include "panels/PanelContract.h"

#include "panels/PanelFrame.h"
#include "panels/Theme.h"

using corvane::app::panels::PanelFrame;
using corvane::app::panels::PanelContext;

namespace {

// The cast is unchecked: a handle must come from a PanelFrame pointer. Null passes through, so
// callers test the result before using it.
PanelFrame* frameOf(void* panel)
{
    return static_cast<PanelFrame*>(panel);
}

// Null for a null handle or an index outside the list. The negative test comes before the size_t
// cast, which would turn -1 into a huge index. The pointer goes into the frame's own vector, which
// the next draw empties.
const PanelContext::MenuAnchor* anchorAt(void* panel, int index)
{
    const PanelFrame* frame = frameOf(panel);
    if (!frame || index < 0 || size_t(index) >= frame->anchors.size())
        return nullptr;
    return &frame->anchors[size_t(index)];
}

// Maps channels from 0..255 to 0..1, so 24 becomes about 0.094. A null array is skipped, so a host
// may ask for one colour only.
void writeColor(float out[3], const corvane::app::panels::corvanetheme::Color& c)
{
    if (!out)
        return;
    out[0] = float(c.r) / 255.0f;
    out[1] = float(c.g) / 255.0f;
    out[2] = float(c.b) / 255.0f;
}

// A null destination is skipped, so hosts can leave out results they do not need.
template <class T>
void put(T* out, T value)
{
    if (out)
        *out = value;
}

}  // namespace

extern "C" {

// 720 x 0.77 = 554.4 and 420 x 0.77 = 323.4. The header's extern declaration gives this const
// external linkage, which a namespace-scope const lacks by default.
const ZRPanelSize ZRPanelDefaultSize = {554.4, 323.4};

void ZRPanelBackgroundColors(float top[3], float bottom[3])
{
    const auto* palette = corvane::app::panels::corvanetheme::currentPalette();
    writeColor(top, palette->backgroundTop);
    writeColor(bottom, palette->backgroundBottom);
}

int ZRPanelMenuAnchorCount(void* panel)
{
    const PanelFrame* frame = frameOf(panel);
    return frame ? int(frame->anchors.size()) : 0;
}

const char* ZRPanelMenuAnchorInfo(void* panel, int index, float* x, float* y, float* width,
                                  float* height, int* selected, int* itemCount)
{
    const PanelContext::MenuAnchor* a = anchorAt(panel, index);
    if (!a)
        return nullptr;
    put(x, a->rect.x);
    put(y, a->rect.y);
    put(width, a->rect.w);
    put(height, a->rect.h);
    put(selected, a->selected);
    // put deduces T from both arguments, so the size_t must become int to match the pointer.
    put(itemCount, int(a->items.size()));
    return a->label.c_str();
}

const char* ZRPanelMenuAnchorItem(void* panel, int anchor, int item)
{
    const PanelContext::MenuAnchor* a = anchorAt(panel, anchor);
    if (!a || item < 0 || size_t(item) >= a->items.size())
        return nullptr;
    return a->items[size_t(item)].c_str();
}

void ZRPanelMenuChoose(void* panel, const char* label, int item)
{
    if (PanelFrame* frame = frameOf(panel))
        frame->chooseMenuItem(label, item);
}

int ZRPanelPresetRect(void* panel, float* x, float* y, float* width, float* height)
{
    const PanelFrame* frame = frameOf(panel);
    // Written as a negated comparison so that a NaN width also counts as no rectangle. The outputs
    // are then left untouched.
    if (!frame || !(frame->dock.presetRect.w > 0))
        return 0;
    const auto& r = frame->dock.presetRect;
    put(x, r.x);
    put(y, r.y);
    put(width, r.w);
    put(height, r.h);
    return 1;
}

}  // extern "C"

// This definition stands outside the extern "C" block but keeps the C linkage of its earlier
// declaration in the header.
int ZRPanelParamAt(void* panel, float x, float y, uint32_t* id)
{
    const PanelFrame* frame = frameOf(panel);
    // 64 bits hold every uint32_t id and still leave negative values to mean no parameter.
    const int64_t param = frame ? frame->dock.paramAt(x, y) : -1;
    if (param < 0)
        return 0;
    put(id, uint32_t(param));
    return 1;
}
