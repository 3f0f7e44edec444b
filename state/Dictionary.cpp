/*
 * Wraps a property-list tree of the plist library in a value type that owns it. Bytes enter
 * through parse, which checks structural limits before the library sees them, and leave through
 * the two writers, which share one helper. Setters build a fresh node and hand it to put; getters
 * look the node up with item and check its kind with typeOf before reading it. A moved-from object
 * may hold a null node, so the members tolerate one.
 */
#include "state/Dictionary.h"

#include "state/PlistLimits.h"

#include <plist/plist.h>

#include <limits>
#include <locale.h>
#include <utility>

namespace corvane::desktop::state {

namespace {

// Maps a null node to Missing, so a getter's single type comparison rejects both an absent key and
// a value of another kind.
Dictionary::Type typeOf(plist_t item)
{
    if (!item)
        return Dictionary::Type::Missing;
    switch (plist_get_node_type(item)) {
    case PLIST_BOOLEAN: return Dictionary::Type::Boolean;
    case PLIST_UINT: return Dictionary::Type::Integer;
    case PLIST_REAL: return Dictionary::Type::Real;
    case PLIST_STRING: return Dictionary::Type::String;
    case PLIST_DICT: return Dictionary::Type::Dictionary;
    default: return Dictionary::Type::Other;
    }
}

// The XML reader converts <real> text with strtod, which follows the calling thread's
// LC_NUMERIC: in a host running under a decimal-comma locale "-18.5" reads as -18. The parse
// runs with this thread switched to the C locale; nothing else of the process is touched.
class ClassicLocaleScope {
public:
    ClassicLocaleScope()
    {
        // Created on first use and kept for the life of the process, so every parse on any thread
        // shares one locale object.
        static const locale_t classic = newlocale(LC_ALL_MASK, "C", locale_t{});
        // uselocale returns the locale it replaces. If newlocale failed, previous_ stays null and
        // the destructor restores nothing.
        if (classic)
            previous_ = uselocale(classic);
    }
    ~ClassicLocaleScope()
    {
        if (previous_)
            uselocale(previous_);
    }
    ClassicLocaleScope(const ClassicLocaleScope&) = delete;
    ClassicLocaleScope& operator=(const ClassicLocaleScope&) = delete;

private:
    locale_t previous_ = locale_t{};
};

// Runs one of the library's writers and copies its buffer into a vector. The buffer belongs to the
// library, so `release` must be the counterpart of `to`. A null node or a failed write gives an
// empty vector.
std::vector<uint8_t> serialised(plist_t node, void (*to)(plist_t, char**, uint32_t*), void (*release)(char*))
{
    std::vector<uint8_t> out;
    if (!node)
        return out;
    char* data = nullptr;
    uint32_t length = 0;
    to(node, &data, &length);
    if (data && length > 0)
        out.assign(reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + length);
    if (data)
        release(data);
    return out;
}

}  // namespace

Dictionary::Dictionary() : node_(plist_new_dict()) {}

Dictionary::Dictionary(void* node) : node_(node) {}

Dictionary::~Dictionary()
{
    if (node_)
        plist_free(node_);
}

Dictionary::Dictionary(const Dictionary& other)
    : node_(other.node_ ? plist_copy(other.node_) : plist_new_dict())
{
}

Dictionary& Dictionary::operator=(const Dictionary& other)
{
    if (this != &other) {
        // Copying first and then swapping leaves the old tree to `copy`, which frees it on leaving
        // the scope.
        Dictionary copy(other);
        std::swap(node_, copy.node_);
    }
    return *this;
}

Dictionary::Dictionary(Dictionary&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}

Dictionary& Dictionary::operator=(Dictionary&& other) noexcept
{
    // The source receives this object's former tree and frees it later; moving an object onto
    // itself changes nothing.
    std::swap(node_, other.node_);
    return *this;
}

std::unique_ptr<Dictionary> Dictionary::parse(const uint8_t* bytes, size_t length)
{
    // The library takes a 32-bit length, so a larger one would be cut short by the cast below.
    if (!bytes || length == 0 || length > std::numeric_limits<uint32_t>::max() - 1)
        return nullptr;
    // Must come before the parse: the library recurses while building the tree, so checking depth
    // afterwards would be too late.
    if (!withinPlistLimits(bytes, length))
        return nullptr;
    // The XML reader is not trusted to stop at `length` on every malformed input: a copy
    // with a terminator keeps a stray string scan inside our buffer.
    std::string text(reinterpret_cast<const char*>(bytes), length);
    plist_t root = nullptr;
    {
        ClassicLocaleScope classic;
        plist_from_memory(text.c_str(), static_cast<uint32_t>(length), &root);
    }
    if (!root)
        return nullptr;
    // A lone string or array is also a valid property list, but node_ must be a dictionary. The
    // root is still ours here and has to be freed.
    if (plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        return nullptr;
    }
    return std::unique_ptr<Dictionary>(new Dictionary(root));
}

std::vector<uint8_t> Dictionary::toBinary() const
{
    return serialised(node_, plist_to_bin, plist_to_bin_free);
}

std::vector<uint8_t> Dictionary::toXml() const
{
    return serialised(node_, plist_to_xml, plist_to_xml_free);
}

size_t Dictionary::size() const
{
    return node_ ? plist_dict_get_size(node_) : 0;
}

void* Dictionary::item(std::string_view key) const
{
    if (!node_)
        return nullptr;
    return plist_dict_get_item(node_, std::string(key).c_str());
}

// Takes ownership of `value` on every path: the dictionary adopts it, or it is freed here. A null
// value, from a failed allocation, leaves the existing entry as it was.
void Dictionary::put(std::string_view key, void* value)
{
    if (!value)
        return;
    // A moved-from object becomes usable again with its first setter.
    if (!node_)
        node_ = plist_new_dict();
    if (!node_) {
        plist_free(value);
        return;
    }
    plist_dict_set_item(node_, std::string(key).c_str(), value);
}

bool Dictionary::contains(std::string_view key) const
{
    return item(key) != nullptr;
}

Dictionary::Type Dictionary::type(std::string_view key) const
{
    return typeOf(item(key));
}

bool Dictionary::isNumber(std::string_view key) const
{
    const Type t = type(key);
    return t == Type::Integer || t == Type::Real;
}

void Dictionary::setFloat(std::string_view key, float value)
{
    // Widening to double is exact, so casting the stored value back to float returns the same
    // number.
    put(key, plist_new_real(static_cast<double>(value)));
}

void Dictionary::setDouble(std::string_view key, double value)
{
    put(key, plist_new_real(value));
}

void Dictionary::setInteger(std::string_view key, int64_t value)
{
    // The library's only integer node is unsigned; the binary writer stores the 64-bit
    // pattern as an 8-byte integer, which binary readers take as signed.
    put(key, plist_new_uint(static_cast<uint64_t>(value)));
}

void Dictionary::setString(std::string_view key, std::string_view utf8)
{
    put(key, plist_new_string(std::string(utf8).c_str()));
}

void Dictionary::setBool(std::string_view key, bool value)
{
    put(key, plist_new_bool(value ? 1 : 0));
}

void Dictionary::setDictionary(std::string_view key, const Dictionary& value)
{
    // put gives the node to this tree, so `value` must keep its own. A moved-from `value` is
    // stored as an empty dictionary.
    put(key, value.node_ ? plist_copy(value.node_) : plist_new_dict());
}

void Dictionary::remove(std::string_view key)
{
    // The lookup also covers a null node_, for which item returns null.
    if (item(key))
        plist_dict_remove_item(node_, std::string(key).c_str());
}

std::optional<int64_t> Dictionary::integer(std::string_view key) const
{
    plist_t node = item(key);
    if (typeOf(node) != Type::Integer)
        return std::nullopt;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    // Undoes the cast in setInteger: -1 is stored as 0xFFFFFFFFFFFFFFFF and comes back as -1.
    return static_cast<int64_t>(value);
}

std::optional<double> Dictionary::real(std::string_view key) const
{
    plist_t node = item(key);
    if (typeOf(node) != Type::Real)
        return std::nullopt;
    double value = 0.0;
    plist_get_real_val(node, &value);
    return value;
}

std::optional<std::string> Dictionary::string(std::string_view key) const
{
    plist_t node = item(key);
    if (typeOf(node) != Type::String)
        return std::nullopt;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (!text)
        return std::string();
    // Built from the reported length rather than up to the first NUL, so embedded NULs survive.
    return std::string(text, static_cast<size_t>(length));
}

std::optional<bool> Dictionary::boolean(std::string_view key) const
{
    plist_t node = item(key);
    if (typeOf(node) != Type::Boolean)
        return std::nullopt;
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

std::optional<Dictionary> Dictionary::dictionary(std::string_view key) const
{
    plist_t node = item(key);
    if (typeOf(node) != Type::Dictionary)
        return std::nullopt;
    // The node still belongs to this tree; wrapping it directly would free it twice.
    plist_t copy = plist_copy(node);
    if (!copy)
        return std::nullopt;
    return Dictionary(copy);
}

}  // namespace corvane::desktop::state
