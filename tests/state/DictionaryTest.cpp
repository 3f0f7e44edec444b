/*
 * Checks a typed key-value tree that is written as a binary or XML property list and parsed back.
 * The first tests build dictionaries by hand, serialise them and compare what parse returns, down
 * to golden bytes for one small list. Later tests go the other way: helpers assemble binary
 * objects or XML text directly, including malformed, cyclic and very deep lists, and expect null
 * for bad input rather than a partial tree. The process-wide locale is changed in one test, which
 * sets it back to C at its end.
 */
#include "state/Dictionary.h"

#include "state/PlistLimits.h"
#include "tests/support/Locales.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace corvane::desktop::state {
namespace {

using Type = Dictionary::Type;

std::unique_ptr<Dictionary> parseText(const std::string& text)
{
    return Dictionary::parse(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Both forms, read under the C locale and under one with a decimal comma, as a host may set
// for its whole process: the XML reader converts numbers with the C library's strtod.
TEST(Dictionary, EveryTypeSurvivesBothFormsUnderAnyLocale)
{
    // The ends of the range show that integers do not pass through a double on the way: 2^63 - 1
    // has no exact double and would come back changed.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    Dictionary sub;
    sub.setInteger("inner", 42);

    Dictionary d;
    // 0.1f and 0.1 differ once widened (0.1f becomes about 0.1000000015), so storing both catches
    // a writer that narrows doubles to floats.
    d.setFloat("float", 0.1f);
    d.setDouble("double", 0.1);
    d.setDouble("tiny", -1.5e-30);
    d.setInteger("minusOne", -1);
    d.setInteger("min", kMin);
    d.setInteger("max", kMax);
    // A two-byte UTF-8 character and a four-byte one; the binary form keeps non-ASCII text as
    // UTF-16, where the second needs a surrogate pair.
    d.setString("text", "B\xC3\xA4sse \xF0\x9D\x84\x9E");
    d.setString("empty", "");
    d.setBool("yes", true);
    d.setBool("no", false);
    d.setDictionary("sub", sub);

    // Pointers to the two writer methods let one loop body cover both forms; the first eight
    // output bytes prove that the intended form was written.
    const struct {
        const char* name;
        std::vector<uint8_t> (Dictionary::*serialise)() const;
        std::string magic;
    } forms[] = {{"binary", &Dictionary::toBinary, "bplist00"}, {"XML", &Dictionary::toXml, "<?xml ve"}};
    std::vector<const char*> locales = {"C"};
    if (testsupport::germanLocaleAvailable())
        locales.push_back(testsupport::kGermanLocale);
    for (const char* locale : locales) {
        // Set before both writing and parsing, so a decimal comma in the XML output or a reader
        // that stops at the point would show in the real values.
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
        for (const auto& form : forms) {
            SCOPED_TRACE(std::string(form.name) + ", " + locale);
            const std::vector<uint8_t> bytes = (d.*form.serialise)();
            ASSERT_GE(bytes.size(), 8u);
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), form.magic);
            const auto back = Dictionary::parse(bytes.data(), bytes.size());
            ASSERT_NE(back, nullptr);

            EXPECT_EQ(back->size(), 11u);
            EXPECT_EQ(back->real("float"), static_cast<double>(0.1f));
            EXPECT_EQ(back->real("double"), 0.1);
            EXPECT_EQ(back->real("tiny"), -1.5e-30);
            EXPECT_EQ(back->integer("minusOne"), -1);
            EXPECT_EQ(back->integer("min"), kMin);
            EXPECT_EQ(back->integer("max"), kMax);
            EXPECT_EQ(back->string("text"), "B\xC3\xA4sse \xF0\x9D\x84\x9E");
            EXPECT_EQ(back->string("empty"), "");
            EXPECT_EQ(back->boolean("yes"), true);
            EXPECT_EQ(back->boolean("no"), false);
            ASSERT_TRUE(back->dictionary("sub").has_value());
            EXPECT_EQ(back->dictionary("sub")->integer("inner"), 42);
        }
    }
    // setlocale acts on the whole process, so later tests would otherwise run under the last
    // locale of the loop.
    std::setlocale(LC_ALL, "C");

    const std::vector<uint8_t> binary = d.toBinary();
    const auto back = Dictionary::parse(binary.data(), binary.size());
    ASSERT_NE(back, nullptr);
    // One key for each type and one that was never set, which must report Missing. isNumber
    // follows from the type column, so a boolean does not count as a number.
    const struct {
        const char* key;
        Type type;
    } types[] = {{"float", Type::Real},    {"max", Type::Integer},    {"text", Type::String},
                 {"yes", Type::Boolean},   {"sub", Type::Dictionary}, {"absent", Type::Missing}};
    for (const auto& row : types) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(back->type(row.key), row.type);
        EXPECT_EQ(back->isNumber(row.key), row.type == Type::Real || row.type == Type::Integer);
    }
    // Getters never convert between types.
    EXPECT_FALSE(back->integer("float").has_value());
    EXPECT_FALSE(back->real("max").has_value());
    EXPECT_FALSE(back->boolean("minusOne").has_value());
    EXPECT_FALSE(back->string("sub").has_value());
    EXPECT_FALSE(back->dictionary("text").has_value());
}

