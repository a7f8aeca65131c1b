/*
 * Turns the command line and the configuration file into one checked Options, and holds the help
 * text. A table maps the options with a value to setters that check the text, store it and return
 * an empty string, or else say what is wrong; the command line and the reader in config.cpp both
 * go through it, so a value meets the same check from either. parseOptions runs the arguments
 * twice: first into a throwaway Options, to learn what was given and which file is named, then
 * over what the file set. Rules that span several options come last, on the merged result, and
 * that step may also fill in the password file.
 */
#include "tools/log/options.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>

#include "publish/brokerurl.h"
#include "publish/discovery.h"
#include "tools/log/config.h"

namespace quellix::logtool {

namespace {

// The speeds of the window's list.
constexpr std::array<std::int32_t, 5> kSpeeds = {2400, 9600, 19200, 38400, 57600};

// A time suffix and the seconds one of it stands for; parseTime multiplies by it, so "15m" is 15 *
// 60 = 900 s.
struct Unit {
    std::string_view suffix;
    double seconds;
};

// Longest suffixes first, so "ms" is not read as "s" after an "m".
constexpr std::array<Unit, 6> kUnits = {Unit{"min", 60}, Unit{"ms", 1e-3}, Unit{"s", 1},
                                        Unit{"m", 60},   Unit{"h", 3600},  Unit{"d", 86400}};

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Writes speed only on a match, so a refused text leaves the value that was there. The end test
// refuses trailing characters: "9600x" converts to 9600 but stops before the x.
bool parseSpeed(std::string_view text, std::int32_t& speed) {
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    for (std::int32_t s : kSpeeds) {
        if (s == value) {
            speed = value;
            return true;
        }
    }
    return false;
}

// Unlike parseSpeed this may write count and still return false: "12x" leaves 12 in it. Callers
// therefore pass a local and copy it on success. Zero is refused, and so is a number too large for
// 64 bits.
bool parseCount(std::string_view text, std::uint64_t& count) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    return ec == std::errc() && end == text.data() + text.size() && count > 0;
}

// Each option that takes a value: what to do with it; an empty result means
// the value was taken, otherwise it says what is wrong with it.
using Setter = std::function<std::string(std::string_view, Options&)>;

// Both limits are themselves allowed. They are repeated as words in the messages, so a change of
// either constant needs its message changed too.
std::string setInterval(std::string_view text, Options& o) {
    const auto t = parseTime(text);
    if (!t) return "is not a time (0.1, 1, 10, 250ms)";
    if (*t < kShortestInterval) return "is below the shortest interval, 0.05 s";
    if (*t > kLongestInterval) return "is above the longest interval, 24 h";
    o.interval = *t;
    return {};
}

// Appends one instrument, from NAME=PORT or a bare PORT. "lab=com1" gives the name lab and the
// port com1, while "/dev/ttyUSB0" is named ttyUSB0 after its last part. On a refusal the list
// stays as it was.
std::string addPort(std::string_view v, Options& o) {
    if (v.empty()) return "is empty";
    PortChoice choice;
    // The first '=' splits, so a port may hold further ones but a name cannot. "=com1" has an
    // empty name, which goodName refuses.
    const std::size_t equals = v.find('=');
    if (equals != std::string_view::npos) {
        choice.name = v.substr(0, equals);
        choice.port = v.substr(equals + 1);
        if (!goodName(choice.name)) return "has a name other than letters, digits, '.', '_' and '-'";
        if (choice.port.empty()) return "names no port";
    } else {
        choice.port = v;
        choice.name = nameOfPort(v);
        if (!goodName(choice.name)) return "needs a name (NAME=PORT) of letters, digits, '.', '_' and '-'";
    }
    // Names have to differ because outFor puts them into the file names: two instruments of one
    // name would share a file.
    for (const PortChoice& other : o.ports) {
        if (other.name == choice.name) return "repeats the name " + quoted(choice.name);
    }
    // The single port follows the first instrument of the list. This has to come before the
    // push_back, which moves choice and its port away.
    if (o.ports.empty()) o.port = choice.port;
    o.ports.push_back(std::move(choice));
    return {};
}

// An empty value is refused because an empty string in Options stands for "not given":
// checkTogether and its helpers test the fields with empty().
std::string setText(std::string_view v, std::string& to) {
    if (v.empty()) return "is empty";
    to = v;
    return {};
}

// parseTime accepts zero, so it is refused here. That covers "0" and also a time so short that it
// rounds to no nanoseconds.
std::string setDuration(std::string_view text, Options& o) {
    const auto t = parseTime(text);
    if (!t || *t <= std::chrono::nanoseconds::zero()) return "is not a time (90s, 15m, 8h)";
    o.duration = *t;
    return {};
}

// goodName lets no slash and no ".." through, which matters because checkPassword appends this
// name to the credentials folder to build a path.
std::string setCredential(std::string_view v, Options& o) {
    if (!goodName(v)) return "is not a credential's name (letters, digits, '.', '_' and '-')";
    o.passwordCredential = v;
    return {};
}

// The broker is parsed only to check the URL; what is kept is the text, which checkPassword parses
// again when it needs the user.
std::string setPublish(std::string_view v, Options& o) {
    publish::Broker broker;
    std::string wrong;
    if (!publish::parseBrokerUrl(v, broker, wrong)) return wrong;
    o.publish = v;
    return {};
}

// Below a megabyte the spool would hold a few seconds of a lab.
std::string setSpoolLimit(std::string_view text, Options& o) {
    const auto bytes = parseSize(text);
    if (!bytes) return "is not a size (500M, 2G)";
    // The limit is 2^20 = 1048576 bytes: "1M" just passes, while "1023K" is 1047552 and is
    // refused.
    if (*bytes < (std::uint64_t{1} << 20)) return "is below 1M";
    o.spoolLimit = *bytes;
    return {};
}

// The table's size follows its entries: a size written out would let an
// entry go missing as an empty name, which no option matches.
std::span<const std::pair<std::string_view, Setter>> setters() {
    // Built on the first call and kept until the program ends, so the span returned here and the
    // pointers setterFor takes from it stay valid. The order of the entries is also the order of
    // optionNames, and so of the keys in --help.
    static const std::vector<std::pair<std::string_view, Setter>> table = {
        {"--port", addPort},
        {"--speed",
         [](std::string_view v, Options& o) -> std::string {
             return parseSpeed(v, o.speed) ? "" : "is not one of 2400, 9600, 19200, 38400, 57600";
         }},
        {"--interval", setInterval},
        {"--duration", setDuration},
        {"--count",
         [](std::string_view v, Options& o) -> std::string {
             // A local, because parseCount may have written a number before it refuses the text;
             // o.count changes only once the whole text is taken.
             std::uint64_t n = 0;
             if (!parseCount(v, n)) return "is not a whole number from 1 up";
             o.count = n;
             return {};
         }},
        {"--out", [](std::string_view v, Options& o) { return setText(v, o.out); }},
        {"--format",
         [](std::string_view v, Options& o) -> std::string {
             return parseFormat(v, o.format) ? "" : "is neither csv nor jsonl";
         }},
        {"--rotate",
         [](std::string_view v, Options& o) -> std::string {
             return parseRotation(v, o.rotate) ? ""
                                               : "is not daily, hourly, a size from 1k (100M) or both (daily,100M)";
         }},
        {"--publish", setPublish},
        {"--ca-file", [](std::string_view v, Options& o) { return setText(v, o.caFile); }},
        {"--cert", [](std::string_view v, Options& o) { return setText(v, o.certFile); }},
        {"--key", [](std::string_view v, Options& o) { return setText(v, o.keyFile); }},
        {"--password-file", [](std::string_view v, Options& o) { return setText(v, o.passwordFile); }},
        {"--password-credential", setCredential},
        {"--config", [](std::string_view v, Options& o) { return setText(v, o.config); }},
        {"--spool", [](std::string_view v, Options& o) { return setText(v, o.spool); }},
        {"--spool-limit", setSpoolLimit},
        {"--discovery",
         [](std::string_view v, Options& o) -> std::string {
             std::string wrong;
             return publish::parseDiscovery(v, o.discovery, wrong) ? "" : wrong;
         }},
    };
    return table;
}

// Takes the name with its dashes. Options without a value are not in the table, so they give
// nullptr here just as unknown names do.
const Setter* setterFor(std::string_view name) {
    for (const auto& [option, setter] : setters()) {
        if (option == name) return &setter;
    }
    return nullptr;
}

// The options without a value.
bool* flagFor(std::string_view name, Options& o) {
    // Returns the address of the field inside o, for parseOne to set through. optionKind passes a
    // scratch object and looks only at whether the result is null.
    if (name == "--help" || name == "-h") return &o.help;
    if (name == "--version") return &o.version;
    if (name == "--append") return &o.append;
    if (name == "--force") return &o.force;
    if (name == "--check-config") return &o.checkConfig;
    return nullptr;
}

// One argument, and the next when it is the value of this one. Returns the
// number of arguments used, 0 on an error.
std::size_t parseOne(std::span<const std::string_view> args, Options& o, std::string& error) {
    // args must hold at least one argument, which the loop in parseArgs ensures.
    const std::string_view arg = args[0];
    // Without an '=' the name is the whole argument, since substr with npos runs to the end. With
    // one, the first splits: "--port=lab=com1" is --port with the value "lab=com1".
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    if (bool* flag = flagFor(name, o)) {
        // A flag can only be switched on here, so "--append=true" is an error rather than a second
        // way to write it. The configuration file has its own true or false for flags.
        if (equals != std::string_view::npos) {
            error = std::string(name) + " takes no value";
            return 0;
        }
        *flag = true;
        return 1;
    }
    // Flags were dealt with above, so -h has already been taken and whatever still lacks two
    // dashes is an error: "-x" is called an unknown option, "com1" an unexpected argument.
    const Setter* setter = arg.starts_with("--") ? setterFor(name) : nullptr;
    if (setter == nullptr) {
        error = arg.starts_with("-") ? "unknown option " + quoted(name) : "unexpected argument " + quoted(arg);
        return 0;
    }
    // An option at the very end has no next argument to read. The test also makes sure that
    // args[1] exists below and that the 2 returned is not more than args holds.
    if (equals == std::string_view::npos && args.size() < 2) {
        error = std::string(name) + " needs a value";
        return 0;
    }
    // The next argument is taken as the value whatever it looks like, even when it begins with
    // dashes; its own '=' plays no part, so "--port lab=com1" gives "lab=com1".
    const std::string_view value = equals == std::string_view::npos ? args[1] : arg.substr(equals + 1);
    // The setter's text is written to follow the name and value, as in "--speed '4800' is not one
    // of 2400, 9600, ...". A new setter has to phrase its message the same way.
    if (const std::string wrong = (*setter)(value, o); !wrong.empty()) {
        error = std::string(name) + " " + quoted(value) + " " + wrong;
        return 0;
    }
    return equals == std::string_view::npos ? 2 : 1;
}

// Every argument in turn; the names of the options given (without dashes)
// into given when asked.
bool parseArgs(std::span<const std::string_view> args, Options& options, std::vector<std::string>* given,
               std::string& error) {
    // Stops at the first mistake, with the options before it already stored, so the Options are of
    // no use after a false. parseOne returns at least 1 otherwise, which keeps the loop moving.
    while (!args.empty()) {
        const std::size_t used = parseOne(args, options, error);
        if (used == 0) return false;
        if (given != nullptr) {
            const std::string_view name = args[0].substr(0, args[0].find('='));
            // Cutting two characters is right because -h is the one accepted name without two
            // dashes, and it is recorded as help. "--speed=9600" is recorded as "speed", the form
            // the keys of the file have.
            given->push_back(name == "-h" ? "help" : std::string(name.substr(2)));
        }
        args = args.subspan(used);
    }
    return true;
}

// The password's one source: a file, a credential of the service or the
// configuration file; resolved here to the file it is read from.
std::string checkPassword(Options& o) {
    // The environment variable QUELLIX_MQTT_PASSWORD is not counted, so having it set beside one
    // of these sources is no error.
    const int sources = int(!o.passwordFile.empty()) + int(!o.passwordCredential.empty()) + int(o.password.has_value());
    if (sources == 0) return {};
    if (sources > 1) return "give the password once: --password-file, --password-credential or the file's password";
    const std::string source = !o.passwordFile.empty()         ? "--password-file"
                               : !o.passwordCredential.empty() ? "--password-credential"
                                                               : "the configuration's password";
    if (o.publish.empty()) return source + " goes with --publish";
    // A password the broker would never see must not pass for a login.
    publish::Broker broker;
    std::string wrong;
    // setPublish has already accepted this URL, so the parse is repeated for its user part alone.
    // The && keeps broker from being looked at after a failed parse.
    if (publish::parseBrokerUrl(o.publish, broker, wrong) && broker.user.empty())
        return source + " needs a user in the --publish URL (mqtt://USER@HOST)";
    if (!o.passwordCredential.empty()) {
        // systemd names the folder of the credentials it loaded for the
        // service (LoadCredential=) in this variable; nothing else does.
        const char* folder = std::getenv("CREDENTIALS_DIRECTORY");
        // An empty variable counts as unset; otherwise the path below would begin at the root
        // folder.
        if (folder == nullptr || *folder == '\0')
            return "--password-credential: no credentials from systemd (LoadCredential=" + o.passwordCredential +
                   ":FILE in the service)";
        // With the folder "/run/creds" and the credential "mqtt" this gives "/run/creds/mqtt".
        // From here on both fields are set, so a second check of the same Options would count two
        // sources and refuse them.
        o.passwordFile = std::string(folder) + "/" + o.passwordCredential;
    }
    return {};
}

// A file a day or an hour needs the date in its name, or each would take
// the last one's name.
std::string checkRotation(const Options& o) {
    const bool dated = o.out.find(kDateField) != std::string::npos;
    // These tests make a daily or hourly rotation and the date field come as a pair, neither
    // accepted without the other. Rotation of any kind also needs a file, as standard output has
    // no name to change.
    if (o.rotate.active() && o.out.empty()) return "--rotate needs --out";
    if (o.rotate.period != RotationPeriod::None && !dated) return "--rotate daily or hourly needs {date} in --out";
    if (dated && o.rotate.period == RotationPeriod::None) return "--out with {date} needs --rotate daily or hourly";
    return {};
}

// What the options say together, once each is read.
std::string checkTogether(Options& o) {
    // The two can only meet when they come from the same place: if the command line gives either,
    // the file's own append and force are not taken.
    if (o.append && o.force) return "--append and --force cannot go together";
    const bool several = o.ports.size() > 1;
    // outFor puts the instrument's name where {name} stands. Without the field it would return one
    // and the same path for all of them.
    if (several && !o.out.empty() && o.out.find("{name}") == std::string::npos)
        return "--out needs {name} with several ports, so each has its own file";
    // CSV rows have no column for the instrument, so on one shared stream they could not be told
    // apart; JSON rows carry the name.
    if (several && o.out.empty() && o.format == Format::Csv)
        return "several ports write CSV to files (--out with {name}) or JSON lines to standard output "
               "(--format jsonl)";
    if (const std::string wrong = checkRotation(o); !wrong.empty()) return wrong;
    const bool tls = !o.caFile.empty() || !o.certFile.empty() || !o.keyFile.empty();
    if (tls && o.publish.empty()) return "--ca-file, --cert and --key go with --publish";
    // True when exactly one of the two is missing; both or neither is fine.
    if (o.certFile.empty() != o.keyFile.empty()) return "--cert and --key go together";
    if (!o.discovery.empty() && o.publish.empty()) return "--discovery goes with --publish";
    // Last because it may write passwordFile, while the tests above only read the options.
    return checkPassword(o);
}

}  // namespace

