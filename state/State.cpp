/*
 * Turns an effect's parameters, preset and bypass flag into a byte block and back. Saving runs
 * from write, which fills a Dictionary, to encode, which adds the bypass flag and puts a header
 * before the binary form. Loading runs from readBlock through decode to a parsed Dictionary, which
 * read turns into a Saved without changing the effect; apply then pushes that into it. Bypass
 * travels outside Saved, so a caller fetches it separately with bypassIn.
 */
#include "state/State.h"

#include "effect/Basics.h"
#include "state/Dictionary.h"
#include "state/Text.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::desktop::state {

namespace {

// Both directions share these keys, so changing one leaves the matching entry of already saved
// states unread.
constexpr char kParametersKey[] = "CorvaneDevezParameters";
constexpr char kPresetNumberKey[] = "CorvaneDevezPresetNumber";
constexpr char kPresetNameKey[] = "CorvaneDevezPresetName";
constexpr char kBypassKey[] = "CorvaneDevezBypass";

constexpr uint8_t kMagic[4] = {'Z', 'R', 'S', '1'};
// Four magic bytes, then the payload length in four bytes.
constexpr size_t kHeaderBytes = 8;
// Longest preset name read back, in bytes (a 512-byte C string); longer names read as empty.
constexpr size_t kMaxPresetNameBytes = 511;

// A stored number, as a 32-bit float only when nothing is lost on the way. NaN fails the
// comparison and is skipped like any other inexact value.
std::optional<float> exactFloat(const Dictionary& dictionary, std::string_view key)
{
    if (const auto real = dictionary.real(key)) {
        const float f = static_cast<float>(*real);
        if (static_cast<double>(f) == *real)
            return f;
        return std::nullopt;
    }
    if (const auto integer = dictionary.integer(key)) {
        // 16777217 rounds to 16777216 here, fails the comparison below and yields nullopt.
        const float f = static_cast<float>(*integer);
        // Rounding may carry a value up to 2^63, which no int64 holds: converting it back
        // would be undefined, and it is not exact anyway.
        if (f < 9.2233720368547758e18f && static_cast<int64_t>(f) == *integer)
            return f;
    }
    return std::nullopt;
}

// A number read as a 64-bit integer (reals truncate toward zero, saturating), then cut to
// its low 32 bits.
std::optional<int32_t> presetNumberIn(const Dictionary& dictionary)
{
    int64_t wide = 0;
    if (const auto integer = dictionary.integer(kPresetNumberKey)) {
        wide = *integer;
    } else if (const auto real = dictionary.real(kPresetNumberKey)) {
        const double d = *real;
        // NaN fails both range comparisons below, so without this case it would reach the integer
        // cast, which is undefined for it.
        if (std::isnan(d))
            wide = 0;
        else if (d >= 9.2233720368547758e18)
            wide = INT64_MAX;
        else if (d <= -9.2233720368547758e18)
            wide = INT64_MIN;
        else
            wide = static_cast<int64_t>(d);
    } else {
        return std::nullopt;
    }
    // 4294967297 becomes 1 and 4294967295 becomes -1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide) & 0xffffffffu));
}

}  // namespace

void write(const Effect& effect, Dictionary& dictionary)
{
    Dictionary parameters;
    for (const ParamSpec& spec : effect.params()) {
        // Keys are the decimal parameter ids. Parameters left out here get their defaults in read.
        if (spec.saved)
            parameters.setFloat(std::to_string(spec.id), effect.value(spec.id));
    }
    // Stores a copy, so the parameters must be complete by now.
    dictionary.setDictionary(kParametersKey, parameters);

    const PresetInfo preset = effect.currentPreset();
    dictionary.setInteger(kPresetNumberKey, static_cast<int64_t>(preset.number));
    dictionary.setString(kPresetNameKey, preset.name);

    effect.writeExtraState(dictionary);
}

