// An owned property-list dictionary: the key-value record behind the saved state, user
// preset files and an effect's extra state. The property-list library stays behind this
// header; the node is held as an opaque pointer.
//
// Every Dictionary owns its whole tree. Sub-dictionaries go in and come out as copies, so
// no view can outlive the node it points into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::desktop::state {

class Dictionary {
public:
    // Property-list value types as the state code tells them apart. CoreFoundation keeps
    // booleans apart from numbers, and so do we: a Boolean is not a Number.
    enum class Type { Missing, Boolean, Integer, Real, String, Dictionary, Other };

    Dictionary();  // empty and mutable
    ~Dictionary();
    Dictionary(const Dictionary& other);
    Dictionary& operator=(const Dictionary& other);
    Dictionary(Dictionary&& other) noexcept;
    Dictionary& operator=(Dictionary&& other) noexcept;

    // A property list in binary or XML form whose root is a dictionary; null otherwise, and
    // null for lists nested or shared beyond the limits of state/PlistLimits.h, and for XML
    // whose number text is malformed ("12abc", "-30,5", "", out of int64's range). Numbers
    // read the same under every process and thread locale.
    static std::unique_ptr<Dictionary> parse(const uint8_t* bytes, size_t length);
    // The binary form ("bplist00"); empty when serialisation fails. Reals that are exact
    // 32-bit floats are written as 4-byte reals.
    std::vector<uint8_t> toBinary() const;
    // The XML form, as the other platform's dictionary-to-file writer produces it; empty when
    // serialisation fails.
    std::vector<uint8_t> toXml() const;

    size_t size() const;
    bool contains(std::string_view key) const;
    Type type(std::string_view key) const;
    bool isNumber(std::string_view key) const;  // Integer or Real

    void setFloat(std::string_view key, float value);
    void setDouble(std::string_view key, double value);
    void setInteger(std::string_view key, int64_t value);
    void setString(std::string_view key, std::string_view utf8);
    void setBool(std::string_view key, bool value);
    void setDictionary(std::string_view key, const Dictionary& value);  // stores a copy
    void remove(std::string_view key);

    // Each answers nullopt when the key is missing or holds another type; no conversion
    // between types happens here.
    std::optional<int64_t> integer(std::string_view key) const;  // 64-bit two's complement
    std::optional<double> real(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;  // UTF-8, may hold NULs
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<Dictionary> dictionary(std::string_view key) const;  // a copy

private:
    explicit Dictionary(void* node);
    void* item(std::string_view key) const;
    void put(std::string_view key, void* item);

    void* node_;  // plist_t of type PLIST_DICT, owned; null only once moved from
};

}  // namespace corvane::desktop::state
