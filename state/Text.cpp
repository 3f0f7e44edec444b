/*
 * Two stateless byte scans: one decodes each sequence to judge it, the other only matches byte
 * patterns and so expects well-formed input.
 */
#include "state/Text.h"

#include <cstddef>
#include <cstdint>

namespace corvane::desktop::state {

bool isUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra;
        uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07u;
        } else {
            return false;
        }
        // Refuses a sequence cut off by the end before its missing bytes are read; i < size keeps
        // the subtraction from wrapping.
        if (text.size() - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u)
                return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        // E0 80 80 decodes to 0, below 0x800, and is refused as overlong; ED A0 80 gives the
        // surrogate D800.
        const uint32_t lowest = extra == 2 ? 0x800u : extra == 3 ? 0x10000u : 0x80u;
        if (code < lowest || code > 0x10FFFFu || (code >= 0xD800u && code <= 0xDFFFu))
            return false;
        i += extra + 1;
    }
    return true;
}

bool hasControlCharacters(std::string_view utf8)
{
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        // U+0080..U+009F is C2 80..C2 9F; the lead must match too, since "É" (C3 89) also holds
        // such a byte.
        if (c == 0xC2 && i + 1 < utf8.size()) {
            const auto next = static_cast<unsigned char>(utf8[i + 1]);
            if (next >= 0x80 && next < 0xA0)
                return true;
        }
    }
    return false;
}

}  // namespace corvane::desktop::state
