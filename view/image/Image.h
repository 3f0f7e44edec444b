// An RGBA picture read back from the GPU: 8 bits per channel, rows top first, colour
// premultiplied by alpha as NanoVG's GL back end blends it (opaque wherever a panel paints
// its background).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::view {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width x height x 4 bytes

    // The pixel's four bytes (red, green, blue, alpha); the caller keeps x, y inside.
    const uint8_t* pixel(int x, int y) const
    {
        return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    }
};

// Writes the image as a PNG file (straight alpha, as PNG stores it). The bytes go to a new
// file beside `path` that is renamed over it when complete, so `path` never holds a partial
// PNG. False when the image is malformed or the file cannot be written.
bool writePng(const Image& image, const std::string& path);

}  // namespace corvane::view
