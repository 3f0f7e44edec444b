// [SECTION] helpers: block builder, fixture files, a small effect with reset-action parameters
// [SECTION] byte block
// [SECTION] write and the round trip
// [SECTION] read
// [SECTION] blocks from another writer

#include "state/State.h"

#include "compressor/CompressorEffect.h"
#include "effect/ParamTable.h"
#include "state/Dictionary.h"
#include "tests/support/EffectSnapshot.h"
#include "tests/support/StubEffect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace corvane::desktop::state {
namespace {

// [SECTION] helpers ---------------------------------------------------------------------------

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Keys of the root dictionary, written out literally so that renaming one in the writer fails
// these tests. The first leads to a nested dictionary whose keys are parameter ids in decimal.
constexpr char kParameters[] = "CorvaneDevezParameters";
constexpr char kPresetNumber[] = "CorvaneDevezPresetNumber";
constexpr char kPresetName[] = "CorvaneDevezPresetName";
constexpr char kBypass[] = "CorvaneDevezBypass";

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Frames a payload as encode does: four magic bytes, a big-endian 32-bit length, then the payload.
// A payload of 300 bytes gets the length 00 00 01 2C. Passing announced replaces only the length
// field, which lets the malformed cases make the header disagree with what follows.
Bytes block(const Bytes& payload, std::optional<uint32_t> announced = std::nullopt)
{
    const uint32_t n = announced.value_or(static_cast<uint32_t>(payload.size()));
    Bytes out = {'Z', 'R', 'S', '1', static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                 static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    for (uint8_t b : payload)  // not insert(): GCC 12 warns falsely about an empty range
        out.push_back(b);
    return out;
}

// The environment variable wins over the directory compiled in. A file that cannot be opened
// yields an empty vector rather than an error, so callers have to check the size before decoding.
Bytes fixture(const std::string& name)
{
    const char* root = std::getenv("CORVANE_SOURCE_DIR");
    const std::string dir = root ? std::string(root) + "/tests/fixtures" : CORVANE_FIXTURE_DIR;
    std::ifstream in(dir + "/state/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::unique_ptr<Dictionary> decoded(const Bytes& bytes)
{
    return decode(bytes.data(), bytes.size());
}

// A minimal effect whose parameters exercise the rules the compressor's table does not:
// a reset-action parameter and unsaved parameters with near-miss identifiers.
class RuleEffect final : public testsupport::StubEffect {
public:
    // Only gain is saved. read leaves out unsaved parameters whose identifier ends in Reset, here
    // 2 and 5, and returns the other unsaved ones, 3 and 4, to their defaults. Those defaults are
    // nonzero, which makes the return visible in the expected lists.
    RuleEffect()
    {
        add(1, "gain", true, 0.0f);
        add(2, "panicReset", false, 0.5f);
        add(3, "panicreset", false, 0.25f);  // the suffix is case-sensitive
        add(4, "ResetTime", false, 7.0f);
        add(5, "Reset", false, 1.0f);
        addPreset({"Init", {}});
    }

    void writeExtraState(Dictionary& dictionary) const override { dictionary.setInteger("RuleExtra", 7); }

private:
    void add(uint32_t id, const char* dawIdentifier, bool saved, float defaultValue)
    {
        ParamSpec spec;
        spec.id = id;
        spec.dawIdentifier = dawIdentifier;
        spec.minValue = -100.0f;
        spec.maxValue = 100.0f;
        spec.defaultValue = defaultValue;
        spec.saved = saved;
        addParam(spec);
    }
};

using testsupport::snapshot;
using Snapshot = testsupport::EffectSnapshot;

// [SECTION] byte block ------------------------------------------------------------------------

TEST(StateBlock, HeaderCarriesMagicAndBigEndianLength)
{
    // The payload grows with the preset name; find the name that makes it 300 bytes.
    RuleEffect small;
    // The loop lengthens the name until the block has 308 bytes, 8 of header and 300 of payload.
    // 300 is 0x12C, which needs two length bytes and so exposes a swapped order. Should the layout
    // ever skip this size, the assertion after the loop stops the test.
    Bytes bytes;
    for (size_t n = 0; n < 300 && bytes.size() != 308; ++n) {
        small.setCurrentPreset({-1, std::string(n, 'x')});
        bytes = encode(small, false);
    }
    ASSERT_EQ(bytes.size(), 308u);
    EXPECT_THAT(Bytes(bytes.begin(), bytes.begin() + 8),
                ElementsAreArray({0x5A, 0x52, 0x53, 0x31, 0x00, 0x00, 0x01, 0x2C}));
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 16), bytesOf("bplist00"));

    // All four length bytes are used once the payload passes 64 KiB.
    auto effect = createEffect();
    effect->setCurrentPreset({-1, std::string(70000, 'y')});
    bytes = encode(*effect, true);
    EXPECT_EQ(payloadLength(bytes.data()), bytes.size() - 8);
    EXPECT_GT(bytes.size(), 65536u + 8u);
}

TEST(StateBlock, PayloadLengthNeedsTheMagic)
{
    // Four different bytes make a misplaced shift visible. With the wrong magic the answer is 0,
    // not the number in the length field.
    const Bytes good = {'Z', 'R', 'S', '1', 0x01, 0x02, 0x03, 0x04};
    const Bytes wrong = {'Z', 'R', 'S', '2', 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(payloadLength(good.data()), 0x01020304u);
    EXPECT_EQ(payloadLength(wrong.data()), 0u);
}

TEST(StateBlock, MalformedBlocksAreRefusedAndChangeNothing)
{
    auto source = createEffect();
    const Bytes good = encode(*source, false);
    // Without its 8-byte header the payload can be damaged and framed again with a matching
    // length, so the fault lies in the list and not in the header.
    const Bytes payload(good.begin() + 8, good.end());

    Bytes badMagic = good;
    badMagic[3] = '2';
    Bytes lowerMagic = good;
    lowerMagic[0] = 'z';
    Bytes cutPayload(payload.begin(), payload.end() - 1);
    // The trailer's last eight bytes locate the offset table; point it past the end.
    Bytes badOffsets = payload;
    // The offset becomes 2^64 - 1, so adding to it in 64 bits would wrap around to a small number
    // that looks in range.
    for (size_t i = badOffsets.size() - 8; i < badOffsets.size(); ++i)
        badOffsets[i] = 0xFF;
    // A valid list apart from its root: byte 8 is an empty array, byte 9 the one-entry offset
    // table, and the trailer points back to 9. Only the kind of the root can get it refused.
    const Bytes binaryArray = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xA0, 0x08, 0, 0, 0, 0, 0, 0, 1,
                               1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    const std::string xmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";

    // The rows go from the header inwards: lengths that disagree with the bytes, wrong magic,
    // payloads that are no list, lists with another root, and last a well-formed dictionary with a
    // bad number inside. In block({}, 1) the header promises one byte and none follows.
    const struct {
        const char* name;
        Bytes bytes;
    } rows[] = {
        {"empty", {}},
        {"header only", Bytes(good.begin(), good.begin() + 8)},
        {"header announcing one byte that is absent", block({}, 1)},
        {"announced length one past the end", Bytes(good.begin(), good.end() - 1)},
        {"announced length 0", block(payload, 0)},
        {"announced length 2^32-1", block(payload, 0xFFFFFFFFu)},
        {"wrong magic", badMagic},
        {"magic in lower case", lowerMagic},
        {"payload is not a property list", block(bytesOf("not a property list"))},
        {"binary payload cut short", block(cutPayload)},
        {"binary magic only", block(bytesOf("bplist00"))},
        {"binary offset table out of range", block(badOffsets)},
        {"binary root is an array", block(binaryArray)},
        {"XML root is an array", block(bytesOf(xmlHead + "<array/></plist>"))},
        {"XML root is a string", block(bytesOf(xmlHead + "<string>x</string></plist>"))},
        {"XML dictionary unterminated", block(bytesOf(xmlHead + "<dict><key>a</key>"))},
        // Read as -1 and -30 by the XML reader: Ratio would fall to 1:1, Threshold move.
        {"XML integer past the 64-bit range",
         block(bytesOf(xmlHead + "<dict><key>CorvaneDevezParameters</key><dict><key>1</key>"
                                 "<integer>99999999999999999999</integer></dict></dict></plist>"))},
        {"XML real with a decimal comma",
         block(bytesOf(xmlHead + "<dict><key>CorvaneDevezParameters</key><dict><key>0</key>"
                                 "<real>-30,5</real></dict></dict></plist>"))},
    };

    // State that a read would disturb: Listen to Detector is unsaved with a default of 0, so even
    // a block with an empty parameters dictionary would turn it off and make the snapshots differ.
    auto effect = createEffect();
    effect->setValue(compressor::kThresholdId, -30.0f);
    effect->setValue(compressor::kListenDetectorId, 1.0f);
    effect->setCurrentPreset({-4, "Mine"});
    const Snapshot before = snapshot(*effect);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto dictionary = decoded(row.bytes);
        EXPECT_EQ(dictionary, nullptr);
        // The callers' restore path: a refused block reaches neither read nor apply.
        if (dictionary)
            apply(*effect, read(*effect, dictionary.get()));
        EXPECT_EQ(snapshot(*effect), before);
    }
    EXPECT_EQ(decode(nullptr, 64), nullptr);
}

// The announced length is a minimum for the buffer, not an exact match: four extra bytes pass
// here, while one missing byte is refused in the test above.
TEST(StateBlock, AcceptsExactLengthTrailingBytesAndXml)
{
    auto effect = createEffect();
    Bytes good = encode(*effect, true);
    EXPECT_NE(decoded(good), nullptr);
    good.insert(good.end(), {0xDE, 0xAD, 0xBE, 0xEF});  // bytes after the payload are ignored
    EXPECT_NE(decoded(good), nullptr);

    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
        "<key>CorvaneDevezBypass</key><true/></dict></plist>";
    const auto dictionary = decoded(block(bytesOf(xml)));
    ASSERT_NE(dictionary, nullptr);
    EXPECT_TRUE(bypassIn(dictionary.get()));
}

// [SECTION] write and the round trip ----------------------------------------------------------

TEST(StateWrite, WritesSavedParametersPresetAndExtraState)
{
    auto effect = createEffect();
    effect->setCurrentPreset({-2, "Bass \xC3\xA4 Keys"});
    const auto dictionary = decoded(encode(*effect, true));
    ASSERT_NE(dictionary, nullptr);

    const auto parameters = dictionary->dictionary(kParameters);
    ASSERT_TRUE(parameters.has_value());
    size_t savedCount = 0;
    // Walks the effect's own table, so new parameters are covered without editing the test. A
    // saved value must be stored as a real equal to the float widened to double, which loses
    // nothing.
    for (const ParamSpec& spec : effect->params()) {
        const std::string key = std::to_string(spec.id);
        if (spec.saved) {
            ++savedCount;
            EXPECT_EQ(parameters->real(key), static_cast<double>(effect->value(spec.id))) << key;
        } else {
            EXPECT_FALSE(parameters->contains(key)) << key;
        }
    }
    // Together with the loop this rules out stray keys: the dictionary holds the saved ids and
    // nothing else.
    EXPECT_EQ(parameters->size(), savedCount);
    EXPECT_FALSE(parameters->contains(std::to_string(compressor::kListenDetectorId)));
    EXPECT_EQ(dictionary->integer(kPresetNumber), -2);
    EXPECT_EQ(dictionary->string(kPresetName), "Bass \xC3\xA4 Keys");
    EXPECT_EQ(dictionary->boolean(kBypass), true);

    RuleEffect rules;
    // The bypass flag is an argument of encode and not of write, so a dictionary filled by write
    // alone carries no bypass state.
    Dictionary preset;  // a user preset: write alone adds no bypass entry
    write(rules, preset);
    EXPECT_EQ(preset.integer("RuleExtra"), 7);
    EXPECT_FALSE(preset.contains(kBypass));
}

TEST(StateRoundTrip, EveryParameterAtRandomValues)
{
    std::mt19937 rng(20261220);
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        auto source = createEffect();
        for (const ParamSpec& spec : source->params()) {
            float v;
            // Listed and boolean parameters take whole steps, both ends included: a range of 0 to
            // 3 draws 0, 1, 2 or 3. The others draw a float between their limits, which must come
            // back exactly equal.
            if (!spec.list.empty() || spec.unit == ZRUnitBoolean) {
                std::uniform_int_distribution<int> index(0, static_cast<int>(spec.maxValue - spec.minValue));
                v = spec.minValue + static_cast<float>(index(rng));
            } else {
                v = std::uniform_real_distribution<float>(spec.minValue, spec.maxValue)(rng);
            }
            source->setValue(spec.id, v);
        }
        // Bypass alternates, and every third round uses a factory preset. Its name has to match
        // the effect's own list, since read replaces the stored name for factory numbers. Round 0
        // gives 4 and Bus Glue, round 1 gives -2 and User 1.
        const bool bypass = round % 2 == 0;
        const PresetInfo preset = round % 3 == 0 ? PresetInfo{4, "Bus Glue"}
                                                 : PresetInfo{-1 - round, "User " + std::to_string(round)};
        source->setCurrentPreset(preset);

        auto target = createEffect();
        const auto dictionary = decoded(encode(*source, bypass));
        ASSERT_NE(dictionary, nullptr);
        apply(*target, read(*target, dictionary.get()));

        for (const ParamSpec& spec : target->params()) {
            // Unsaved parameters were randomised in the source as well, so finding the default in
            // the target shows that their values did not travel.
            const float expected = spec.saved ? source->value(spec.id) : spec.defaultValue;
            EXPECT_EQ(target->value(spec.id), expected) << spec.dawIdentifier;
        }
        EXPECT_EQ(target->currentPreset().number, preset.number);
        EXPECT_EQ(target->currentPreset().name, preset.name);
        EXPECT_EQ(bypassIn(dictionary.get()), bypass);
    }
}

TEST(StateRoundTrip, ApplyReportsLatencyChanges)
{
    auto source = createEffect();
    source->setValue(compressor::kLookaheadId, 5.0f);
    auto target = createEffect();
    const auto dictionary = decoded(encode(*source, false));
    EXPECT_TRUE(apply(*target, read(*target, dictionary.get())));

    // With the lookahead entry taken out nothing moves the latency: the target keeps the lookahead
    // from the first apply, and the result is false.
    Saved withoutLookahead = read(*target, dictionary.get());
    std::erase_if(withoutLookahead.values, [](const auto& v) { return v.first == compressor::kLookaheadId; });
    EXPECT_FALSE(apply(*target, withoutLookahead));
}

// [SECTION] read ------------------------------------------------------------------------------

std::optional<float> readThreshold(void (*store)(Dictionary&))
{
    Dictionary parameters;
    store(parameters);
    Dictionary root;
    root.setDictionary(kParameters, parameters);
    auto effect = createEffect();
    for (const auto& [id, value] : read(*effect, &root).values) {
        if (id == compressor::kThresholdId)
            return value;
    }
    return std::nullopt;
}

TEST(StateRead, ParameterValueMustBeAnExactFloat)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // A number is taken only if a float holds it exactly. -0.15625 is -5/32 and passes, 0.1 does
    // not. A float has 24 significant bits, so 2^24 passes and 2^24 + 1 is dropped; -2^63 is a
    // power of two and passes, while 2^63 - 1 would round up to 2^63. Infinity passes, NaN does
    // not, and strings and booleans are not converted.
    const struct {
        const char* name;
        void (*store)(Dictionary&);
        std::optional<float> expected;
    } rows[] = {
        {"float", [](Dictionary& d) { d.setFloat("0", -12.5f); }, -12.5f},
        {"double holding an exact float", [](Dictionary& d) { d.setDouble("0", -0.15625); }, -0.15625f},
        {"double with no exact float", [](Dictionary& d) { d.setDouble("0", 0.1); }, std::nullopt},
        {"integer", [](Dictionary& d) { d.setInteger("0", -3); }, -3.0f},
        {"integer 2^24", [](Dictionary& d) { d.setInteger("0", 16777216); }, 16777216.0f},
        {"integer 2^24+1", [](Dictionary& d) { d.setInteger("0", 16777217); }, std::nullopt},
        {"integer -2^63", [](Dictionary& d) { d.setInteger("0", std::numeric_limits<int64_t>::min()); },
         -9.223372036854775808e18f},
        {"integer 2^63-1", [](Dictionary& d) { d.setInteger("0", std::numeric_limits<int64_t>::max()); },
         std::nullopt},
        {"NaN", [](Dictionary& d) { d.setDouble("0", std::nan("")); }, std::nullopt},
        {"infinity (clamped later by setValue)", [](Dictionary& d) { d.setDouble("0", HUGE_VAL); }, kInf},
        {"string", [](Dictionary& d) { d.setString("0", "-12"); }, std::nullopt},
        {"boolean", [](Dictionary& d) { d.setBool("0", true); }, std::nullopt},
        {"dictionary", [](Dictionary& d) { d.setDictionary("0", Dictionary()); }, std::nullopt},
        {"missing", [](Dictionary&) {}, std::nullopt},
        {"key with a leading zero", [](Dictionary& d) { d.setFloat("00", -6.0f); }, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readThreshold(row.store), row.expected);
    }
}

