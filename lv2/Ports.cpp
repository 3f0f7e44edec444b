/*
 * Chooses which effect parameters become control ports and derives their symbols and toggle
 * status. The order returned here fixes the indices that the Turtle and the editor count from
 * kFirstControl.
 */
#include "lv2/Ports.h"

#include <cctype>

namespace corvane::lv2 {

std::vector<const desktop::ParamSpec*> controlParams(const desktop::Effect& effect)
{
    std::vector<const desktop::ParamSpec*> out;
    for (const desktop::ParamSpec& spec : effect.params()) {
        const std::string& daw = spec.dawIdentifier;
        const bool reset = daw.size() >= 5 && daw.compare(daw.size() - 5, 5, "Reset") == 0;
        if (!spec.viewOnly && !reset)
            out.push_back(&spec);
    }
    return out;
}

std::string portSymbol(std::string_view title)
{
    std::string out;
    bool gap = false;
    for (const char c : title) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) {
            if (gap && !out.empty())
                out += '_';
            out += static_cast<char>(std::tolower(u));
            gap = false;
        } else {
            gap = true;
        }
    }
    // An LV2 symbol may not start with a digit, so "3 Band" becomes "p_3_band". An empty title, or
    // one without letters or digits, becomes "p_".
    if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0])))
        out.insert(0, "p_");
    return out;
}

bool isToggle(const desktop::ParamSpec& spec)
{
    return spec.list.size() == 2 && spec.list[0] == "Off" && spec.list[1] == "On";
}

}  // namespace corvane::lv2
