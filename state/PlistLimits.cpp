#include "state/PlistLimits.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvane::desktop::state {

namespace {

// --- binary ---------------------------------------------------------------------------------

constexpr size_t kTrailerBytes = 32;

uint64_t readBig(const uint8_t* p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

class BinaryGraph {
public:
    BinaryGraph(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}

    bool withinLimits()
    {
        if (length_ < 8 + 1 + kTrailerBytes)
            return false;
        const uint8_t* trailer = bytes_ + length_ - kTrailerBytes;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        const uint64_t objectCount = readBig(trailer + 8, 8);
        const uint64_t top = readBig(trailer + 16, 8);
        tableOffset_ = readBig(trailer + 24, 8);
        end_ = length_ - kTrailerBytes;
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return false;
        if (tableOffset_ < 8 || tableOffset_ > end_)
            return false;
        if (objectCount == 0 || objectCount > (end_ - tableOffset_) / offsetSize_ || top >= objectCount)
            return false;
        objectCount_ = objectCount;

        state_.assign(objectCount_, kUnseen);
        depth_.assign(objectCount_, 0);
        nodes_.assign(objectCount_, 0);
        return walk(top);
    }

private:
    enum : uint8_t { kUnseen, kOpen, kDone };

    struct Frame {
        uint64_t object;
        uint64_t refsAt;
        uint64_t refsLeft;
        int childDepth;
        uint64_t childNodes;
    };

    // Where an object's references start and how many there are; false when the object
    // does not fit in front of the trailer.
    bool open(uint64_t object, Frame& frame) const
    {
        const uint64_t at = readBig(bytes_ + tableOffset_ + object * offsetSize_, offsetSize_);
        if (at < 8 || at >= end_)
            return false;
        const uint8_t marker = bytes_[at];
        const uint8_t kind = marker >> 4;
        const uint8_t low = marker & 0x0F;
        frame = {object, 0, 0, 0, 0};
        switch (kind) {
        case 0x0: return true;                                      // null, booleans, fill
        case 0x1: return low <= 4 && fits(at + 1, uint64_t{1} << low);  // integer
        case 0x2: return low <= 3 && fits(at + 1, uint64_t{1} << low);  // real
        case 0x3: return fits(at + 1, 8);                           // date
        case 0x8: return fits(at + 1, uint64_t{low} + 1);           // uid
        case 0x4:                                                   // data
        case 0x5:                                                   // ASCII string
        case 0x6:                                                   // UTF-16 string
        case 0x7: {                                                 // UTF-8 string
            uint64_t count = 0;
            uint64_t dataAt = 0;
            if (!countAt(at, low, count, dataAt))
                return false;
            const uint64_t unit = kind == 0x6 ? 2 : 1;
            return count <= (end_ - dataAt) / unit;
        }
        case 0xA:  // array
        case 0xC:  // set
        case 0xD: {  // dictionary: keys, then values
            uint64_t count = 0;
            uint64_t refsAt = 0;
            if (!countAt(at, low, count, refsAt))
                return false;
            const uint64_t available = (end_ - refsAt) / refSize_;
            const uint64_t refs = kind == 0xD ? 2 : 1;
            if (count > available / refs)
                return false;
            frame.refsAt = refsAt;
            frame.refsLeft = refs * count;
            return true;
        }
        default: return true;  // unknown kinds are the reader's to refuse
        }
    }

    bool fits(uint64_t at, uint64_t size) const { return at <= end_ && size <= end_ - at; }

    // A length in the marker's low nibble, or in the integer object that follows when the
    // nibble is 0xF.
    bool countAt(uint64_t at, uint8_t low, uint64_t& count, uint64_t& contentAt) const
    {
        count = low;
        contentAt = at + 1;
        if (low != 0x0F)
            return true;
        if (contentAt >= end_ || (bytes_[contentAt] >> 4) != 0x1 || (bytes_[contentAt] & 0x0F) > 3)
            return false;
        const uint64_t size = uint64_t{1} << (bytes_[contentAt] & 0x0F);
        if (!fits(contentAt + 1, size))
            return false;
        count = readBig(bytes_ + contentAt + 1, static_cast<size_t>(size));
        contentAt += 1 + size;
        return true;
    }

    bool walk(uint64_t top)
    {
        std::vector<Frame> stack;
        Frame first;
        if (!open(top, first))
            return false;
        state_[top] = kOpen;
        stack.push_back(first);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.refsLeft == 0) {
                const int depth = frame.childDepth + 1;
                const uint64_t nodes = frame.childNodes + 1;
                if (depth > kMaxPlistDepth || nodes > kMaxPlistNodes)
                    return false;
                state_[frame.object] = kDone;
                depth_[frame.object] = static_cast<uint8_t>(depth);
                nodes_[frame.object] = static_cast<uint32_t>(nodes);
                stack.pop_back();
                if (!stack.empty())
                    fold(stack.back(), depth, nodes);
                continue;
            }
            const uint64_t child = readBig(bytes_ + frame.refsAt, refSize_);
            frame.refsAt += refSize_;
            --frame.refsLeft;
            if (child >= objectCount_ || state_[child] == kOpen)
                return false;  // dangling reference or a cycle
            if (state_[child] == kDone) {
                fold(frame, depth_[child], nodes_[child]);
                continue;
            }
            if (stack.size() >= static_cast<size_t>(kMaxPlistDepth))
                return false;
            Frame next;
            if (!open(child, next))
                return false;
            state_[child] = kOpen;
            stack.push_back(next);  // invalidates `frame`
        }
        return true;
    }

