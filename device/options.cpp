/*
 * Turns the command line into an Options value, or into a one-line error message. A getopt_long
 * loop hands each key and its value to three setters, for the line, the signal and the faults, and
 * each of them ignores keys it does not handle. Values are checked as they are read, while rules
 * that involve several options wait until the loop has ended, because options may come in any
 * order. Each refusal is thrown as a BadValue and caught in parseOptions, so it does not reach the
 * caller as an exception.
 */
#include "device/options.h"

#include "device/line.h"

#include <getopt.h>
#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>
#include <vector>

namespace quellix::device {
namespace {

// Keys with a short form equal their letter, so -p and --port arrive as the same key. Long-only
// keys start at 256, above any character, and so cannot collide with a letter or with getopt's '?'
// and ':'.
enum Key : int {
    kHelp = 'h',
    kPort = 'p',
    kLink = 'l',
    kSpeed = 's',
    kDelay = 'd',
    kSignal = 'w',
    kPrintPorts = 256,
    kCom,
    kFullSpeed,
    kLevel,
    kAmplitude,
    kPeriod,
    kSeed,
    kSplitAt,
    kSplitPause,
    kCrlf,
    kGarbage,
    kLength,
    kLowercase,
    kBadHex,
    kDropEvery,
    kDropRate,
    kHangupAfter,
    kHangupPause,
    kLog,
    kLogSent,
    kLogEpoch,
    kQuiet,
    kTrickle,
    kWhole,
    kLatency,
    kReadings,
    kVersion,
};

// The null flag pointer in each entry makes getopt_long return the key itself. The all-zero entry
// ends the table and must stay last.
const option longOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"port", required_argument, nullptr, kPort},
    {"link", required_argument, nullptr, kLink},
    {"print-ports", no_argument, nullptr, kPrintPorts},
    {"com", required_argument, nullptr, kCom},
    {"speed", required_argument, nullptr, kSpeed},
    {"full-speed", no_argument, nullptr, kFullSpeed},
    {"delay", required_argument, nullptr, kDelay},
    {"signal", required_argument, nullptr, kSignal},
    {"level", required_argument, nullptr, kLevel},
    {"amplitude", required_argument, nullptr, kAmplitude},
    {"period", required_argument, nullptr, kPeriod},
    {"seed", required_argument, nullptr, kSeed},
    {"split-at", required_argument, nullptr, kSplitAt},
    {"split-pause", required_argument, nullptr, kSplitPause},
    {"crlf", no_argument, nullptr, kCrlf},
    {"garbage", required_argument, nullptr, kGarbage},
    {"length", required_argument, nullptr, kLength},
    {"lowercase", no_argument, nullptr, kLowercase},
    {"bad-hex", no_argument, nullptr, kBadHex},
    {"drop-every", required_argument, nullptr, kDropEvery},
    {"drop-rate", required_argument, nullptr, kDropRate},
    {"hangup-after", required_argument, nullptr, kHangupAfter},
    {"hangup-pause", required_argument, nullptr, kHangupPause},
    {"log", required_argument, nullptr, kLog},
    {"log-sent", no_argument, nullptr, kLogSent},
    {"log-epoch", no_argument, nullptr, kLogEpoch},
    {"quiet", no_argument, nullptr, kQuiet},
    {"trickle", no_argument, nullptr, kTrickle},
    {"whole", no_argument, nullptr, kWhole},
    {"latency", required_argument, nullptr, kLatency},
    {"readings", required_argument, nullptr, kReadings},
    {nullptr, 0, nullptr, 0},
};

// Carries the text for the user from any depth of the parsing up to parseOptions.
struct BadValue {
    std::string message;
};

// A whole number in [low, high]; decimal, or hexadecimal after 0x.
std::int64_t number(std::string_view text, std::int64_t low, std::int64_t high, std::string_view what) {
    int base = 10;
    std::string_view digits = text;
    // A bare "0x" is too short to count as a prefix: it is read as decimal, stops at the 'x' and
    // is refused. "0x0200" loses its prefix and gives 512.
    if (digits.size() > 2 && (digits.substr(0, 2) == "0x" || digits.substr(0, 2) == "0X")) {
        base = 16;
        digits.remove_prefix(2);
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // from_chars stops quietly at the first character it cannot use, so the end is compared too;
    // otherwise "12ab" would pass as 12. It accepts a minus sign, which leaves "-5" to the range
    // check.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value < low || value > high) {
        throw BadValue{"bad " + std::string(what) + " '" + std::string(text) + "': expected a whole number from " +
                       std::to_string(low) + " to " + std::to_string(high)};
    }
    return value;
}

