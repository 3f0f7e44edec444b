// Text checks shared by the state and the preset code.
#pragma once

#include <string_view>

namespace corvane::desktop::state {

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view text);

// Any C0 control (NUL included), DEL or C1 control (U+0080..U+009F) in UTF-8 text.
bool hasControlCharacters(std::string_view utf8);

}  // namespace corvane::desktop::state