TEST(StateRead, ValuesFollowTheEffectsParameterOrder)
{
    Dictionary parameters;
    // Stored in descending order on purpose: the result must follow the effect's table, where 1
    // comes before 26 and 26 before 904.
    parameters.setFloat("904", 1.0f);
    parameters.setFloat("26", 2.0f);
    parameters.setFloat("1", 4.0f);
    parameters.setFloat("999", 5.0f);  // no such parameter
    parameters.setFloat("abc", 6.0f);
    parameters.setFloat("-1", 7.0f);
    parameters.setFloat(std::to_string(compressor::kListenDetectorId), 1.0f);  // not saved
    Dictionary root;
    root.setDictionary(kParameters, parameters);

    auto effect = createEffect();
    const Saved saved = read(*effect, &root);
    // Listen to Detector was stored as 1 but is not a saved parameter, so its default 0 appears
    // instead, at its own place in the table. The keys 999, abc and -1 leave no trace.
    const ValueList expected = {{compressor::kRatioId, 4.0f}, {compressor::kListenDetectorId, 0.0f},
                                {compressor::kDetectionId, 2.0f}, {904, 1.0f}};
    EXPECT_EQ(saved.values, expected);
    EXPECT_FALSE(saved.hasPreset);
}

TEST(StateRead, UnsavedParametersReturnToDefaultsUnlessReset)
{
    Dictionary parameters;
    // The five ids are offered the same value, and only the saved one may take it. 3 and 4 come
    // back with their defaults; 2 and 5 are missing from the list, so applying it does not touch
    // them.
    for (const char* key : {"1", "2", "3", "4", "5"})
        parameters.setFloat(key, 9.0f);
    Dictionary root;
    root.setDictionary(kParameters, parameters);

    RuleEffect effect;
    const ValueList expected = {{1, 9.0f}, {3, 0.25f}, {4, 7.0f}};
    EXPECT_EQ(read(effect, &root).values, expected);

    // An empty parameters dictionary still resets; a missing or mistyped one touches nothing.
    Dictionary empty;
    empty.setDictionary(kParameters, Dictionary());
    const ValueList defaults = {{3, 0.25f}, {4, 7.0f}};
    EXPECT_EQ(read(effect, &empty).values, defaults);
    Dictionary mistyped;
    mistyped.setString(kParameters, "1=9");
    // The preset is read independently of the parameters, so a mistyped parameters entry empties
    // the value list without losing the preset.
    mistyped.setInteger(kPresetNumber, -1);
    EXPECT_THAT(read(effect, &mistyped).values, IsEmpty());
    EXPECT_TRUE(read(effect, &mistyped).hasPreset);
    EXPECT_THAT(read(effect, nullptr).values, IsEmpty());
    EXPECT_FALSE(read(effect, nullptr).hasPreset);
}

