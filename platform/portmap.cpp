// What every system's port map shares: telling a Windows port name from any
// other name.
#include "platform/portmap.h"

#include <cctype>

namespace quellix::portmap {
namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// Decimal digits only, no sign, no leading zero, within [1, limit].
std::optional<int> smallNumber(std::string_view digits, int limit) {
    if (digits.empty() || digits.size() > 3 || digits.front() == '0') return std::nullopt;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > limit) return std::nullopt;
    return value;
}

}  // namespace

std::optional<int> portNumber(std::string_view name) {
    // The device-namespace form is how Windows reaches ports above com9, so it
    // is accepted for every port number Windows knows.
    if (startsWithNoCase(name, "\\\\.\\com")) return smallNumber(name.substr(7), 256);
    if (startsWithNoCase(name, "com")) return smallNumber(name.substr(3), 9);
    return std::nullopt;
}

}  // namespace quellix::portmap
