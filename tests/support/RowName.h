// Names for table rows in gtest's parameterised tests: the row's name with everything but
// letters and digits left out, which is all a test name may hold.
#pragma once

#include <cctype>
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

}  // namespace corvane::testsupport
