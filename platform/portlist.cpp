// The port list's order and labels, the same on every system.
#include "platform/portlist.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <tuple>

namespace quellix::portlist {
namespace {

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// n for "COMn" (any case, digits only), else INT_MAX: such names go last.
int comNumber(const std::string& name) {
    const std::string u = upper(name);
    // At most six digits may follow COM, so n cannot overflow an int. A leading zero is refused:
    // "COM07" yields INT_MAX and sorts with the unnumbered names.
    if (u.size() < 4 || u.size() > 9 || u.compare(0, 3, "COM") != 0 || u[3] == '0') return INT_MAX;
    int n = 0;
    for (std::size_t i = 3; i < u.size(); ++i) {
        if (u[i] < '0' || u[i] > '9') return INT_MAX;
        n = n * 10 + (u[i] - '0');
    }
    return n;
}

std::string labelFor(const std::string& name, const std::map<std::string, std::string>& friendly) {
    for (const auto& [port, text] : friendly) {
        if (upper(port) != upper(name) || text.empty()) continue;
        // The parentheses are part of the search, so "(COM1)" is not found in a text that ends in
        // "(COM10)".
        if (upper(text).find("(" + upper(name) + ")") != std::string::npos) return text;
        return text + " (" + name + ")";
    }
    return name;
}

}  // namespace

std::vector<PresentPort> arrange(const std::vector<std::string>& names,
                                 const std::map<std::string, std::string>& friendly) {
    std::vector<std::string> sorted;
    for (const std::string& name : names) {
        if (name.empty()) continue;
        // The first spelling met is kept: "com3" after "COM3" is dropped.
        const bool seen =
            std::any_of(sorted.begin(), sorted.end(), [&](const std::string& s) { return upper(s) == upper(name); });
        if (!seen) sorted.push_back(name);
    }
    // COM2 and COM10 compare as 2 and 10, not as text. Names without a number share INT_MAX, so
    // the upper-case name decides among them.
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return std::make_tuple(comNumber(a), upper(a)) < std::make_tuple(comNumber(b), upper(b));
    });
    std::vector<PresentPort> ports;
    for (const std::string& name : sorted) {
        const bool numbered = comNumber(name) != INT_MAX;
        // Only a numbered name gets the device prefix, in upper case: "com12" opens as
        // "\\.\COM12". Any other name opens just as it was listed.
        ports.push_back({name, labelFor(name, friendly), numbered ? "\\\\.\\" + upper(name) : name});
    }
    return ports;
}

}  // namespace quellix::portlist