    static void fold(Frame& parent, int depth, uint64_t nodes)
    {
        if (depth > parent.childDepth)
            parent.childDepth = depth;
        // Saturates well below overflow: each term is at most kMaxPlistNodes.
        parent.childNodes += nodes;
        if (parent.childNodes > kMaxPlistNodes)
            parent.childNodes = kMaxPlistNodes + uint64_t{1};
    }

    const uint8_t* bytes_;
    size_t length_;
    size_t offsetSize_ = 0;
    size_t refSize_ = 0;
    uint64_t tableOffset_ = 0;
    uint64_t end_ = 0;
    uint64_t objectCount_ = 0;
    std::vector<uint8_t> state_;
    std::vector<uint8_t> depth_;
    std::vector<uint32_t> nodes_;
};

// --- text -----------------------------------------------------------------------------------

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isXmlSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isXmlSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The reader takes <integer> text with strtoull in base 0 and no end check: "12abc" reads 12,
// "010" reads 8, and values past the 64-bit range come back wrapped or saturated. Accepted
// here: an optional sign, then decimal digits without a leading zero or 0x and hex digits,
// with a value in int64's range, the only range the state reads.
bool wellFormedInteger(std::string_view text)
{
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
        return false;
    }
    if (text.empty())
        return false;
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t value = 0;
    for (const char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        if (value > (limit - digit) / base)
            return false;
        value = value * base + digit;
    }
    return true;
}

// The reader takes <real> text with atof: "-30,5" reads -30, "" reads 0. Accepted here: the
// whole text in strtod's decimal grammar, including the infinity and NaN spellings that
// property-list writers use ("+infinity", "-infinity", "nan"); values beyond double's range
// read as infinity, as before.
bool wellFormedReal(std::string_view text)
{
    text = trimmed(text);
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text[0] == '-')
            return false;  // atof reads "+-5" as 0
    }
    if (text.empty())
        return false;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return (ec == std::errc() || ec == std::errc::result_out_of_range) && end == text.data() + text.size();
}

// Bounds the element nesting the XML reader could build, erring high wherever a reader might
// read the text differently: inside comments, CDATA and processing instructions every '<'
// followed by a letter counts as an opening that is never closed; a quoted attribute value
// holding '<' or '>' is refused, so no tag can end early for one reader and late for another.
// Every <integer> and <real> element must hold one well-formed number as plain text, closed
// right after it: an empty, self-closing or mixed element (entities, comments, CDATA) is
// refused rather than read as some other value.
class TextChecks {
public:
    TextChecks(const char* text, size_t length) : p_(text), end_(text + length) {}

