// The command line of quellix-log.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/rotation.h"
#include "output/rows.h"

namespace quellix::logtool {

// The intervals the window offers are 0.1 s, 1 s and 10 s; any other from
// this up is accepted too. Below it the replies of the slower speeds would
// overlap the next poll.
inline constexpr std::chrono::milliseconds kShortestInterval{50};
inline constexpr std::chrono::hours kLongestInterval{24};

// A spool's disk by default: about three and a half hours of 32
// instruments at 0.1 s (about 260 bytes a row).
inline constexpr std::uint64_t kDefaultSpoolLimit = std::uint64_t{1} << 30;

// One instrument: the name its rows, files and topics go by, its port and,
// when a configuration file gives them, its own speed and interval (else
// the options' --speed and --interval).
struct PortChoice {
    std::string name;
    std::string port;
    std::optional<std::int32_t> speed = std::nullopt;
    std::optional<std::chrono::nanoseconds> interval = std::nullopt;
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
    bool append = false;  // an existing file is kept and added to
    bool force = false;   // an existing file is emptied first
    Rotation rotate;      // when --out gives way to the next file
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
    // The name of a credential systemd hands the service (LoadCredential=);
    // once parsed, passwordFile names its file.
    std::string passwordCredential;
    // The password itself, from a configuration file that only its owner
    // (and group) can read; never from the command line.
    std::optional<std::string> password;
    std::string config;        // --config: the file read before the command line
    bool checkConfig = false;  // --check-config: say whether it is good, record nothing
    // Rows the broker has not acknowledged kept in this folder, so they
    // survive a restart (empty: in memory only), and the disk it may take.
    std::string spool;
    std::uint64_t spoolLimit = kDefaultSpoolLimit;
    // Home Assistant discovery under this prefix (empty: none), for every
    // instrument published.
    std::string discovery;
};

// The instruments the options name: every --port, or the one port.
std::vector<PortChoice> instruments(const Options& options);

// An instrument's speed and interval: its own, or else the options'.
std::int32_t speedOf(const Options& options, const PortChoice& instrument);
std::chrono::nanoseconds intervalOf(const Options& options, const PortChoice& instrument);

// The name of an instrument given by its port alone: com1 as it is, a
// device path by its last part (/dev/ttyUSB0: ttyUSB0).
std::string nameOfPort(std::string_view port);

// Where an instrument's rows go: --out with each {name} replaced by its name
// ({date} is left to the rotation).
std::string outFor(const Options& options, std::string_view name);

// Parses the arguments after the program name, over the configuration file
// --config names (tools/log/config.h) when there is one: an option given
// here replaces every value the file gives it. On a bad option or value
// returns false with one line in error, without the program's name, naming
// the option (or the file and line of a mistake in the file).
bool parseOptions(std::span<const std::string_view> args, Options& options, std::string& error);

// The long options by name without their dashes ("speed"), for the keys of
// the configuration file: whether one exists and takes a value, or is a flag.
enum class OptionKind { None, Value, Flag };
OptionKind optionKind(std::string_view name);
// Every long option, in --help's order, without dashes.
std::vector<std::string_view> optionNames();
// Sets the option called name (without dashes) from its text as the command
// line would; empty when taken, otherwise what is wrong with the value.
std::string applyOption(std::string_view name, std::string_view value, Options& options);
// What the options say together, once all are read: empty when they can
// go together, otherwise why not.
std::string checkOptions(Options& options);

// Names become file names and topic levels: letters, digits, '.', '_' and
// '-' only, so neither a path nor a topic wildcard can hide in one.
bool goodName(std::string_view name);

// Reads a time such as "0.1", "100ms", "90s", "15m", "8h": a decimal number
// and a unit, seconds when there is none. Nothing when the text is not one.
std::optional<std::chrono::nanoseconds> parseTime(std::string_view text);

// Reads a size such as "500M", "2G", "1048576": bytes, or K, M, G (powers of
// 1024). Nothing when the text is not one.
std::optional<std::uint64_t> parseSize(std::string_view text);

// The text --help prints.
std::string usage();

}  // namespace quellix::logtool
