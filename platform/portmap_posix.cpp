/*
 * Resolves a port name to a path by trying the configured entries, then the adapters found by
 * listing directories, then a /dev/ttyS name. map() is handed its sources, while current()
 * collects them from the process environment, the ports file and the device root. Both pass
 * through configured() and presentOrDefault(), which keeps their precedence the same. The device
 * root is the one value held here between calls, and a mutex guards it.
 */
#include "platform/portmap.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>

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

// Reads the ports file. Only a regular file is read (a FIFO put there would
// otherwise hang the open), and only its first 64 KiB: a port list is a few lines.
std::optional<std::string> readFile(const std::string& path) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so the file type check
    // below gets to reject it. O_NOCTTY keeps a terminal found at this path from becoming the
    // controlling one.
    int fd = sysio::openPath(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> text;
    if (sysio::fstatFd(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::string buffer(64 * 1024, '\0');
        ssize_t got = sysio::readFd(fd, buffer.data(), buffer.size());
        // An empty file gives an empty string rather than nullopt; lookup() then finds no entry in
        // it.
        if (got >= 0) text = buffer.substr(0, static_cast<std::size_t>(got));
    }
    sysio::closeFd(fd);
    return text;
}

// Read at each resolution, possibly on several threads; tests change it.
std::mutex rootMutex;
std::string root = "/dev";

// The links udev keeps for each USB serial adapter, sorted by name.
std::vector<std::string> byId(const std::string& deviceRoot) {
    const std::string folder = deviceRoot + "/serial/by-id";
    std::vector<std::string> names;
    // A failed listing counts as no links, which sends adapters() on to the kernel's names.
    if (sysio::listDirectory(folder.c_str(), names) < 0) return {};
    std::erase_if(names, [](const std::string& n) { return n.front() == '.'; });
    std::sort(names.begin(), names.end());
    for (std::string& n : names) n = folder + "/" + n;
    return names;
}

// The number in a kernel device name "<prefix><n>", as the kernel writes it.
std::optional<long> kernelNumber(std::string_view name, std::string_view prefix) {
    if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
    const std::string_view digits = name.substr(prefix.size());
    // Six digits fit in a long. "ttyUSB0" is accepted, but "ttyUSB01" is not, since a leading zero
    // is allowed only for zero itself.
    if (digits.empty() || digits.size() > 6 || (digits.front() == '0' && digits.size() > 1)) return std::nullopt;
    long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// ttyUSB<n> by number, then ttyACM<n> by number.
std::vector<std::string> kernelNames(const std::string& deviceRoot) {
    std::vector<std::string> names;
    if (sysio::listDirectory(deviceRoot.c_str(), names) < 0) return {};
    // The sort key is kind, then number: ttyUSB2 {0, 2}, ttyUSB10 {0, 10}, ttyACM0 {1, 0} come out
    // in that order. Sorting the plain names would put ttyACM0 first and ttyUSB10 before ttyUSB2.
    std::vector<std::pair<std::pair<int, long>, std::string>> found;
    for (const std::string& n : names) {
        if (auto usb = kernelNumber(n, "ttyUSB")) found.push_back({{0, *usb}, n});
        if (auto acm = kernelNumber(n, "ttyACM")) found.push_back({{1, *acm}, n});
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (const auto& entry : found) paths.push_back(deviceRoot + "/" + entry.second);
    return paths;
}

}  // namespace

std::optional<std::string> lookup(std::string_view entries, char separator, int number) {
    while (!entries.empty()) {
        auto end = entries.find(separator);
        auto entry = trim(entries.substr(0, end));
        // The rest is advanced before any continue, so a skipped entry cannot be read again. The
        // last entry has no separator and needs its own case: npos + 1 wraps to 0, which would
        // keep the same text and loop forever.
        entries = end == std::string_view::npos ? std::string_view{} : entries.substr(end + 1);
        auto equals = entry.find('=');
        if (entry.empty() || entry.front() == '#' || equals == std::string_view::npos) continue;
        auto key = trim(entry.substr(0, equals));
        auto value = trim(entry.substr(equals + 1));
        // A key that is no port name gives an empty optional, which never equals a number. An
        // entry with an empty value is passed over, so in "com1=,com1=/dev/ttyUSB0" the second one
        // counts.
        if (!value.empty() && portNumber(key) == number) return std::string(value);
    }
    return std::nullopt;
}

namespace {

// The entries of the environment, then of the file, for port `number`.
std::optional<Mapping> configured(int number, const std::optional<std::string>& environment,
                                  const std::optional<std::string>& file) {
    if (environment) {
        if (auto target = lookup(*environment, ',', number)) return Mapping{*target, Source::Environment};
    }
    if (file) {
        if (auto target = lookup(*file, '\n', number)) return Mapping{*target, Source::File};
    }
    return std::nullopt;
}

// comN is the Nth adapter present, else the Nth built-in port.
Mapping presentOrDefault(int number, const std::vector<std::string>& adapters) {
    // portNumber() yields nothing below 1, so the subtraction cannot wrap. With two adapters, com2
    // takes adapters[1] and com3 falls through to /dev/ttyS2.
    const auto index = static_cast<std::size_t>(number - 1);
    if (index < adapters.size()) return {adapters[index], Source::Adapter};
    return {"/dev/ttyS" + std::to_string(number - 1), Source::Default};
}

}  // namespace

std::vector<std::string> adapters(const std::string& deviceRoot) {
    std::vector<std::string> found = byId(deviceRoot);
    // The two namings are alternatives and are not merged, since an adapter listed under both
    // would take two port numbers.
    if (found.empty()) found = kernelNames(deviceRoot);
    return found;
}

Mapping map(std::string_view name, const std::optional<std::string>& environment,
            const std::optional<std::string>& file, const std::vector<std::string>& adapters) {
    auto number = portNumber(name);
    if (!number) return {std::string(name), Source::Given};
    if (auto mapped = configured(*number, environment, file)) return *mapped;
    return presentOrDefault(*number, adapters);
}

std::string resolve(std::string_view name, const std::optional<std::string>& environment,
                    const std::optional<std::string>& file) {
    return map(name, environment, file, {}).target;
}

std::string configFilePath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config) return std::string(config) + "/quellix/ports";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/quellix/ports";
}