// The names end up as parts of file names and paths, so separators are kept out, and "." and "..",
// though made of allowed characters, are refused as they mean folders. "lab.1" passes, "lab/1"
// does not.
bool goodName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
           std::string_view::npos;
}

// Takes the name without dashes, as a key of the file is written. The scratch Options exists only
// because flagFor needs an object to point into.
OptionKind optionKind(std::string_view name) {
    const std::string option = "--" + std::string(name);
    Options scratch;
    if (flagFor(option, scratch) != nullptr) return OptionKind::Flag;
    return setterFor(option) != nullptr ? OptionKind::Value : OptionKind::None;
}

// The views point into string literals and so outlive the call. The flags are listed by hand: one
// added to flagFor has to be added here as well, or configKeys and --help leave it out.
std::vector<std::string_view> optionNames() {
    std::vector<std::string_view> names;
    for (const auto& [option, setter] : setters()) names.push_back(option.substr(2));
    for (std::string_view flag : {"append", "force", "check-config", "help", "version"}) names.push_back(flag);
    return names;
}

// For options with a value only. A flag such as "append" has no setter and would be answered with
// "is no option", so the caller has to sort out flags first, as the file's reader does with
// optionKind.
std::string applyOption(std::string_view name, std::string_view value, Options& options) {
    const Setter* setter = setterFor("--" + std::string(name));
    if (setter == nullptr) return "is no option";
    return (*setter)(value, options);
}