// Golden bytes of the writer: an exact float goes out as a 4-byte real (marker 0x22), a
// double that no float holds as an 8-byte one (0x23), as the header promises.
TEST(Dictionary, ExactFloatsAreWrittenAsFourByteReals)
{
    // 1.5 is 1.1 in binary and fits a float exactly, as 0x3FC00000. 0.1 has no finite binary
    // expansion, so narrowing it would change the stored double.
    Dictionary d;
    d.setFloat("a", 1.5f);
    d.setDouble("b", 0.1);
    // The offsets follow from the sizes: 8 header bytes, then objects of 5, 2, 5, 2 and 9 bytes,
    // giving starts at 8, 13, 15, 20 and 22 and the table at 31. A change in object order or size
    // moves the later offsets too.
    const std::vector<uint8_t> expected = {
        'b', 'p', 'l', 'i', 's', 't', '0', '0',
        0xD2, 0x01, 0x03, 0x02, 0x04,  // object 0: a dictionary, keys 1 and 3, values 2 and 4
        0x51, 'a',  // 1: "a"
        0x22, 0x3F, 0xC0, 0x00, 0x00,  // 2: 1.5 as a big-endian 32-bit float
        0x51, 'b',  // 3: "b"
        0x23, 0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A,  // 4: 0.1 as a 64-bit double
        0x08, 0x0D, 0x0F, 0x14, 0x16,  // offsets of the five objects
        0, 0, 0, 0, 0, 0, 1, 1,  // trailer: offset and reference sizes 1
        0, 0, 0, 0, 0, 0, 0, 5,  // five objects
        0, 0, 0, 0, 0, 0, 0, 0,  // the root is object 0
        0, 0, 0, 0, 0, 0, 0, 0x1F,  // the offset table starts at byte 31
    };
    EXPECT_EQ(d.toBinary(), expected);
}

TEST(Dictionary, CopiesOwnTheirTree)
{
    Dictionary a;
    Dictionary sub;
    sub.setInteger("n", 1);
    a.setDictionary("sub", sub);
    sub.setInteger("n", 2);  // stored as a copy
    EXPECT_EQ(a.dictionary("sub")->integer("n"), 1);

    Dictionary b = a;
    b.setInteger("only-b", 3);
    // dictionary() hands out a copy, so editing inner reaches neither a nor b; changing a nested
    // value takes another setDictionary with the edited copy.
    auto inner = b.dictionary("sub");
    inner->setInteger("n", 4);
    EXPECT_FALSE(a.contains("only-b"));
    EXPECT_EQ(a.dictionary("sub")->integer("n"), 1);
    EXPECT_EQ(b.dictionary("sub")->integer("n"), 1);

    Dictionary moved = std::move(b);
    EXPECT_TRUE(moved.contains("only-b"));
    b.setInteger("reused", 5);  // a moved-from dictionary starts over empty
    EXPECT_EQ(b.size(), 1u);

    moved.remove("only-b");
    moved.remove("never-there");
    EXPECT_FALSE(moved.contains("only-b"));
}