TEST(StateRead, PresetNumberSelectsTheName)
{
    using D = Dictionary;
    // hasPreset depends on the number alone; without a usable one the name is dropped and the
    // fields stay 0 and empty. Factory numbers, up to 8 in these rows, bring the effect's own
    // name. A real loses its fraction (3.75 gives 3), and an integer keeps its low 32 bits: 2^32 +
    // 5 gives 5, and -2^32 - 2 gives -2.
    const struct {
        const char* name;
        void (*store)(Dictionary&);
        bool hasPreset;
        int32_t number;
        std::string presetName;
    } rows[] = {
        {"factory number takes the factory name",
         [](D& d) { d.setInteger(kPresetNumber, 2); d.setString(kPresetName, "Drums (old)"); }, true, 2, "Drums"},
        {"factory number without a name", [](D& d) { d.setInteger(kPresetNumber, 8); }, true, 8, "Limiting"},
        {"user preset keeps its name",
         [](D& d) { d.setInteger(kPresetNumber, -3); d.setString(kPresetName, "Mine"); }, true, -3, "Mine"},
        {"number past the factory list keeps its name",
         [](D& d) { d.setInteger(kPresetNumber, 9); d.setString(kPresetName, "Nine"); }, true, 9, "Nine"},
        {"name without a number is not read", [](D& d) { d.setString(kPresetName, "Orphan"); }, false, 0, ""},
        {"number stored as a string", [](D& d) { d.setString(kPresetNumber, "2"); }, false, 0, ""},
        {"number stored as a boolean", [](D& d) { d.setBool(kPresetNumber, true); }, false, 0, ""},
        {"real number truncates", [](D& d) { d.setDouble(kPresetNumber, 3.75); }, true, 3, "Bass"},
        {"64-bit number is cut to 32 bits",
         [](D& d) { d.setInteger(kPresetNumber, (int64_t{1} << 32) + 5); }, true, 5, "Mastering"},
        {"64-bit negative number is cut to 32 bits",
         [](D& d) { d.setInteger(kPresetNumber, -(int64_t{1} << 32) - 2); }, true, -2, ""},
        {"name of the wrong type",
         [](D& d) { d.setInteger(kPresetNumber, -1); d.setInteger(kPresetName, 5); }, true, -1, ""},
    };
    auto effect = createEffect();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Dictionary root;
        row.store(root);
        const Saved saved = read(*effect, &root);
        EXPECT_EQ(saved.hasPreset, row.hasPreset);
        EXPECT_EQ(saved.presetNumber, row.number);
        EXPECT_EQ(saved.presetName, row.presetName);
        EXPECT_THAT(saved.values, IsEmpty());
    }
}

