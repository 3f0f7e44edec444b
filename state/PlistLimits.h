// Checks made before a property list reaches the parser. The library builds, copies and frees
// trees recursively and re-expands every reference to a shared object, so a few hundred
// crafted bytes could otherwise exhaust the stack or the heap of the host; and its XML reader
// takes malformed number text for some other number instead of refusing it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::desktop::state {

// Deeper than any state or preset we write (3) by a wide margin.
inline constexpr int kMaxPlistDepth = 128;
// Objects of a binary list once every reference is expanded; ours have fewer than 100.
inline constexpr uint32_t kMaxPlistNodes = uint32_t{1} << 20;

// True when the bytes are safe to hand to the parser: a binary list ("bplist00") whose
// object graph is well formed, acyclic, at most kMaxPlistDepth deep and at most
// kMaxPlistNodes nodes once expanded; or text whose element nesting stays within
// kMaxPlistDepth and whose <integer> and <real> elements each hold one well-formed number
// (decimal or 0x-hex integers within int64; reals in strtod's decimal grammar, infinity and
// NaN spellings included), which the XML reader would otherwise read as another value.
// Anything else that is not binary is checked as text.
bool withinPlistLimits(const uint8_t* bytes, size_t length);

}  // namespace corvane::desktop::state
