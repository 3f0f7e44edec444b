/*
 * Converts text both ways between UTF-8 and UTF-16, refusing malformed input instead of putting a
 * replacement character in its place. Towards UTF-16, decodeUtf8 takes one character at a time off
 * the input and its caller re-encodes it; the way back is a single loop that joins surrogates and
 * emits bytes. Both keep one unit of the buffer for the terminator, but a full buffer shortens the
 * UTF-16 result and fails the UTF-8 one.
 */
#include "vst3/Utf16.h"

#include <cstdint>

namespace corvane::vst3 {

namespace {

// Decodes one scalar value; false on a malformed, overlong or surrogate sequence.
bool decodeUtf8(std::string_view in, size_t& i, char32_t& out)
{
    // Needs i < in.size(). On failure i does not advance, so a caller that carried on would meet
    // the same byte again.
    const auto b0 = static_cast<unsigned char>(in[i]);
    int more;
    char32_t c;
    char32_t least;
    if (b0 < 0x80) {
        out = b0;
        ++i;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        more = 1, c = b0 & 0x1F, least = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        more = 2, c = b0 & 0x0F, least = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        more = 3, c = b0 & 0x07, least = 0x10000;
    } else {
        return false;
    }
    // The last continuation byte sits at i + more: a three-byte lead at i = 4 needs a size of at
    // least 7.
    if (i + static_cast<size_t>(more) >= in.size())
        return false;  // truncated sequence
    for (int k = 1; k <= more; ++k) {
        const auto b = static_cast<unsigned char>(in[i + static_cast<size_t>(k)]);
        if ((b & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (b & 0x3F);
    }
    // The bit patterns alone admit overlong forms: C0 80 decodes to 0, below its least of 0x80,
    // and is refused here.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    i += static_cast<size_t>(more) + 1;
    out = c;
    return true;
}

}  // namespace

bool utf8ToUtf16(std::string_view in, char16_t* out, size_t capacity)
{
    if (!out || capacity == 0)
        return false;
    size_t o = 0;
    bool room = true;
    for (size_t i = 0; i < in.size();) {
        char32_t c;
        if (!decodeUtf8(in, i, c)) {
            out[0] = 0;
            return false;
        }
        if (!room)
            continue;  // still validate the rest
        const size_t units = c >= 0x10000 ? 2 : 1;
        if (o + units > capacity - 1) {
            // room never turns true again, so a short character after a dropped pair is not
            // written and the result stays a prefix of the input.
            room = false;
            continue;
        }
        if (units == 2) {
            // U+1F600 leaves 0xF600: its top ten bits, 0x3D, give D83D and its low ten, 0x200,
            // give DE00.
            c -= 0x10000;
            out[o++] = static_cast<char16_t>(0xD800 + (c >> 10));
            out[o++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out[o++] = static_cast<char16_t>(c);
        }
    }
    out[o] = 0;
    return true;
}

bool utf16ToUtf8(const char16_t* in, char* out, size_t capacity)
{
    if (!out || capacity == 0)
        return false;
    out[0] = 0;
    if (!in)
        return true;
    size_t o = 0;
    for (size_t i = 0; in[i]; ++i) {
        char32_t c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // Reading one ahead stays inside the text: in[i] is not zero, so in[i + 1] is at worst
            // the terminator, which fails the range test.
            const char32_t low = in[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) {
                out[0] = 0;
                return false;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            out[0] = 0;
            return false;
        }
        unsigned char bytes[4];
        size_t n;
        if (c < 0x80) {
            bytes[0] = static_cast<unsigned char>(c), n = 1;
        } else if (c < 0x800) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (c & 0x3F)), n = 2;
        } else if (c < 0x10000) {
            bytes[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (c & 0x3F)), n = 3;
        } else {
            bytes[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
            bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = static_cast<unsigned char>(0x80 | (c & 0x3F)), n = 4;
        }
        if (o + n > capacity - 1) {
            out[0] = 0;
            return false;
        }
        for (size_t k = 0; k < n; ++k)
            out[o++] = static_cast<char>(bytes[k]);
    }
    out[o] = 0;
    return true;
}

}  // namespace corvane::vst3