    bool withinLimits()
    {
        while (p_ < end_) {
            const char* lt = static_cast<const char*>(std::memchr(p_, '<', static_cast<size_t>(end_ - p_)));
            if (!lt)
                return true;
            p_ = lt;
            bool ok;
            if (startsWith("<!--"))
                ok = opaque("-->");
            else if (startsWith("<![CDATA["))
                ok = opaque("]]>");
            else if (startsWith("<?"))
                ok = opaque("?>");
            else if (startsWith("</"))
                ok = tag(-1);
            else
                ok = tag(+1);  // elements and <!DOCTYPE ...>
            if (!ok || depth_ > kMaxPlistDepth)
                return false;
        }
        return true;
    }

private:
    bool startsWith(const char* s) const
    {
        const size_t n = std::strlen(s);
        return static_cast<size_t>(end_ - p_) >= n && std::memcmp(p_, s, n) == 0;
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    bool opaque(const char* close)
    {
        const size_t n = std::strlen(close);
        for (const char* q = p_ + 1; q < end_; ++q) {
            if (static_cast<size_t>(end_ - q) >= n && std::memcmp(q, close, n) == 0) {
                p_ = q + n;
                return true;
            }
            if (*q == '<' && q + 1 < end_ && isLetter(q[1]))
                ++depth_;
        }
        p_ = end_;
        return true;
    }

    // A tag from '<' to its '>': `step` -1 closes, +1 opens unless the tag closes itself.
    bool tag(int step)
    {
        char quote = 0;
        for (const char* q = p_ + 1; q < end_; ++q) {
            const char c = *q;
            if (quote) {
                if (c == quote)
                    quote = 0;
                else if (c == '<' || c == '>')
                    return false;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '<') {
                return false;
            } else if (c == '>') {
                const bool selfClosing = q[-1] == '/';
                const std::string_view name = nameOf(p_ + 1, q);
                p_ = q + 1;
                if (step < 0) {
                    if (depth_ > 0)
                        --depth_;
                } else if (name == "integer" || name == "real") {
                    return !selfClosing && number(name);
                } else if (!selfClosing) {
                    ++depth_;
                }
                return true;
            }
        }
        p_ = end_;
        return true;  // unterminated: the reader refuses it
    }

    // The element name as the reader takes it: up to white space, '/' or the tag's end.
    static std::string_view nameOf(const char* from, const char* tagEnd)
    {
        const char* q = from;
        while (q < tagEnd && !isXmlSpace(*q) && *q != '/')
            ++q;
        return {from, static_cast<size_t>(q - from)};
    }

    // The text from p_ up to the closing tag of `name`, which must follow it directly. The
    // closing tag then goes through tag(-1) like any other.
    bool number(std::string_view name)
    {
        const char* lt = static_cast<const char*>(std::memchr(p_, '<', static_cast<size_t>(end_ - p_)));
        if (!lt || static_cast<size_t>(end_ - lt) <= 2 + name.size())
            return false;
        const char* after = lt + 2 + name.size();
        if (lt[1] != '/' || std::string_view(lt + 2, name.size()) != name || !(*after == '>' || isXmlSpace(*after)))
            return false;
        const std::string_view content(p_, static_cast<size_t>(lt - p_));
        p_ = lt;
        ++depth_;
        return name == "integer" ? wellFormedInteger(content) : wellFormedReal(content);
    }

    const char* p_;
    const char* end_;
    int depth_ = 0;
};

}  // namespace

bool withinPlistLimits(const uint8_t* bytes, size_t length)
{
    if (!bytes)
        return false;
    // Any "bplist" version goes the strict way: whichever reader takes it, the graph is checked.
    if (length >= 6 && std::memcmp(bytes, "bplist", 6) == 0)
        return BinaryGraph(bytes, length).withinLimits();
    return TextChecks(reinterpret_cast<const char*>(bytes), length).withinLimits();
}

}  // namespace corvane::desktop::state
