/*
 * Builds font files with sfntData, from small handmade tables and from an installed DejaVu Sans,
 * and checks their bytes. The big-endian readers be16 and be32 feed readBack, which checks the
 * layout of a file while it splits it into tables again; the tests then compare these with their
 * input. Table-driven tests cover the header fields, the choice of version and the retune of
 * 'head' and 'hhea', where a default SystemMatch leaves the tables as given. The DejaVu tests need
 * the font installed and fail without it.
 */
#include "view/fonts/SfntData.h"
#include "view/linux/SystemFace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace corvane::view::fonts {
namespace {

// Reads through at(), so an offset past the end throws and fails the test instead of reading
// foreign memory. An empty file fails this way in readBack.
uint16_t be16(const std::vector<uint8_t>& b, size_t at)
{
    return uint16_t(b.at(at) << 8 | b.at(at + 1));
}

// The upper half is widened before the shift: a uint16_t would be promoted to int, and 0x8000 <<
// 16 does not fit there.
uint32_t be32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(be16(b, at)) << 16 | be16(b, at + 2);
}

// The braces choose the string constructor that takes a list of characters, so the result has four
// characters even if the tag holds zero bytes. 0x676C7966 gives "glyf".
std::string tagText(uint32_t tag)
{
    return {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag)};
}

// Reads a font file back, checking what every file must satisfy: ascending tags, the first
// table right after the records, each next one at the previous end rounded up to 4, zero
// padding, the file ending after the last table's padding, and checksums over the bytes as
// written.
std::vector<SfntTable> readBack(const std::vector<uint8_t>& file)
{
    std::vector<SfntTable> tables;
    const size_t n = be16(file, 4);
    // The header takes 12 bytes and each record 16: with four tables the first one starts at 12 +
    // 64 = 76.
    size_t expectedOffset = 12 + 16 * n;
    uint32_t previousTag = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t record = 12 + 16 * i;
        const uint32_t tag = be32(file, record);
        const uint32_t offset = be32(file, record + 8);
        const uint32_t length = be32(file, record + 12);
        SCOPED_TRACE(tagText(tag));
        // The first tag has no predecessor, and compared with the initial 0 a tag of 0 would fail.
        // The strict comparison after that also rules out duplicate tags.
        if (i > 0) {
            EXPECT_LT(previousTag, tag);
        }
        previousTag = tag;
        EXPECT_EQ(offset, expectedOffset);
        EXPECT_LE(size_t(offset) + length, file.size());
        SfntTable table{tag, std::vector<uint8_t>(file.begin() + offset, file.begin() + offset + length)};
        // Takes the sum over the data without its padding. That equals the sum over the padded
        // bytes, because sfntChecksum fills the last word with zeros itself.
        EXPECT_EQ(be32(file, record + 4), sfntChecksum(table.data.data(), table.data.size()));
        // Table offsets are multiples of 4, so this runs up to the next boundary: a 5-byte table
        // at 84 has its padding at 89, 90 and 91. A length divisible by 4 has none.
        for (size_t pad = offset + length; pad % 4 != 0; ++pad)
            EXPECT_EQ(file.at(pad), 0) << "padding at " << pad;
        expectedOffset = offset + ((length + 3u) & ~3u);
        tables.push_back(std::move(table));
    }
    EXPECT_EQ(file.size(), expectedOffset);
    return tables;
}

// The array reference admits just literals of four characters and their terminator, so a tag such
// as "CFF" without its space does not compile.
SfntTable table(const char (&tag)[5], std::vector<uint8_t> data)
{
    return {sfntTag(tag), std::move(data)};
}

// A 'head' and an 'hhea' of their minimum sizes with the fields the retune touches.
SfntTable head(uint16_t unitsPerEm, size_t size = 54)
{
    // The filler is not zero, so that a byte cleared or overwritten by the retune shows up in the
    // comparison. Below 20 bytes there is no room for unitsPerEm and the filler stays alone.
    std::vector<uint8_t> data(size, 0xA5);
    if (size >= 20) {
        data[18] = uint8_t(unitsPerEm >> 8);
        data[19] = uint8_t(unitsPerEm);
    }
    return {sfntTag("head"), std::move(data)};
}

