// Fuzzes the port-name map: a name and the two map texts (environment and
// file) go through resolve, which must give what a reference written here
// gives. Input: name, environment and file separated by 0xFF bytes; a part
// left out is absent, an empty one present and empty.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/portmap.h"

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// "com1".."com9" or "\\.\com1".."\\.\com256", any case, no leading zero.
std::optional<int> referenceNumber(const std::string& name) {
    const std::string l = lower(name);
    for (const auto& [prefix, limit] : {std::pair<std::string, int>{"\\\\.\\com", 256}, {"com", 9}}) {
        if (l.rfind(prefix, 0) != 0) continue;
        const std::string digits = l.substr(prefix.size());
        if (digits.empty() || digits.size() > 3 || digits[0] == '0') return std::nullopt;
        if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        const int n = std::stoi(digits);
        return n <= limit ? std::optional<int>(n) : std::nullopt;
    }
    return std::nullopt;
}

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The first "key = value" entry whose key names the same port and whose value
// is not empty; entries starting with '#' and entries without '=' are skipped.
std::optional<std::string> referenceLookup(const std::string& entries, char separator, int number) {
    std::istringstream in(entries);
    std::string entry;
    while (std::getline(in, entry, separator)) {
        entry = trimmed(entry);
        const auto equals = entry.find('=');
        if (entry.empty() || entry[0] == '#' || equals == std::string::npos) continue;
        const std::string value = trimmed(entry.substr(equals + 1));
        if (!value.empty() && referenceNumber(trimmed(entry.substr(0, equals))) == number) return value;
    }
    return std::nullopt;
}

std::string reference(const std::string& name, const std::optional<std::string>& env,
                      const std::optional<std::string>& file) {
    const auto number = referenceNumber(name);
    if (!number) return name;
    if (env)
        if (auto v = referenceLookup(*env, ',', *number)) return *v;
    if (file)
        if (auto v = referenceLookup(*file, '\n', *number)) return *v;
    return "/dev/ttyS" + std::to_string(*number - 1);
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "port map invariant broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    const std::string& name = parts[0];
    const std::optional<std::string> env = parts.size() > 1 ? std::optional(parts[1]) : std::nullopt;
    const std::optional<std::string> file = parts.size() > 2 ? std::optional(parts[2]) : std::nullopt;

    check(quellix::portmap::portNumber(name) == referenceNumber(name), "port number");
    const std::string got = quellix::portmap::resolve(name, env, file);
    check(got == reference(name, env, file), "resolved target");
    check(got.empty() == name.empty(), "a port name never resolves to nothing");
    return 0;
}