TEST(Dictionary, ParsesXmlAndRefusesOtherRoots)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    const auto xml = parseText(head +
                               "<dict><key>n</key><integer>-5</integer><key>r</key><real>2.5</real>"
                               "<key>s</key><string>a &amp; b</string><key>t</key><true/></dict></plist>");
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->integer("n"), -5);
    EXPECT_EQ(xml->real("r"), 2.5);
    EXPECT_EQ(xml->string("s"), "a & b");
    EXPECT_EQ(xml->boolean("t"), true);

    for (const std::string& text : {head + "<array/></plist>", head + "<integer>1</integer></plist>",
                                    std::string("bplist00"), std::string("{}"), std::string()}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseText(text), nullptr);
    }
    EXPECT_EQ(Dictionary::parse(nullptr, 10), nullptr);
}

// The XML reader takes number text with strtoull and atof and no end check; text that is
// not one well-formed number refuses the whole list instead of reading as another value.
TEST(Dictionary, MalformedXmlNumbersRefuseTheList)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        const char* element;
        std::optional<double> value;  // nullopt: the list is refused
    } rows[] = {
        {"<integer>99999999999999999999</integer>", std::nullopt},  // read as -1
        {"<integer>9223372036854775808</integer>", std::nullopt},   // read as -2^63
        {"<integer>-9223372036854775809</integer>", std::nullopt},  // read as 2^63 - 1
        {"<integer>12abc</integer>", std::nullopt},
        {"<integer>010</integer>", std::nullopt},  // read as octal 8
        {"<integer>1.5</integer>", std::nullopt},
        {"<integer></integer>", std::nullopt},
        {"<integer/>", std::nullopt},
        {"<integer>1<!-- 2 --></integer>", std::nullopt},
        {"<real>-30,5</real>", std::nullopt},
        {"<real>-12abc</real>", std::nullopt},
        {"<real></real>", std::nullopt},
        {"<real> </real>", std::nullopt},
        {"<real>+-5</real>", std::nullopt},
        {"<real>&#49;</real>", std::nullopt},
        {"<integer>9223372036854775807</integer>", 9223372036854775807.0},
        {"<integer>-9223372036854775808</integer>", -9223372036854775808.0},
        {"<integer> +17\n</integer>", 17},
        {"<integer>0</integer>", 0},
        {"<integer>0x1F</integer>", 31},
        {"<real>1e3</real>", 1000},
        {"<real>-0.5</real>", -0.5},
        {"<real>+infinity</real>", kInf},
        {"<real>-infinity</real>", -kInf},
        {"<real>inf</real>", kInf},
        {"<real>1e999</real>", kInf},
        {"<real>nan</real>", std::numeric_limits<double>::quiet_NaN()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.element);
        const auto d = parseText("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                                 "<key>n</key>" + std::string(row.element) + "<key>after</key><true/></dict></plist>");
        // Ties both directions together: a row without a value must give null, a row with one must
        // not. Past this check a non-null d means row.value may be dereferenced.
        ASSERT_EQ(d != nullptr, row.value.has_value());
        if (!d)
            continue;
        // The getters do not convert, so the stored type picks the one to call. For
        // 9223372036854775807 the cast rounds to 2^63, just as the double literal in the table
        // does.
        const std::optional<double> got =
            d->type("n") == Type::Integer ? std::optional<double>(double(*d->integer("n"))) : d->real("n");
        ASSERT_TRUE(got.has_value());
        if (std::isnan(*row.value))
            EXPECT_TRUE(std::isnan(*got));
        else
            EXPECT_EQ(*got, *row.value);
        EXPECT_EQ(d->boolean("after"), true);
    }
}

// A binary list from encoded objects, object 0 on top, with 4-byte offsets and references.
std::vector<uint8_t> binaryList(const std::vector<std::vector<uint8_t>>& objects)
{
    // Appends the low n bytes of v, highest first: 0x0102 with n = 4 gives 00 00 01 02.
    auto be = [](std::vector<uint8_t>& out, uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    std::vector<uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(out.size());
        out.insert(out.end(), object.begin(), object.end());
    }
    const uint64_t table = out.size();
    for (uint64_t offset : offsets)
        be(out, offset, 4);
    // The 32-byte trailer: six zero bytes, the widths of offsets and references, then object
    // count, root index and table position as 8-byte numbers. The widths must match the 4 bytes
    // written here and in container.
    out.insert(out.end(), 6, 0);
    out.push_back(4);
    out.push_back(4);
    be(out, objects.size(), 8);
    be(out, 0, 8);
    be(out, table, 8);
    return out;
}

