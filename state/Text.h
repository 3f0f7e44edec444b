// Text checks shared by the state and the preset code.
#pragma once

#include <string_view>

namespace corvane::desktop::state {

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view text);

}  // namespace corvane::desktop::state