double fraction(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The range test is written as a negated "inside" because from_chars also reads "nan", for
    // which every comparison is false; testing for below 0 or above 1 would let it through.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !(value >= 0.0 && value <= 1.0)) {
        throw BadValue{"bad drop rate '" + std::string(text) + "': expected a number from 0 to 1"};
    }
    return value;
}

// A period in replies, or in time with the suffix ms or s.
void period(std::string_view text, SignalConfig& signal) {
    constexpr std::int64_t most = 1'000'000'000;
    signal.periodInTime = true;
    // "ms" has to be tried before "s", since "250ms" ends in both and would otherwise leave "250m"
    // to be refused. "250ms" gives 250, "30s" gives 30000, and plain "60" means 60 replies.
    if (text.ends_with("ms")) {
        signal.period = number(text.substr(0, text.size() - 2), 1, most, "period");
    } else if (text.ends_with("s")) {
        // The limit is divided by 1000 before the multiplication, so the result in milliseconds
        // stays within the same limit as the other forms.
        signal.period = 1000 * number(text.substr(0, text.size() - 1), 1, most / 1000, "period");
    } else {
        signal.periodInTime = false;
        signal.period = number(text, 1, most, "period");
    }
}

// The readings of a list signal, separated by commas.
void readingList(std::string_view text, SignalConfig& signal) {
    // This shares the waveform field with --signal, so whichever of the two comes last on the
    // command line decides.
    signal.waveform = Waveform::List;
    // A repeated --readings replaces the earlier list instead of adding to it.
    signal.readings.clear();
    // "5,0x10" yields "5", then start moves to 2 and the rest yields 16. An empty item, from an
    // empty list or a trailing comma, is refused by number(), so a list that is accepted has at
    // least one reading.
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        signal.readings.push_back(static_cast<std::uint16_t>(number(item, 0, 0xFFFF, "reading")));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
}

std::string comName(std::string_view text) {
    // The prefix must be wholly lower or wholly upper case, so "Com1" is refused; the user's
    // spelling is kept in the result.
    if (text.size() == 4 && (text.substr(0, 3) == "com" || text.substr(0, 3) == "COM") && text[3] >= '1' &&
        text[3] <= '9') {
        return std::string(text);
    }
    throw BadValue{"bad port name '" + std::string(text) + "': expected com1 to com9"};
}

// Accepts any rate in the range, even one a serial device cannot be set to; that depends on
// --port, which may come later, and is left to checkTogether.
long speed(std::string_view text) {
    const auto bps = static_cast<long>(number(text, 1, 4'000'000, "speed"));
    return bps;
}

constexpr int ms = 3'600'000;  // the longest pause or delay: an hour

void lineOption(int key, std::string_view v, Options& o) {
    Config& c = o.config;
    switch (key) {
    case kPort: c.port = v; break;
    case kLink: c.link = v; break;
    case kPrintPorts: o.printPorts = true; break;
    case kCom: o.com = comName(v); break;
    case kSpeed: c.speed = speed(v); break;
    case kFullSpeed: c.fullSpeed = true; break;
    // --trickle, --whole and --latency write the same field, so the last one would silently win if
    // Deliveries did not refuse the mixture.
    case kTrickle: c.delivery = Delivery::Trickle; break;
    case kWhole: c.delivery = Delivery::Whole; break;
    case kLatency:
        c.delivery = Delivery::Adapter;
        c.latencyMs = static_cast<int>(number(v, minLatencyMs, maxLatencyMs, "latency"));
        break;
    case kDelay: c.delayMs = static_cast<int>(number(v, 0, ms, "delay")); break;
    case kLog: o.logFile = v; break;
    case kLogSent: c.logSent = true; break;
    case kLogEpoch: c.logEpoch = true; break;
    case kQuiet: o.quiet = true; break;
    default: break;
    }
}

void signalOption(int key, std::string_view v, Options& o) {
    SignalConfig& s = o.config.signal;
    switch (key) {
    case kSignal:
        if (const auto w = parseWaveform(v)) {
            s.waveform = *w;
        } else {
            throw BadValue{"bad signal '" + std::string(v) + "': expected constant, ramp, sine, square or noise"};
        }
        break;
    case kLevel: s.level = number(v, 0, 0xFFFF, "level"); break;
    case kAmplitude: s.amplitude = number(v, 0, 0xFFFF, "amplitude"); break;
    case kPeriod: period(v, s); break;
    case kReadings: readingList(v, s); break;
    case kSeed:
        // The upper limit is that of the signed type number() returns, so the conversion to
        // unsigned cannot change the value.
        s.seed = static_cast<std::uint64_t>(number(v, 0, std::numeric_limits<std::int64_t>::max(), "seed"));
        break;
    default: break;
    }
}

