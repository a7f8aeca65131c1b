// The command line of quellix-log.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/rows.h"

namespace quellix::logtool {

// The intervals the window offers are 0.1 s, 1 s and 10 s; any other from
// this up is accepted too. Below it the replies of the slower speeds would
// overlap the next poll.
inline constexpr std::chrono::milliseconds kShortestInterval{50};
inline constexpr std::chrono::hours kLongestInterval{24};

// One instrument: the name its rows, files and topics go by, and its port.
struct PortChoice {
    std::string name;
    std::string port;
    bool operator==(const PortChoice&) const = default;
};

struct Options {
    std::string port = "com1";      // the first --port's port
    std::vector<PortChoice> ports;  // every --port in order; none: port alone
    std::int32_t speed = 19200;
    std::chrono::nanoseconds interval = std::chrono::seconds(1);  // the window's default
    std::optional<std::chrono::nanoseconds> duration;
    std::optional<std::uint64_t> count;  // replies
    std::string out;                     // empty: standard output
    Format format = Format::Csv;
    bool append = false;
    bool force = false;
    bool help = false;
    bool version = false;
    // Publishing to an MQTT broker: its URL (empty: none) and the files of
    // the TLS client; the password comes from a file or the environment,
    // never from the command line, where every user of the machine sees it.
    std::string publish;
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    std::string passwordFile;
    // Home Assistant discovery under this prefix (empty: none), for every
    // instrument published.
    std::string discovery;
};

// The instruments the options name: every --port, or the one port.
std::vector<PortChoice> instruments(const Options& options);

// The name of an instrument given by its port alone: com1 as it is, a
// device path by its last part (/dev/ttyUSB0: ttyUSB0).
std::string nameOfPort(std::string_view port);

// Where an instrument's rows go: --out with each {name} replaced by its name.
std::string outFor(const Options& options, std::string_view name);

// Parses the arguments after the program name. On a bad option or value
// returns false with one line in error, without the program's name, naming
// the option.
bool parseOptions(std::span<const std::string_view> args, Options& options, std::string& error);

// Reads a time such as "0.1", "100ms", "90s", "15m", "8h": a decimal number
// and a unit, seconds when there is none. Nothing when the text is not one.
std::optional<std::chrono::nanoseconds> parseTime(std::string_view text);

// The text --help prints.
std::string usage();

}  // namespace quellix::logtool
