// A NanoVG context whose back end makes no pixels: the panel runs and NanoVG tessellates its
// paths and text exactly as for the editor's GL back end (antialiased fringes, the font atlas
// filled glyph by glyph), and the result is dropped. For frames nobody looks at, which must
// still be drawn so that the panel's history and meters move on.
#pragma once

#include <nanovg.h>

#include <utility>
#include <vector>

namespace corvane::snapshot {

class NullRenderer {
public:
    NullRenderer();
    ~NullRenderer();
    NullRenderer(const NullRenderer&) = delete;
    NullRenderer& operator=(const NullRenderer&) = delete;

    NVGcontext* vg() const { return vg_; }  // null when NanoVG could not be made

    int createTexture(int width, int height);
    bool textureSize(int image, int& width, int& height) const;

private:
    NVGcontext* vg_ = nullptr;
    std::vector<std::pair<int, int>> textures_;  // image id - 1 -> size
};

}  // namespace corvane::snapshot
