// Names for table rows in gtest's parameterised tests: the row's name with everything but
// letters and digits left out, which is all a test name may hold.
#pragma once

#include <cctype>
#include <concepts>
#include <ostream>
#include <string>

namespace corvane::testsupport {

inline std::string rowName(const char* name)
{
    std::string out;
    for (const char* c = name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            out += *c;
    return out;
}

// For INSTANTIATE_TEST_SUITE_P over rows with a `name` field.
struct RowNamed {
    template <class Info>
    std::string operator()(const Info& info) const
    {
        return rowName(info.param.name);
    }
};

// gtest shows such a row by its name instead of its bytes (addresses, in the test listing).
// Found beside the rows through `using testsupport::PrintTo;` in their namespace.
template <class Row>
    requires std::convertible_to<decltype(Row::name), const char*>
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

}  // namespace corvane::testsupport