SfntTable hhea()
{
    // The three fields are signed 16-bit big-endian values at 4, 6 and 8: 800 is 0x0320, -200 is
    // 0xFF38, and 90 needs its low byte only.
    std::vector<uint8_t> data(36, 0);
    data[4] = 0x03;  // ascender 800, descender -200, lineGap 90
    data[5] = 0x20;
    data[6] = 0xFF;
    data[7] = 0x38;
    data[9] = 90;
    return {sfntTag("hhea"), std::move(data)};
}

// Returns the first table with the tag, or null. The pointer leads into the given vector and is
// valid no longer than that.
const SfntTable* find(const std::vector<SfntTable>& tables, const char (&tag)[5])
{
    for (const SfntTable& t : tables)
        if (t.tag == sfntTag(tag))
            return &t;
    return nullptr;
}

TEST(SfntData, ChecksumCompletesTheLastWordWithZeros)
{
    const uint8_t five[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(sfntChecksum(five, 5), 0x01020304u + 0x05000000u);
    const uint8_t wrap[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2};
    EXPECT_EQ(sfntChecksum(wrap, 8), 1u);  // modulo 2^32
    EXPECT_EQ(sfntChecksum(nullptr, 0), 0u);
}

TEST(SfntData, OffsetTableFields)
{
    // searchRange is 16 times the largest power of two not above n, entrySelector that power's
    // exponent, and rangeShift the rest of 16 n. For 20 tables: 16 x 16 = 256, 4, and 320 - 256 =
    // 64.
    struct Row {
        size_t n;
        uint16_t searchRange, entrySelector, rangeShift;
    };
    for (const Row& row : {Row{1, 16, 0, 0}, Row{2, 32, 1, 0}, Row{3, 32, 1, 16}, Row{16, 256, 4, 0},
                           Row{20, 256, 4, 64}}) {
        SCOPED_TRACE(row.n);
        // An outline table has to be there, or sfntData returns no file. The loop then adds n - 1
        // tables of one byte, whose tags differ in the last character.
        std::vector<SfntTable> tables{table("glyf", {1, 2, 3, 4})};
        for (uint32_t i = 1; i < row.n; ++i)
            tables.push_back({sfntTag("t000") + i, {uint8_t(i)}});
        const std::vector<uint8_t> file = sfntData(tables, {});
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(be16(file, 4), row.n);
        EXPECT_EQ(be16(file, 6), row.searchRange);
        EXPECT_EQ(be16(file, 8), row.entrySelector);
        EXPECT_EQ(be16(file, 10), row.rangeShift);
        EXPECT_EQ(readBack(file).size(), row.n);
    }
}

TEST(SfntData, VersionFollowsTheOutlineTable)
{
    struct Row {
        const char* name;
        std::vector<SfntTable> tables;
        uint32_t version;  // 0: no file
    };
    // A 'glyf' decides the version even beside a 'CFF ', and without either of the two there is no
    // file.
    const Row rows[] = {
        {"glyf", {table("glyf", {0}), table("loca", {0})}, 0x00010000},
        {"CFF only", {table("CFF ", {0}), table("cmap", {0})}, sfntTag("OTTO")},
        {"both", {table("CFF ", {0}), table("glyf", {0})}, 0x00010000},
        {"neither", {table("cmap", {0}), table("head", std::vector<uint8_t>(54))}, 0},
        {"CFF2 is not CFF", {table("CFF2", {0})}, 0},
        {"no tables", {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> file = sfntData(row.tables, {});
        if (row.version == 0) {
            EXPECT_TRUE(file.empty());
            continue;
        }
        ASSERT_GE(file.size(), 12u);
        EXPECT_EQ(be32(file, 0), row.version);
    }
}

TEST(SfntData, TablesSortedPaddedAndUnchanged)
{
    // Unsorted input; 0xFFFFFFFF sorts last as an unsigned tag, "CFF " before "glyf".
    const std::vector<SfntTable> input{
        {0xFFFFFFFFu, {9}},
        table("glyf", {1, 2, 3, 4, 5}),
        table("CFF ", {}),
        table("cmap", {7, 7, 7, 7, 7, 7, 7, 7}),
    };
    const std::vector<uint8_t> file = sfntData(input, {});
    const std::vector<SfntTable> back = readBack(file);
    ASSERT_EQ(back.size(), 4u);
    // Capital letters come before small ones in byte order, so "CFF " precedes "cmap".
    const uint32_t order[] = {sfntTag("CFF "), sfntTag("cmap"), sfntTag("glyf"), 0xFFFFFFFFu};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].tag, order[i]);
        const auto same =
            std::find_if(input.begin(), input.end(), [&](const SfntTable& t) { return t.tag == order[i]; });
        EXPECT_EQ(back[i].data, same->data);
    }
    // The 5-byte 'glyf': three zero bytes after it, length 5, the fifth byte a word's top byte.
    const size_t glyfRecord = 12 + 16 * 2;
    EXPECT_EQ(be32(file, glyfRecord + 12), 5u);
    EXPECT_EQ(be32(file, glyfRecord + 4), 0x01020304u + 0x05000000u);
    // The records end at 76. The empty 'CFF ' takes no room, so 'cmap' starts there too, and its 8
    // bytes put 'glyf' at 84.
    EXPECT_EQ(be32(file, glyfRecord + 8), 12u + 16 * 4 + 0 + 8);
}