TEST(StateRead, UserPresetNameMustBeShortWellFormedUtf8)
{
    const std::string everyLength = "\xC3\xA4\xE2\x80\x94\xF0\x9D\x84\x9E";  // 2, 3 and 4 bytes
    // A name that fails the check is replaced by an empty one as a whole, not shortened. C0 AF
    // spends two bytes on a one-byte character, ED A0 80 encodes the surrogate U+D800, and the F0
    // sequence lacks its fourth byte. The explicit length 5 is needed to get the NUL into the
    // std::string.
    const struct {
        const char* name;
        std::string stored;
        std::string expected;
    } rows[] = {
        {"511 bytes are kept", std::string(511, 'n'), std::string(511, 'n')},
        {"512 bytes read as empty", std::string(512, 'n'), ""},
        {"characters of every length are kept", everyLength, everyLength},
        {"Latin-1 reads as empty", "Caf\xE9", ""},
        {"overlong form reads as empty", "\xC0\xAF", ""},
        {"surrogate reads as empty", "\xED\xA0\x80", ""},
        {"character cut short reads as empty", "ab\xF0\x9D\x84", ""},
        {"embedded NUL ends the name, as for a C string", std::string("ab\0cd", 5), "ab"},
    };
    auto effect = createEffect();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Dictionary root;
        root.setInteger(kPresetNumber, -1);
        root.setString(kPresetName, row.stored);
        EXPECT_EQ(read(*effect, &root).presetName, row.expected);
    }
}

