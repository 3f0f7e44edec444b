/*
 * Assembles a font file in memory from loose tables. sfntData sorts its own copy of them, lets
 * retune rewrite the metrics, checks that the result fits the header's fields, and then writes the
 * directory and the table bytes into one zero-filled buffer. Sorting has to come first, because
 * retune needs the new unitsPerEm from 'head' before it can scale 'hhea'; checksums are taken
 * after retuning so that they cover the edited bytes.
 */
#include "view/fonts/SfntData.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::view::fonts {

namespace {

constexpr size_t kOffsetTableBytes = 12;
constexpr size_t kTableRecordBytes = 16;
constexpr size_t kHeadMinBytes = 54;
constexpr size_t kHheaMinBytes = 36;
constexpr size_t kUnitsPerEmAt = 18;  // in 'head'
constexpr size_t kAscenderAt = 4;     // in 'hhea', then descender and lineGap
constexpr double kMaxUnitsPerEm = 16384;
// searchRange = 16 x 2^entrySelector must fit its uint16 field.
constexpr size_t kMaxTables = 4095;

uint16_t get16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

size_t padded(size_t length)
{
    // Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8.
    return (length + 3) & ~size_t{3};
}

// Metrics come from another face's measurements; keep whatever they are inside int16.
int16_t toFUnits(double value)
{
    // std::clamp lets a NaN through and std::lround has no defined result for one.
    if (!std::isfinite(value))
        return 0;
    return int16_t(std::lround(std::clamp(value, -32768.0, 32767.0)));
}

void retune(std::vector<SfntTable>& tables, const SystemMatch& match)
{
    long unitsPerEm = 0;  // the new value, once 'head' has been seen
    for (SfntTable& table : tables) {
        uint8_t* data = table.data.data();
        if (table.tag == sfntTag("head") && table.data.size() >= kHeadMinBytes) {
            // The outlines stay as they are; a larger em makes them draw smaller. 1000 units at
            // scale 0.95 give 1052.6, stored as 1053.
            const double scaled = get16(data + kUnitsPerEmAt) / match.scale;
            // An infinite quotient is capped like a large one. A NaN gives 0, and 'hhea' is then
            // left alone.
            unitsPerEm = std::isnan(scaled) ? 0 : std::lround(std::clamp(scaled, 0.0, kMaxUnitsPerEm));
            put16(data + kUnitsPerEmAt, uint16_t(unitsPerEm));
        } else if (table.tag == sfntTag("hhea") && table.data.size() >= kHheaMinBytes && unitsPerEm > 0) {
            const double units = double(unitsPerEm);
            // With 1053 units per em, an ascent of 0.9 becomes 947.7, stored as 948.
            put16(data + kAscenderAt, uint16_t(toFUnits(match.ascent * units)));
            // The font stores depth below the baseline as a negative number, while SystemMatch
            // holds it as positive.
            put16(data + kAscenderAt + 2, uint16_t(-toFUnits(match.descent * units)));
            put16(data + kAscenderAt + 4, uint16_t(toFUnits(units * match.leading)));
        }
    }
}

}  // namespace

uint32_t sfntChecksum(const uint8_t* bytes, size_t length)
{
    // The sum wraps modulo 2^32. Bytes 01 02 03 04 05 are the words 0x01020304 and 0x05000000, so
    // the sum is 0x06020304.
    uint32_t sum = 0;
    for (size_t i = 0; i < length; i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k)
            word = word << 8 | (i + k < length ? bytes[i + k] : 0u);
        sum += word;
    }
    return sum;
}

std::vector<uint8_t> sfntData(std::vector<SfntTable> tables, const SystemMatch& match)
{
    std::stable_sort(tables.begin(), tables.end(),
                     [](const SfntTable& a, const SfntTable& b) { return a.tag < b.tag; });
    if (match.applies)
        retune(tables, match);

    const auto has = [&](uint32_t tag) {
        return std::any_of(tables.begin(), tables.end(), [tag](const SfntTable& t) { return t.tag == tag; });
    };
    const bool glyf = has(sfntTag("glyf"));
    if (!glyf && !has(sfntTag("CFF ")))
        return {};

    const size_t n = tables.size();
    if (n > kMaxTables)
        return {};
    size_t total = kOffsetTableBytes + kTableRecordBytes * n;
    for (const SfntTable& table : tables)
        total += padded(table.data.size());
    // Offsets and lengths are 32-bit fields in the directory.
    if (total > std::numeric_limits<uint32_t>::max())
        return {};

    std::vector<uint8_t> out(total, 0);
    uint16_t entrySelector = 0;
    // Finds the largest power of two not above n. Ten tables give entrySelector 3, searchRange 128
    // and a range shift of 160 - 128 = 32.
    while ((size_t{2} << entrySelector) <= n)
        ++entrySelector;
    const uint16_t searchRange = uint16_t(16u << entrySelector);
    put32(out.data(), glyf ? 0x00010000u : sfntTag("OTTO"));
    put16(out.data() + 4, uint16_t(n));
    put16(out.data() + 6, searchRange);
    put16(out.data() + 8, entrySelector);
    put16(out.data() + 10, uint16_t(16 * n - searchRange));

    size_t offset = kOffsetTableBytes + kTableRecordBytes * n;
    for (size_t i = 0; i < n; ++i) {
        const std::vector<uint8_t>& data = tables[i].data;
        uint8_t* record = out.data() + kOffsetTableBytes + kTableRecordBytes * i;
        put32(record, tables[i].tag);
        put32(record + 4, sfntChecksum(data.data(), data.size()));
        put32(record + 8, uint32_t(offset));
        // The directory holds the unpadded length; the padding bytes are the zeros the buffer was
        // filled with.
        put32(record + 12, uint32_t(data.size()));
        std::copy(data.begin(), data.end(), out.begin() + std::ptrdiff_t(offset));
        offset += padded(data.size());
    }
    return out;
}

}  // namespace corvane::view::fonts
