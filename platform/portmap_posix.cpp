#include "platform/portmap.h"

#include <cctype>
#include <cstdlib>

#include <fcntl.h>

#include "platform/sysio.h"

namespace quellix::portmap {
namespace {

std::string_view trim(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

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

// Reads the ports file. Only a regular file is read (a FIFO put there would
// otherwise hang the open), and only its first 64 KiB: a port list is a few lines.
std::optional<std::string> readFile(const std::string& path) {
    int fd = sysio::openPath(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> text;
    if (sysio::fstatFd(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::string buffer(64 * 1024, '\0');
        ssize_t got = sysio::readFd(fd, buffer.data(), buffer.size());
        if (got >= 0) text = buffer.substr(0, static_cast<std::size_t>(got));
    }
    sysio::closeFd(fd);
    return text;
}

}  // namespace

std::optional<int> portNumber(std::string_view name) {
    // The device-namespace form is how Windows reaches ports above com9, so it
    // is accepted for every port number Windows knows.
    if (startsWithNoCase(name, "\\\\.\\com")) return smallNumber(name.substr(7), 256);
    if (startsWithNoCase(name, "com")) return smallNumber(name.substr(3), 9);
    return std::nullopt;
}

std::optional<std::string> lookup(std::string_view entries, char separator, int number) {
    while (!entries.empty()) {
        auto end = entries.find(separator);
        auto entry = trim(entries.substr(0, end));
        entries = end == std::string_view::npos ? std::string_view{} : entries.substr(end + 1);
        auto equals = entry.find('=');
        if (entry.empty() || entry.front() == '#' || equals == std::string_view::npos) continue;
        auto key = trim(entry.substr(0, equals));
        auto value = trim(entry.substr(equals + 1));
        if (!value.empty() && portNumber(key) == number) return std::string(value);
    }
    return std::nullopt;
}

std::string resolve(std::string_view name, const std::optional<std::string>& environment,
                    const std::optional<std::string>& file) {
    auto number = portNumber(name);
    if (!number) return std::string(name);
    if (environment) {
        if (auto target = lookup(*environment, ',', *number)) return *target;
    }
    if (file) {
        if (auto target = lookup(*file, '\n', *number)) return *target;
    }
    return "/dev/ttyS" + std::to_string(*number - 1);
}

std::string configFilePath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config) return std::string(config) + "/quellix/ports";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/quellix/ports";
}

std::string resolve(std::string_view name) {
    if (!portNumber(name)) return std::string(name);
    const char* environment = std::getenv("QUELLIX_PORTS");
    std::optional<std::string> env;
    if (environment) env = environment;
    return resolve(name, env, readFile(configFilePath()));
}

}  // namespace quellix::portmap