// Not a pure check: a credential's name is resolved into passwordFile on the way, which is why
// options is not const.
std::string checkOptions(Options& options) { return checkTogether(options); }

// Never empty: without a list it makes one instrument from the single port, named after it. That
// one has no speed or interval of its own, so speedOf and intervalOf give the general ones.
std::vector<PortChoice> instruments(const Options& options) {
    if (!options.ports.empty()) return options.ports;
    return {PortChoice{nameOfPort(options.port), options.port}};
}

// An instrument's own value wins over the general one. That does not override the command line:
// when --speed is given, the file's reader leaves the instrument's own speed unset. intervalOf
// works the same way.
std::int32_t speedOf(const Options& options, const PortChoice& instrument) {
    return instrument.speed.value_or(options.speed);
}

std::chrono::nanoseconds intervalOf(const Options& options, const PortChoice& instrument) {
    return instrument.interval.value_or(options.interval);
}

// Both kinds of slash end a folder, so "/dev/ttyUSB0" gives "ttyUSB0", and "com1" stays as it is.
// A path that ends in a slash gives an empty name, which addPort refuses.
std::string nameOfPort(std::string_view port) {
    const std::size_t slash = port.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? port : port.substr(slash + 1));
}

std::string outFor(const Options& options, std::string_view name) {
    std::string out = options.out;
    static constexpr std::string_view kField = "{name}";
    // The search goes on behind the inserted name, so the inserted text is not searched again. In
    // "lab-{name}.csv" the field is found at 4, com1 replaces it, and the next search starts at 8
    // in "lab-com1.csv". A {date} is left in place.
    for (std::size_t at = out.find(kField); at != std::string::npos; at = out.find(kField, at + name.size()))
        out.replace(at, kField.size(), name);
    return out;
}