Saved read(const Effect& effect, const Dictionary* dictionary)
{
    Saved saved;
    if (!dictionary)
        return saved;

    // Without this sub-dictionary no values are collected, not even defaults, and apply then sets
    // no parameter.
    if (const auto parameters = dictionary->dictionary(kParametersKey)) {
        for (const ParamSpec& spec : effect.params()) {
            if (spec.saved) {
                // A missing or inexact value is left out rather than replaced by the default, so
                // apply does not set that parameter.
                if (const auto value = exactFloat(*parameters, std::to_string(spec.id)))
                    saved.values.emplace_back(spec.id, *value);
            } else if (!endsWith(spec.dawIdentifier, "Reset")) {
                saved.values.emplace_back(spec.id, spec.defaultValue);
            }
        }
    }

    // A stored name counts only beside a readable number.
    if (const auto number = presetNumberIn(*dictionary)) {
        saved.hasPreset = true;
        saved.presetNumber = *number;
        if (auto name = dictionary->string(kPresetNameKey)) {
            // The XML reader passes any bytes through, and the binary writer would mangle
            // a malformed name on the next save.
            if (name->size() <= kMaxPresetNameBytes && isUtf8(*name)) {
                // Callers hand the name on as a C string; cut it where such a reader would.
                name->resize(std::strlen(name->c_str()));
                saved.presetName = std::move(*name);
            }
        }
        // A number that indexes the effect's own presets takes its name from that table,
        // overriding the stored one; a negative or too large number keeps the stored name.
        const auto& presets = effect.presets();
        if (saved.presetNumber >= 0 && static_cast<size_t>(saved.presetNumber) < presets.size())
            saved.presetName = presets[static_cast<size_t>(saved.presetNumber)].name;
    }
    return saved;
}

bool bypassIn(const Dictionary* dictionary)
{
    // An integer 1 under this key still reads as false, since Dictionary does not convert between
    // types.
    return dictionary && dictionary->boolean(kBypassKey).value_or(false);
}

bool apply(Effect& effect, const Saved& saved)
{
    bool latencyChanged = false;
    // setValue stands left of || so that it runs for every value; the other way round, the first
    // latency change would short-circuit the rest.
    for (const auto& [id, value] : saved.values)
        latencyChanged = effect.setValue(id, value) || latencyChanged;
    if (saved.hasPreset)
        effect.setCurrentPreset({saved.presetNumber, saved.presetName});
    return latencyChanged;
}

std::vector<uint8_t> encode(const Effect& effect, bool bypass)
{
    Dictionary dictionary;
    write(effect, dictionary);
    dictionary.setBool(kBypassKey, bypass);
    // If serialisation fails this is empty, and the result is a bare header with length 0, which
    // decode refuses.
    const std::vector<uint8_t> payload = dictionary.toBinary();

    const auto n = static_cast<uint32_t>(payload.size());
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    out.reserve(kHeaderBytes + payload.size());
    // Most significant byte first: a length of 300 is written as 00 00 01 2C.
    out.push_back(static_cast<uint8_t>(n >> 24));
    out.push_back(static_cast<uint8_t>(n >> 16));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Needs at least kHeaderBytes readable bytes. A wrong magic gives 0, the same as an empty payload,
// and both callers refuse 0.
uint32_t payloadLength(const uint8_t* bytes)
{
    if (std::memcmp(bytes, kMagic, 4) != 0)
        return 0;
    return (static_cast<uint32_t>(bytes[4]) << 24) | (static_cast<uint32_t>(bytes[5]) << 16) |
           (static_cast<uint32_t>(bytes[6]) << 8) | static_cast<uint32_t>(bytes[7]);
}

std::unique_ptr<Dictionary> decode(const uint8_t* bytes, size_t length)
{
    if (!bytes || length <= kHeaderBytes)
        return nullptr;
    const uint32_t n = payloadLength(bytes);
    // The check above keeps this subtraction from wrapping. Bytes after the payload are ignored.
    if (n < 1 || n > length - kHeaderBytes)
        return nullptr;
    return Dictionary::parse(bytes + kHeaderBytes, n);
}

std::unique_ptr<Dictionary> readBlock(const std::function<int64_t(uint8_t* out, size_t want)>& read)
{
    // One call may deliver less than asked, so this repeats until the buffer is full; zero, a
    // negative count or one larger than requested fails the whole read.
    auto readFully = [&read](uint8_t* out, size_t length) {
        for (size_t have = 0; have < length;) {
            const int64_t got = read(out + have, length - have);
            if (got <= 0 || static_cast<uint64_t>(got) > length - have)
                return false;
            have += static_cast<size_t>(got);
        }
        return true;
    };
    uint8_t header[kHeaderBytes];
    if (!readFully(header, sizeof header))
        return nullptr;
    // The length is bounded before it sizes the allocation. Only header and payload are requested,
    // so whatever follows in the stream is not consumed.
    const uint32_t payload = payloadLength(header);
    if (payload < 1 || payload > kMaxPayloadBytes)
        return nullptr;
    std::vector<uint8_t> block(kHeaderBytes + static_cast<size_t>(payload));
    // decode expects the whole block, so the header already consumed goes back in front of the
    // payload.
    std::memcpy(block.data(), header, kHeaderBytes);
    if (!readFully(block.data() + kHeaderBytes, payload))
        return nullptr;
    return decode(block.data(), block.size());
}

}  // namespace corvane::desktop::state