TEST(SfntData, RetuneOfHeadAndHhea)
{
    struct Row {
        const char* name;
        std::vector<SfntTable> tables;
        SystemMatch match;
        int unitsPerEm;  // -1: 'head' as given
        int ascender, descender, lineGap;  // 'hhea'
    };
    const SystemMatch avenir{true, 0.95, 0.95, 0.25, 0.1};
    // In the first row 1000 / 0.95 rounds to 1053, and the metrics are the match's fractions of
    // that: 0.95 x 1053 gives 1000, 0.25 gives -263, 0.1 gives 105. In the second 16842 is held at
    // 16384, and the metrics follow the held value. Without a usable unitsPerEm 'hhea' stays as it
    // was. In the last row 40 x 2156 is held at the int16 limits, and NaN becomes 0.
    const Row rows[] = {
        {"1000 units", {head(1000), hhea(), table("glyf", {0})}, avenir, 1053, 1000, -263, 105},
        {"capped", {head(16000), hhea(), table("glyf", {0})}, avenir, 16384, 15565, -4096, 1638},
        {"match off", {head(1000), hhea(), table("glyf", {0})}, {}, -1, 800, -200, 90},
        {"short head", {head(1000, 53), hhea(), table("glyf", {0})}, avenir, -1, 800, -200, 90},
        {"no head", {hhea(), table("glyf", {0})}, avenir, -1, 800, -200, 90},
        {"zero units", {head(0), hhea(), table("glyf", {0})}, avenir, 0, 800, -200, 90},
        {"metrics beyond int16", {head(2048), hhea(), table("glyf", {0})},
         {true, 0.95, 40.0, NAN, -40.0}, 2156, 32767, 0, -32768},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<SfntTable> back = readBack(sfntData(row.tables, row.match));
        const SfntTable* h = find(back, "head");
        const SfntTable* inputHead = find(row.tables, "head");
        // The row without a 'head' skips this part; its 'hhea' is still checked below.
        if (h) {
            ASSERT_NE(inputHead, nullptr);
            if (row.unitsPerEm < 0) {
                EXPECT_EQ(h->data, inputHead->data);
            } else {
                EXPECT_EQ(be16(h->data, 18), row.unitsPerEm);
            }
            // Only unitsPerEm changes; checkSumAdjustment stays as the face had it.
            for (size_t i = 0; i < h->data.size(); ++i) {
                if (i != 18 && i != 19) {
                    EXPECT_EQ(h->data[i], inputHead->data[i]) << "head byte " << i;
                }
            }
        }
        const SfntTable* hh = find(back, "hhea");
        ASSERT_NE(hh, nullptr);
        // The cast brings the sign back: 0xFEF9 read as uint16_t is 65273, as int16_t -263.
        EXPECT_EQ(int16_t(be16(hh->data, 4)), row.ascender);
        EXPECT_EQ(int16_t(be16(hh->data, 6)), row.descender);
        EXPECT_EQ(int16_t(be16(hh->data, 8)), row.lineGap);
    }
}