void faultOption(int key, std::string_view v, Options& o) {
    Faults& f = o.config.faults;
    constexpr std::int64_t most = 1'000'000'000;
    switch (key) {
    case kSplitAt: f.splitAt = static_cast<std::size_t>(number(v, 1, 1000, "split position")); break;
    case kSplitPause:
        f.splitPauseMs = static_cast<int>(number(v, 0, ms, "split pause"));
        // A pause without a split position would have no place to go, so it turns splitting on
        // after 10 bytes. Since --split-at accepts nothing below 1, 0 here means it has not been
        // given yet. The order does not matter: an earlier --split-at 4 is kept, and a later one
        // overwrites the 10.
        if (f.splitAt == 0) f.splitAt = 10;
        break;
    case kCrlf: f.crlf = true; break;
    case kGarbage: f.garbage = static_cast<std::size_t>(number(v, 0, 1000, "garbage count")); break;
    case kLength: f.length = static_cast<std::size_t>(number(v, 0, 1000, "line length")); break;
    case kLowercase: f.lowercase = true; break;
    case kBadHex: f.badHex = true; break;
    case kDropEvery: f.dropEvery = static_cast<std::uint64_t>(number(v, 1, most, "drop interval")); break;
    case kDropRate: f.dropRate = fraction(v); break;
    case kHangupAfter: f.hangupAfter = static_cast<std::uint64_t>(number(v, 1, most, "reply count")); break;
    case kHangupPause: f.hangupPauseMs = static_cast<int>(number(v, 0, ms, "hang-up pause")); break;
    default: break;
    }
}

// The options that decide how bytes reach the client contradict each other:
// at most one may be given (more than once is fine, the last value counts).
class Deliveries {
public:
    void note(int key) {
        // Ignores keys that have nothing to do with delivery as well as repeats, so "--latency 5
        // --latency 8" is noted once and passes the check.
        if (name(key) == nullptr || std::find(given_.begin(), given_.end(), key) != given_.end()) return;
        given_.push_back(key);
    }
    void check() const {
        if (given_.size() < 2) return;
        // The noted keys are distinct and in command-line order, and only the first two are named.
        // "--whole --full-speed --trickle" therefore complains about --whole and --full-speed.
        const bool unpaced = given_[0] == kFullSpeed || given_[1] == kFullSpeed;
        throw BadValue{std::string(name(given_[0])) + " and " + name(given_[1]) + " exclude each other: " +
                       (unpaced ? "without pacing every reply is handed over whole"
                                : "each chooses how the bytes are handed over")};
    }

private:
    // Also serves as the membership test: a null result means the key does not choose a delivery.
    // A new delivery option has to be added here to take part in the check.
    static const char* name(int key) {
        switch (key) {
        case kFullSpeed: return "--full-speed";
        case kTrickle: return "--trickle";
        case kWhole: return "--whole";
        case kLatency: return "--latency";
        default: return nullptr;
        }
    }
    std::vector<int> given_;
};

void checkTogether(const Options& o) {
    if (!o.config.port.empty() && !o.config.link.empty()) {
        throw BadValue{
            "--link is for the pseudo-terminal; a serial device given with --port already has a stable path"};
    }
    // Only a real device needs a speed termios knows: 31250 is accepted for a pseudo-terminal and
    // refused together with --port.
    if (!o.config.port.empty() && !knownSpeed(o.config.speed)) {
        throw BadValue{"speed " + std::to_string(o.config.speed) + " cannot be set on a serial device"};
    }
}

// The option that lacks its value, as the user wrote it.
std::string offending(std::string_view arg) {
    // For a short option the letter comes from optopt, because the argument may bundle several: in
    // "-hp" it is p that lacks its value.
    if (arg.starts_with("--")) return std::string(arg.substr(0, arg.find('=')));
    return "-" + std::string(1, static_cast<char>(optopt));
}

// The option getopt did not accept: an unknown short letter (getopt names
// it in optopt), or a long option, unknown or given a value it does not take.
std::string unknown(std::string_view arg) {
    // getopt leaves optopt at 0 for an unknown long name, and long-only keys start at 256, so in
    // both cases the argument is shown as typed.
    if (optopt > 0 && optopt < 256) return "-" + std::string(1, static_cast<char>(optopt));
    return std::string(arg);
}

}  // namespace

