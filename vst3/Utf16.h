// Strict UTF-8 <-> UTF-16 conversion for the host's fixed string fields.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvane::vst3 {

// Writes at most capacity - 1 code units and a terminator; a surrogate pair that does not
// fit whole is left out rather than split. Invalid UTF-8 gives the empty string and false.
bool utf8ToUtf16(std::string_view in, char16_t* out, size_t capacity);

// Null-terminated UTF-16 to a terminated UTF-8 buffer of capacity bytes. A lone surrogate,
// or a text that does not fit, gives the empty string and false. A null input is empty.
bool utf16ToUtf8(const char16_t* in, char* out, size_t capacity);

}  // namespace corvane::vst3
