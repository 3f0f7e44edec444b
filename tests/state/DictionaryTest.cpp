#include "state/Dictionary.h"

#include <gtest/gtest.h>

#include <cstdint>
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

TEST(Dictionary, EveryTypeSurvivesTheBinaryForm)
{
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    Dictionary sub;
    sub.setInteger("inner", 42);

    Dictionary d;
    d.setFloat("float", 0.1f);
    d.setDouble("double", 0.1);
    d.setInteger("minusOne", -1);
    d.setInteger("min", kMin);
    d.setInteger("max", kMax);
    d.setString("text", "B\xC3\xA4sse \xF0\x9D\x84\x9E");
    d.setString("empty", "");
    d.setBool("yes", true);
    d.setBool("no", false);
    d.setDictionary("sub", sub);

    const std::vector<uint8_t> bytes = d.toBinary();
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");
    const auto back = Dictionary::parse(bytes.data(), bytes.size());
    ASSERT_NE(back, nullptr);

    EXPECT_EQ(back->size(), 10u);
    EXPECT_EQ(back->real("float"), static_cast<double>(0.1f));
    EXPECT_EQ(back->real("double"), 0.1);
    EXPECT_EQ(back->integer("minusOne"), -1);
    EXPECT_EQ(back->integer("min"), kMin);
    EXPECT_EQ(back->integer("max"), kMax);
    EXPECT_EQ(back->string("text"), "B\xC3\xA4sse \xF0\x9D\x84\x9E");
    EXPECT_EQ(back->string("empty"), "");
    EXPECT_EQ(back->boolean("yes"), true);
    EXPECT_EQ(back->boolean("no"), false);
    ASSERT_TRUE(back->dictionary("sub").has_value());
    EXPECT_EQ(back->dictionary("sub")->integer("inner"), 42);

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

}  // namespace
}  // namespace corvane::desktop::state