TEST(StateRead, BypassOnlyFromATrueBoolean)
{
    // Nothing is converted to true: a number or a string under the key reads as not bypassed, just
    // like a missing key.
    const struct {
        const char* name;
        void (*store)(Dictionary&);
        bool expected;
    } rows[] = {
        {"true", [](Dictionary& d) { d.setBool(kBypass, true); }, true},
        {"false", [](Dictionary& d) { d.setBool(kBypass, false); }, false},
        {"missing", [](Dictionary&) {}, false},
        {"number 1", [](Dictionary& d) { d.setInteger(kBypass, 1); }, false},
        {"string", [](Dictionary& d) { d.setString(kBypass, "true"); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Dictionary root;
        row.store(root);
        EXPECT_EQ(bypassIn(&root), row.expected);
    }
    EXPECT_FALSE(bypassIn(nullptr));
}

// [SECTION] blocks from another writer --------------------------------------------------------

TEST(StateFixtures, BlocksFromAnotherWriterReadAsStored)
{
    using namespace compressor;
    // The expected lists must follow the effect's table order, because ValueList is compared in
    // sequence.
    const struct {
        const char* file;
        ValueList values;
        int32_t presetNumber;
        std::string presetName;
        bool bypass;
    } rows[] = {
        // Integers read as floats; 0.1, 2^24+1, a string and a boolean are skipped; the unsaved
        // Listen to Detector returns to its default; a stale factory name is replaced.
        {"binary-mixed.zrs",
         {{kThresholdId, -18.0f}, {kRatioId, 3.0f}, {kReleaseId, 80.5f}, {kListenDetectorId, 0.0f}, {901, 3.0f}},
         2, "Drums", true},
        {"xml-user-preset.zrs",
         {{kThresholdId, -20.0f}, {kMixId, 75.0f}, {kDetectorHighPassFreqId, 120.25f}, {kListenDetectorId, 0.0f},
          {900, 1.0f}},
         -3, "Vocals & Keys", false},
        // No parameters dictionary: nothing at all, not even defaults; a UTF-16 name; a
        // bypass stored as a number.
        {"binary-no-parameters.zrs", {}, -7, "B\xC3\xA4sse \xF0\x9D\x84\x9E", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const Bytes bytes = fixture(row.file);
        // Catches a fixture that could not be opened, which arrives as an empty vector, before it
        // looks like a decoding failure.
        ASSERT_GT(bytes.size(), 8u);
        const auto dictionary = decoded(bytes);
        ASSERT_NE(dictionary, nullptr);

        auto effect = createEffect();
        const Saved saved = read(*effect, dictionary.get());
        EXPECT_EQ(saved.values, row.values);
        EXPECT_TRUE(saved.hasPreset);
        EXPECT_EQ(saved.presetNumber, row.presetNumber);
        EXPECT_EQ(saved.presetName, row.presetName);
        EXPECT_EQ(bypassIn(dictionary.get()), row.bypass);

        // Applied, then written by us and read back, the state survives the second trip.
        apply(*effect, saved);
        // This trip uses our own encode, so a difference from the first read points at the writer.
        // Bypass is not part of Saved here: it is passed to encode and read back with bypassIn.
        const auto again = decoded(encode(*effect, row.bypass));
        ASSERT_NE(again, nullptr);
        const Saved reread = read(*effect, again.get());
        // Checked on the effect and not on reread: a fixture value that setValue had clamped would
        // fail here although read returned it as stored.
        for (const auto& [id, value] : row.values)
            EXPECT_EQ(effect->value(id), value) << id;
        EXPECT_EQ(reread.presetNumber, row.presetNumber);
        EXPECT_EQ(reread.presetName, row.presetName);
        EXPECT_EQ(bypassIn(again.get()), row.bypass);
    }
}

}  // namespace
}  // namespace corvane::desktop::state
