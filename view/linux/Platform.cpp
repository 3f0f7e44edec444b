/*
 * Forwards the view's two platform entry points to X11Platform, passing the integer parent on as a
 * window id.
 */
#include "view/Platform.h"

#include "view/linux/X11Platform.h"

namespace corvane::view {

std::unique_ptr<EmbeddedPlatform> createEmbeddedPlatform(ZRCompressorVST3PanelView& view, std::uintptr_t parent)
{
    return x11::X11Platform::create(view, static_cast<unsigned long>(parent));
}

double screenPixelRatio()
{
    return x11::X11Platform::screenPixelRatio();
}

}  // namespace corvane::view
