// The window system as a binding reaches it: an editor window inside the host's parent, the
// screen's pixel ratio before there is a window, and the hand-over of the host's run loop.
// One implementation per window system (linux/Platform.cpp: X11 and GLX); no window-system
// header is reachable from here, so a binding that includes this sees none. [UI thread]
#pragma once

#include "view/PanelView.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace corvane::view {

class RunLoop;

// A PanelPlatform whose events and clock ticks come from the host's run loop.
class EmbeddedPlatform : public PanelPlatform {
public:
    // The run loop that delivers the window's events and clock ticks; null detaches from
    // it. The loop outlives its registration.
    virtual void setRunLoop(RunLoop* loop) = 0;
    // The window the editor draws into (an X11 Window id), for a host that embeds it itself.
    virtual std::uintptr_t nativeWindow() const = 0;
};

// The editor's window as a child of parent (the host's native window: an X11 Window id), made
// and mapped; events flow once a run loop is set. Null when no display is reachable, it has
// no suitable visual, or parent is not a window on it.
std::unique_ptr<EmbeddedPlatform> createEmbeddedPlatform(ZRCompressorVST3PanelView& view, std::uintptr_t parent);

// Device pixels per view point on the default screen; 1 when it cannot be read.
double screenPixelRatio();

// An editor's size towards its host, the same in every binding: whole device pixels for a
// size in view points, and the smallest size in points it accepts.
inline constexpr int kEditorMinWidth = 360;
inline constexpr int kEditorMinHeight = 240;
template <typename Int>
Int editorPixels(double points, double ratio)
{
    return static_cast<Int>(std::lround(points * ratio));
}

}  // namespace corvane::view