// The adapters are listed only for a name nothing else maps.
Mapping current(std::string_view name) {
    auto number = portNumber(name);
    if (!number) return {std::string(name), Source::Given};
    const char* environment = std::getenv("QUELLIX_PORTS");
    std::optional<std::string> env;
    if (environment) env = environment;
    // readFile() runs as an argument, so the file is read even when the environment already maps
    // the port. The directories are listed only after this has found nothing.
    if (auto mapped = configured(*number, env, readFile(configFilePath()))) return *mapped;
    return presentOrDefault(*number, adapters(deviceRoot()));
}

std::string resolve(std::string_view name) { return current(name).target; }

std::string describe(std::string_view name, const Mapping& mapping) {
    std::string origin;
    switch (mapping.source) {
    case Source::Given: origin = "opened as given"; break;
    case Source::Environment: origin = "QUELLIX_PORTS"; break;
    // The path is worked out again here from the present environment; the mapping itself does not
    // carry it.
    case Source::File: origin = configFilePath(); break;
    case Source::Adapter: origin = "serial adapter present"; break;
    case Source::Default: origin = "default: no mapping, no adapter for it"; break;
    }
    return std::string(name) + " → " + mapping.target + " (" + origin + ")";
}

std::string deviceRoot() {
    std::lock_guard lock(rootMutex);
    // The copy is made while the lock is held, so the caller's string is unaffected by a later
    // setDeviceRoot().
    return root;
}

void setDeviceRoot(std::string newRoot) {
    std::lock_guard lock(rootMutex);
    root = std::move(newRoot);
}

}  // namespace quellix::portmap