bool parseOptions(int argc, char* argv[], Options& options, std::string& error) {
    // optind 0 makes getopt start afresh, so the parser can run more than once.
    optind = 0;
    // Stops getopt from printing its own messages; the caller gets the text through error instead.
    opterr = 0;
    Deliveries deliveries;
    try {
        for (;;) {
            // The leading colon makes getopt return ':' for a missing value instead of '?', which
            // is what tells the two messages below apart.
            const int key = getopt_long(argc, argv, ":hp:l:s:d:w:", longOptions, nullptr);
            if (key == -1) break;
            if (key == '?' || key == ':') {
                throw BadValue{key == ':' ? "missing value for " + offending(argv[optind - 1])
                                          : "bad option " + unknown(argv[optind - 1])};
            }
            // Help and version do not end the loop, so a bad option after --help still makes the
            // parse fail.
            if (key == kHelp) options.help = true;
            if (key == kVersion) options.version = true;
            deliveries.note(key);
            // optarg is null for an option that takes no value, and a string_view must not be
            // built from a null pointer.
            const std::string_view value = optarg != nullptr ? optarg : "";
            lineOption(key, value, options);
            signalOption(key, value, options);
            faultOption(key, value, options);
        }
        // getopt_long moves arguments that are not options to the end as it goes, so after the
        // loop anything from optind on is a stray one, wherever it was typed.
        if (optind < argc) throw BadValue{"unexpected argument '" + std::string(argv[optind]) + "'"};
        checkTogether(options);
        deliveries.check();
    } catch (const BadValue& bad) {
        // Settings applied before the failure stay in options; there is no roll-back.
        error = bad.message;
        return false;
    }
    return true;
}

std::string usage() {
    // The ranges and defaults in this text are typed in, not taken from the constants, so a
    // changed limit or default has to be changed here too.
    return R"(Usage: quellix-sim [OPTION]...
Simulates the level-measuring device: answers each poll byte 's' (0x73) with a
20-byte reply line and CR carrying a four-digit hexadecimal reading.

The line:
  -p, --port PATH        serve a real serial device (e.g. a null-modem cable to a
                         second adapter) instead of a new pseudo-terminal
  -l, --link PATH        keep a symbolic link at PATH to the pseudo-terminal,
                         removed on exit; refused when PATH is something else
      --print-ports      print the QUELLIX_PORTS value for the line (com1=PATH)
                         and then the path a client opens, on standard output
      --com NAME         the port name --print-ports uses (com1..com9; com1)
  -s, --speed BPS        line speed in bit/s; replies cross the line at BPS/10
                         bytes a second (19200)
      --latency MS       hand over what has crossed as a USB adapter does: at
                         each expiry of its latency timer, every MS ms (1..255;
                         16), or at once when 62 bytes are waiting (the default)
      --trickle          hand bytes over one by one as they cross the line, as
                         a bare UART does
      --whole            hand each reply over whole once its last byte has
                         crossed the line (kinder than any real adapter)
      --full-speed       send without pacing, each reply whole
  -d, --delay MS         from a poll to the first byte of its reply (5)
  Only one of --latency, --trickle, --whole and --full-speed may be given.

The reading:
  -w, --signal KIND      constant, ramp, sine, square or noise (sine)
      --level N          the level the signal moves around (0x0200)
      --amplitude N      how far it moves (0x0100)
      --period N         the period in replies, or with a suffix in time:
                         250ms, 30s (60)
      --seed N           the seed of the noise and of random drops (1)
      --readings LIST    instead of a signal, these readings (N,N,...), one a
                         reply, in turn and over again
  Numbers may be decimal or hexadecimal with 0x; readings are clamped to 0..0xFFFF.

Faults:
      --split-at N       send the first N bytes of each reply, pause, then the rest
      --split-pause MS   the pause of a split reply (50; splits after 10 bytes
                         unless --split-at says otherwise)
      --crlf             end replies with CR and LF
      --garbage N        N junk bytes (printable, never CR) after each reply
      --length N         reply lines of N bytes instead of 20 (cut or padded with '-')
      --lowercase        the reading in lower-case hexadecimal
      --bad-hex          the reading's third digit replaced by 'G'
      --drop-every N     leave every Nth poll unanswered
      --drop-rate P      leave polls unanswered with probability P (0..1), by the seed
      --hangup-after N   hang up after every N replies, then come back
      --hangup-pause MS  how long the line stays down (1000)

The log (what was received, with times):
      --log FILE         write it to FILE instead of standard error
      --log-sent         also log what was sent
      --log-epoch        stamp the log with seconds since 1970 (the system clock)
      --quiet            no log
  -h, --help             show this help
      --version          show the program's name and version

Exit status: 0 after SIGINT or SIGTERM, 1 when the line fails, 2 on a bad option.
)";
}

}  // namespace quellix::device