// A number with an optional unit, seconds when there is none. "250ms" loses its suffix, leaving
// 250 with a scale of 1e-3, which makes 250000000 ns. Zero is accepted here; callers set their own
// limits.
std::optional<std::chrono::nanoseconds> parseTime(std::string_view text) {
    double scale = 1;
    for (const Unit& unit : kUnits) {
        if (text.ends_with(unit.suffix)) {
            text.remove_suffix(unit.suffix.size());
            scale = unit.seconds;
            // One suffix at most is removed. In "1hs" the s goes, the h stays, and the test for
            // digits refuses it.
            break;
        }
    }
    // Digits and one optional point only: no sign, exponent, "inf" or "nan".
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // Catches what the character test lets through: "1.2.3" stops at its second point, and a lone
    // "." is no number at all.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Rounded because the product of doubles can land just below a whole number; cutting it off
    // would lose a nanosecond and could put a time equal to a limit on the wrong side of it.
    const double ns = std::round(value * scale * 1e9);
    // Ten years is more than anyone records; beyond it the count would not fit.
    if (!(ns <= 10 * 365.25 * 86400 * 1e9)) return std::nullopt;
    // At most about 3.16e17 at this point, against 9.2e18 for the largest 64-bit integer, so the
    // cast cannot overflow.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

std::optional<std::uint64_t> parseSize(std::string_view text) {
    int shift = 0;
    // back() must not be called on an empty text; that case falls through to the refusal below.
    if (!text.empty()) {
        const std::string_view units = "KMG";
        const std::size_t unit = units.find(text.back());
        if (unit != std::string_view::npos) {
            // The place in "KMG" gives the power of 1024: K is 0 and shifts by 10, M by 20, G by
            // 30, so "2G" becomes 2 << 30 = 2147483648. Lower-case letters are not found and fail
            // as trailing text.
            shift = 10 * static_cast<int>(unit + 1);
            text.remove_suffix(1);
        }
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Refuses a value whose top bits the shift would push out. For G the largest allowed is
    // 17179869183, since one more would need a 65th bit.
    if (value > (~std::uint64_t{0} >> shift)) return std::nullopt;
    return value << shift;
}

bool parseOptions(std::span<const std::string_view> args, Options& options, std::string& error) {
    // The command line once on its own, for its mistakes, the file it names
    // and the options it gives; the file then, and the command line over it.
    Options commandLine;
    // Tells the file's reader which keys to check without taking them, so it has to be complete
    // before the file is read.
    std::vector<std::string> given;
    if (!parseArgs(args, commandLine, &given, error)) return false;
    if (!commandLine.config.empty() && !readConfigFile(commandLine.config, given, options, error)) return false;
    // No name from the file can clash in addPort here: when the command line gives a port, the
    // reader has kept the file's instruments out of options. Other values simply replace the
    // file's.
    if (!parseArgs(args, options, nullptr, error)) return false;
    // Checked on the merged result because a pair may be split between the two, such as publish in
    // the file and --ca-file on the command line.
    error = checkTogether(options);
    return error.empty();
}

// The keys as --help lists them, wrapped before 80 columns.
static std::string keyList(const std::vector<std::string>& keys) {
    std::string text;
    // The width of "Configuration file keys: ", which stands before the first key. The
    // [[instrument]] line has a shorter heading, so it can only wrap a little early.
    std::size_t column = 25;
    for (const std::string& key : keys) {
        const bool first = text.empty();
        // The 1 is the space before the key. From column 70 a key of 7 letters reaches 78 and
        // stays, one of 8 makes 79 and wraps. The new line gets one space here and one before the
        // key, an indent of two.
        if (!first && column + key.size() + 1 > 78) {
            text += "\n ";
            column = 1;
        }
        text += (first ? "" : " ") + key;
        column += key.size() + 1;
    }
    return text;
}

// The two key lists are generated, so a new option appears there without a change here. The option
// descriptions, defaults and limits are plain text and have to follow the setters by hand.
// --service-install and --service-remove are described too, but parseOptions itself refuses them
// as unknown.
std::string usage() {
    return "Usage: quellix-log [options]\n"
           "Polls the measuring device and records every reply, with the time it came,\n"
           "as one CSV row (or JSON object) a line, until the duration or count is\n"
           "reached or SIGINT/SIGTERM (Ctrl-C) arrives.\n"
           "\n"
           "  --port [NAME=]PORT  com1..com4 (through QUELLIX_PORTS or\n"
           "                    ~/.config/quellix/ports, as the window resolves them)\n"
           "                    or a device path; com1. Given\n"
           "                    again for each further instrument; NAME (letters, digits,\n"
           "                    . _ -) is then what its rows, file and topics are called,\n"
           "                    by default the port (com1) or the path's last part (ttyUSB0)\n"
           "  --speed BPS       2400, 9600, 19200, 38400 or 57600; 19200\n"
           "  --interval T      between polls: 0.1, 1, 10 or any time from 0.05 s, in\n"
           "                    seconds or with ms; 1\n"
           "  --duration T      stop after this long: 90s, 15m, 8h (units ms, s, m, h, d)\n"
           "  --count N         stop after N replies from each port (one more if the Nth\n"
           "                    came after the next poll went out)\n"
           "  --out FILE        write to FILE; standard output when not given. With\n"
           "                    several ports FILE has {name} in it, one file each\n"
           "                    (lab-{name}.csv); on standard output they take jsonl,\n"
           "                    each row with its \"name\"\n"
           "  --format F        csv (with a header line) or jsonl; csv\n"
           "  --append          keep an existing FILE and add to it (it is refused\n"
           "                    otherwise); rows always go to the file's end, so a\n"
           "                    rotation that cuts it back leaves no hole\n"
           "  --force           replace an existing FILE\n"
           "  --rotate WHEN     a new file each day (daily) or hour (hourly), named\n"
           "                    with {date} in FILE (2026-12-18, 2026-12-18T14, the\n"
           "                    local date of the rows), and/or when a file would\n"
           "                    pass a size (100M; k, M, G), numbered before the\n"
           "                    extension (lab.1.csv); daily,100M for both. Each new\n"
           "                    file begins with the CSV header\n"
           "  --publish URL     also publish every row to an MQTT broker:\n"
           "                    mqtt://[USER@]HOST[:PORT][/PREFIX], or mqtts:// for TLS;\n"
           "                    PREFIX is quellix/<this host's name> when not given\n"
           "  --ca-file FILE    the certificate authorities to check the broker with\n"
           "  --cert FILE, --key FILE  a client certificate and its key\n"
           "  --password-file FILE  the broker password, its first line; otherwise\n"
           "                    QUELLIX_MQTT_PASSWORD (never on the command line)\n"
           "  --password-credential NAME  the same from the credential NAME that\n"
           "                    systemd hands the service (LoadCredential=NAME:FILE)\n"
           "  --config FILE     read the options from FILE first (TOML, see\n"
           "                    quellix-log.toml(5)); those given here replace its own\n"
           "  --check-config    check the options and FILE, say what would be recorded,\n"
           "                    and end without opening anything\n"
           "  --spool DIR       with --publish, keep the rows the broker has not\n"
           "                    acknowledged in DIR (made when missing; one folder per\n"
           "                    quellix-log), so they survive a restart and cost no\n"
           "                    memory; without it they wait in memory and a restart\n"
           "                    loses them\n"
           "  --spool-limit SIZE  the disk DIR may take (K, M, G); 1G, about three and a\n"
           "                    half hours of 32 instruments at 0.1 s\n"
           "  --discovery homeassistant[=PREFIX]  publish Home Assistant discovery\n"
           "                    configurations (retained, under PREFIX, homeassistant when\n"
           "                    not given): each instrument a device with level, volts\n"
           "                    and reading sensors, the bench a device with its status\n"
           "  --service-install NAME --config FILE, --service-remove NAME  (Windows)\n"
           "                    install quellix-log as the service NAME recording what\n"
           "                    FILE says (out a full path, append = true), started with\n"
           "                    Windows, its messages in NAME.log beside its rows; or\n"
           "                    remove it (an administrator's prompt; first on the line)\n"
           "  -h, --help        this text\n"
           "  --version         the program's name and version\n"
           "\n"
           "Columns: time (local, ISO 8601 with milliseconds and UTC offset), elapsed_s,\n"
           "poll (the poll number the row is about), line (\\\\ for a backslash, \\xNN for\n"
           "other bytes outside 0x20..0x7E), length, hex, reading, volts, level (dBm),\n"
           "status, away_s. Figures always have a full stop. status is one of:\n"
           "  ok          a reply with a reading\n"
           "  late        a reply with a reading that came after the next poll went out\n"
           "  no-reading  a line that carries no reading (not 20 bytes long)\n"
           "  extra       a line with a reading that answers no poll\n"
           "  missing     a poll that got no reply (stamped when the next poll went out)\n"
           "  gap         the device was away from this time for away_s seconds\n"
           "Each row is written as soon as it is known: at once for a reply, within a\n"
           "second around a dropped one. When the port fails (hang-up, adapter\n"
           "unplugged) quellix-log says so, tries to open it again every second and\n"
           "goes on recording when the device is back. A summary goes to standard\n"
           "error at the end; on a terminal a status line shows the progress.\n"
           "\n"
           "A JSON line (and a published row) has the columns as members, null where\n"
           "the field is empty, and also: epoch_ms (time in milliseconds since 1970\n"
           "UTC), run (the run's start, the same way) and seq (the row's number in the\n"
           "run for its instrument, from 1: run and seq tell a repeat on every row),\n"
           "level_value (the level at full precision: exactly the figure the level\n"
           "text rounds), level_unit (dBm) and volts_unit (V).\n"
           "\n"
           "Published topics: PREFIX/NAME/reading, one JSON object a row (the jsonl\n"
           "row and its name; QoS 1, not retained); PREFIX/NAME/status, retained: online,\n"
           "lost while the device is away, offline after the end; PREFIX/status,\n"
           "retained: online while quellix-log is connected, offline once it ended or\n"
           "its connection died (then read no NAME/status as current). Rows the broker\n"
           "has not taken wait in order, up to an hour of every port at 0.1 s (with\n"
           "--spool, up to its limit on disk), while the files go on being written; the\n"
           "oldest beyond that are dropped and counted.\n"
           "\n"
           "Configuration file keys: " +
           keyList(configKeys()) + ";\n" + "[[instrument]] keys: " + keyList(instrumentKeys()) + ".\n" +
           "\n"
           "With --out, SIGHUP has each file opened again by its name between two\n"
           "rows (after logrotate moved it away) and does not end quellix-log.\n"
           "\n"
           "Exit status: 0 after the duration, the count or a signal; 1 when a port or\n"
           "an output cannot be opened at the start, an output cannot be written, or the\n"
           "broker refuses the credentials or certificate;\n"
           "2 for a bad option or value.\n";
}

}  // namespace quellix::logtool
