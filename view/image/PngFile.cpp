/*
 * Turns an RGBA picture into a PNG on disk. writePng checks the buffer against its dimensions,
 * converts to straight alpha and compresses in memory before it touches the file system. The bytes
 * then go to a temporary file, which takes the target's name only after both writing and closing
 * have succeeded.
 */
#include "view/image/Image.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace corvane::view {

namespace {

bool wellFormed(const Image& image)
{
    if (image.width <= 0 || image.height <= 0)
        return false;
    // Dividing the limit avoids a product that could itself overflow.
    const size_t maxPixels = std::numeric_limits<size_t>::max() / 4 / size_t(image.width);
    return size_t(image.height) <= maxPixels
        && image.rgba.size() == size_t(image.width) * size_t(image.height) * 4;
}

std::vector<uint8_t> straightAlpha(const Image& image)
{
    std::vector<uint8_t> out(image.rgba);
    for (size_t i = 0; i < out.size(); i += 4) {
        const unsigned a = out[i + 3];
        // Alpha 0 would divide by zero, and at 255 both forms are equal.
        if (a == 0 || a == 255)
            continue;
        // Adding a / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. The cap
        // covers colour values larger than their alpha.
        for (size_t c = 0; c < 3; ++c)
            out[i + c] = uint8_t(std::min(255u, (out[i + c] * 255u + a / 2) / a));
    }
    return out;
}

std::vector<uint8_t> encode(const Image& image)
{
    const std::vector<uint8_t> pixels = straightAlpha(image);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_RGBA;
    // Room for the worst case, so the image is compressed once.
    std::vector<uint8_t> bytes(PNG_IMAGE_PNG_SIZE_MAX(png));
    // Holds the buffer's capacity going in and the bytes used coming out.
    png_alloc_size_t size = bytes.size();
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, pixels.data(), 0, nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

// A new file beside `path`, created exclusively (so never someone else's), with the mode a
// newly created `path` would get; null when none can be made.
std::FILE* createTemporary(const std::string& path, std::string& name)
{
    static std::atomic<unsigned> counter{0};
    // The random token tells processes apart, the atomic counter tells calls within one process
    // apart.
    static const unsigned token = std::random_device{}();
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = path + "." + std::to_string(token) + "-" + std::to_string(counter++) + ".tmp";
        if (std::FILE* file = std::fopen(name.c_str(), "wbx"))
            return file;
        // Only a name collision is worth another attempt; other errors would not go away with a
        // new name.
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

}  // namespace

bool writePng(const Image& image, const std::string& path)
{
    if (!wellFormed(image) || path.empty())
        return false;
    const std::vector<uint8_t> bytes = encode(image);
    if (bytes.empty())
        return false;
    std::string temporary;
    std::FILE* file = createTemporary(path, temporary);
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing flushes buffered bytes, so a full disk may show up only here.
    const bool closed = std::fclose(file) == 0;
    if (written && closed && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}

}  // namespace corvane::view