// The first byte holds the kind in its high nibble and the count in its low one. A dictionary
// (0xD) lists its keys first and then its values, so its count is half of refs: {1, 2} gives 0xD1
// and two references. The count must stay below 15, since a nibble of 0xF announces a separate
// length.
std::vector<uint8_t> container(uint8_t kind, std::initializer_list<uint32_t> refs)
{
    std::vector<uint8_t> out = {static_cast<uint8_t>((kind << 4) | (kind == 0xD ? refs.size() / 2 : refs.size()))};
    for (uint32_t r : refs)
        for (int i = 3; i >= 0; --i)
            out.push_back(static_cast<uint8_t>(r >> (8 * i)));
    return out;
}

// {"a": chain}, where each of `levels` arrays holds the next one `fanout` times.
std::vector<uint8_t> nested(int levels, int fanout)
{
    // Array i is object 2 + i and refers to object 3 + i; the last is empty. With three levels, 2
    // holds 3, 3 holds 4, and 4 ends the chain. At least one level is needed, or the root would
    // refer to an absent object 2.
    std::vector<std::vector<uint8_t>> objects = {container(0xD, {1, 2}), {0x51, 'a'}};
    for (int i = 0; i < levels; ++i) {
        const uint32_t next = static_cast<uint32_t>(3 + i);
        objects.push_back(i + 1 == levels ? container(0xA, {})
                          : fanout == 1   ? container(0xA, {next})
                                          : container(0xA, {next, next}));
    }
    return binaryList(objects);
}

// The text counterpart of nested. The between text follows each opening tag, so a scanner that
// counted closing tags inside comments would never see the depth grow.
std::string xmlNested(int levels, const std::string& between = "")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>a</key>";
    for (int i = 0; i < levels; ++i)
        text += "<array>" + between;
    for (int i = 0; i < levels; ++i)
        text += "</array>";
    return text + "</dict></plist>";
}

// The library builds, copies and frees trees recursively and expands every reference to a
// shared object again: without these limits a small block could exhaust the host's stack or heap.
TEST(Dictionary, RefusesListsThatWouldExhaustTheHost)
{
    const auto bytesOf = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    std::vector<uint8_t> dangling = binaryList({container(0xD, {1, 7}), {0x51, 'a'}});
    std::vector<uint8_t> longString =
        binaryList({container(0xD, {1, 2}), {0x51, 'a'}, {0x5F, 0x12, 0x7F, 0xFF, 0xFF, 0xFF, 'b'}});
    // Object 2 is an array whose one element is itself, so expanding it would never end.
    std::vector<uint8_t> cycle = binaryList({container(0xD, {1, 2}), {0x51, 'a'}, container(0xA, {2})});

    // The root dictionary uses up one level, so kMaxPlistDepth - 1 arrays below it sit exactly at
    // the limit. Sharing is judged by expanded size: 12 levels of fanout 2 give 4,095 arrays,
    // while 24 levels give 16,777,215 from just 26 objects.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
    } rows[] = {
        {"binary at the depth limit", nested(kMaxPlistDepth - 1, 1), true},
        {"binary one level deeper", nested(kMaxPlistDepth, 1), false},
        {"binary nested 100000 deep", nested(100000, 1), false},
        {"binary sharing that stays small", nested(12, 2), true},
        {"binary sharing that expands past the node limit", nested(24, 2), false},
        {"binary reference cycle", cycle, false},
        {"binary dangling reference", dangling, false},
        {"binary string longer than the list", longString, false},
        {"XML nested 100 deep", bytesOf(xmlNested(100)), true},
        {"XML nested 100000 deep", bytesOf(xmlNested(100000)), false},
        {"XML closing tags hidden in comments do not count", bytesOf(xmlNested(200, "<!-- </array> -->")), false},
        {"XML attribute value holding '>'", bytesOf("<plist version=\"1>0\"><dict/></plist>"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The limit check alone and the whole parser must reach the same verdict, and accepted
        // rows show that lists inside the limits still get through.
        EXPECT_EQ(withinPlistLimits(row.bytes.data(), row.bytes.size()), row.accepted);
        EXPECT_EQ(Dictionary::parse(row.bytes.data(), row.bytes.size()) != nullptr, row.accepted);
    }
}

}  // namespace
}  // namespace corvane::desktop::state