// DejaVu Sans comes with fonts-dejavu-core.
SystemFacePtr dejaVuSans()
{
    SystemFacePtr face = faceNamed("DejaVuSans");
    // An ASSERT cannot be used in a function that returns a value, so the callers stop on a null
    // face themselves.
    EXPECT_TRUE(face) << "DejaVu Sans is not installed";
    return face;
}

TEST(SfntData, DejaVuTablesWrittenAsTheFaceHasThem)
{
    const SystemFacePtr face = dejaVuSans();
    ASSERT_TRUE(face);
    std::vector<SfntTable> tables = sfntTables(face->face());
    ASSERT_GE(tables.size(), 10u);
    const std::vector<uint8_t> file = sfntData(tables, {});
    EXPECT_EQ(be32(file, 0), 0x00010000u);
    std::vector<SfntTable> back = readBack(file);
    // The file holds its tables in tag order. Sorting comes after sfntData, which thus got them in
    // the order the face gave.
    std::sort(tables.begin(), tables.end(), [](const SfntTable& a, const SfntTable& b) { return a.tag < b.tag; });
    ASSERT_EQ(back.size(), tables.size());
    for (size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(tagText(back[i].tag));
        EXPECT_EQ(back[i].tag, tables[i].tag);
        // Compared as a bool, so a difference is reported by the tag in the trace and not by a
        // print of the bytes.
        EXPECT_TRUE(back[i].data == tables[i].data);
    }
}

TEST(SfntData, DejaVuRetunedOnItsOwnMetrics)
{
    const SystemFacePtr face = dejaVuSans();
    ASSERT_TRUE(face);
    // DejaVu Sans: 2048 units per em, hhea ascender 1901, descender -483, line gap 0.
    const SystemMatch match{true, 0.95, 1901 / 2048.0, 483 / 2048.0, 0};
    const std::vector<SfntTable> plain = readBack(sfntData(face->face(), {}));
    const std::vector<SfntTable> retuned = readBack(sfntData(face->face(), match));
    ASSERT_EQ(plain.size(), retuned.size());
    // Both files are in tag order with the same number of tables, so one index means the same
    // table in both.
    for (size_t i = 0; i < plain.size(); ++i) {
        SCOPED_TRACE(tagText(plain[i].tag));
        if (plain[i].tag == sfntTag("head")) {
            EXPECT_EQ(be16(plain[i].data, 18), 2048);
            EXPECT_EQ(be16(retuned[i].data, 18), 2156);  // lround(2048 / 0.95)
        } else if (plain[i].tag == sfntTag("hhea")) {
            EXPECT_EQ(int16_t(be16(retuned[i].data, 4)), 2001);   // lround(1901 / 2048 x 2156)
            EXPECT_EQ(int16_t(be16(retuned[i].data, 6)), -508);   // -lround(483 / 2048 x 2156)
            EXPECT_EQ(int16_t(be16(retuned[i].data, 8)), 0);
        } else {
            EXPECT_TRUE(plain[i].data == retuned[i].data);
        }
    }
}

}  // namespace
}  // namespace corvane::view::fonts
