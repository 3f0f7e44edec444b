// Rebuilds a standalone OpenType (sfnt) font file from a face's tables, so NanoVG can load
// a system face from memory even when the face only exists inside a collection or behind a
// font service. Platform-neutral: the platform's font lookup copies the tables out, this
// writes the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::view::fonts {

// Four tag characters packed big-endian: sfntTag("head") == 0x68656164.
constexpr uint32_t sfntTag(const char (&tag)[5])
{
    return uint32_t(uint8_t(tag[0])) << 24 | uint32_t(uint8_t(tag[1])) << 16
        | uint32_t(uint8_t(tag[2])) << 8 | uint32_t(uint8_t(tag[3]));
}

struct SfntTable {
    uint32_t tag = 0;
    std::vector<uint8_t> data;  // the table's bytes, without padding
};

// The retuning that makes a face sit like the system font: glyphs drawn at `scale` of their
// size and the system font's vertical metrics, each per unit of font size (ascent and
// descent both positive). Only applies to faces of the "Avenir" families.
struct SystemMatch {
    bool applies = false;
    double scale = 1;
    double ascent = 0;
    double descent = 0;
    double leading = 0;
};

// Sum of the bytes read as big-endian 32-bit words, a final partial word padded with zeros.
uint32_t sfntChecksum(const uint8_t* bytes, size_t length);

// The font file: tables sorted by tag, retuned when `match` applies ('head' unitsPerEm
// divided by the scale and capped at 16384, then 'hhea' ascender, descender and line gap in
// the new units), laid out with 4-byte padding and per-table checksums. Empty when there is
// neither a 'glyf' nor a 'CFF ' table, or when the tables do not fit the format's fields.
std::vector<uint8_t> sfntData(std::vector<SfntTable> tables, const SystemMatch& match);

}  // namespace corvane::view::fonts
