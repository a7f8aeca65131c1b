#include "tools/log/config.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

// toml++ in its header-only form, without exceptions (a parse returns its
// error) and without its writers, which nothing here needs.
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

namespace quellix::logtool {

namespace {

// Keys of one kind: a command-line option of any of them replaces all of
// them in the file (the instruments are one list, the file's force goes
// with a command-line --append, the password has one source).
constexpr std::array<std::array<std::string_view, 3>, 3> kKinds = {{
    {"port", "instrument", ""},
    {"append", "force", ""},
    {"password", "password-file", "password-credential"},
}};

// The options with no key: they say how the file itself is read, or stop
// the program before it records.
constexpr std::array<std::string_view, 4> kCommandLineOnly = {"config", "check-config", "help", "version"};

constexpr std::array<std::string_view, 4> kInstrumentKeys = {"name", "port", "speed", "interval"};

// What a value may be besides a string, which always is the option's own
// text: a whole number where the option counts, any number for a time.
enum class Takes { Text, Whole, Time };

Takes takes(std::string_view key) {
    if (key == "speed" || key == "count") return Takes::Whole;
    if (key == "interval" || key == "duration") return Takes::Time;
    return Takes::Text;
}

std::string_view typeWanted(Takes t) {
    switch (t) {
    case Takes::Whole: return "a whole number or a string";
    case Takes::Time: return "a number of seconds or a string such as \"250ms\"";
    case Takes::Text: break;
    }
    return "a string";
}

// The option's text for a value, as the command line would give it.
std::optional<std::string> textOf(const toml::node& node, Takes t) {
    if (const auto* s = node.as_string()) return s->get();
    if (const auto* i = node.as_integer(); i != nullptr && t != Takes::Text) return std::to_string(i->get());
    if (const auto* f = node.as_floating_point(); f != nullptr && t == Takes::Time) {
        char text[64];
        const auto [end, ec] = std::to_chars(text, text + sizeof text, f->get(), std::chars_format::fixed);
        if (ec == std::errc()) return std::string(text, end);
    }
    return std::nullopt;
}

// A table's keys in the order the file has them (a table holds them sorted
// by name), so that the first mistake told is the first in the file.
std::vector<std::pair<const toml::key*, const toml::node*>> inFileOrder(const toml::table& table) {
    std::vector<std::pair<const toml::key*, const toml::node*>> keys;
    for (const auto& [k, value] : table) keys.emplace_back(&k, &value);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        const auto& x = a.first->source().begin;
        const auto& y = b.first->source().begin;
        return x.line != y.line ? x.line < y.line : x.column < y.column;
    });
    return keys;
}

std::string inQuotes(std::string_view text) { return "'" + std::string(text) + "'"; }

class Reader {
public:
    Reader(const std::string& path, bool othersCanRead, const std::vector<std::string>& given, Options& options)
        : path_(path), othersCanRead_(othersCanRead), given_(given), options_(options) {}

    bool top(const toml::table& table);
    const std::string& error() const { return error_; }

private:
    bool fail(const toml::source_region& where, const std::string& what) {
        error_ = path_ + ":" + std::to_string(where.begin.line) + ": " + what;
        return false;
    }
    bool given(std::string_view key) const;
    bool key(const toml::key& key, const toml::node& value);
    bool option(std::string_view key, const toml::node& value, Options& into);
    bool ports(const toml::node& value);
    bool instruments(const toml::node& value);
    bool instrument(const toml::table& table);
    bool password(const toml::node& value);

    const std::string& path_;
    bool othersCanRead_;
    const std::vector<std::string>& given_;
    Options& options_;
    // Where the instruments the command line replaces are still checked,
    // their names against each other among them.
    Options replaced_;
    std::string error_;
};

bool Reader::given(std::string_view key) const {
    const auto on = [this](std::string_view k) { return std::find(given_.begin(), given_.end(), k) != given_.end(); };
    if (on(key)) return true;
    for (const auto& kind : kKinds) {
        if (std::find(kind.begin(), kind.end(), key) == kind.end()) continue;
        return std::any_of(kind.begin(), kind.end(), [&](std::string_view k) { return !k.empty() && on(k); });
    }
    return false;
}

bool Reader::top(const toml::table& table) {
    if (table.contains("port") && table.contains("instrument"))
        return fail(table.get("port")->source(), "give the instruments as [[instrument]] tables or as port, not both");
    for (const auto& [k, value] : inFileOrder(table)) {
        if (!key(*k, *value)) return false;
    }
    return true;
}

bool Reader::key(const toml::key& k, const toml::node& value) {
    const std::string_view name = k.str();
    if (name == "instrument") return instruments(value);
    if (name == "port") return ports(value);
    if (name == "password") return password(value);
    const bool commandLineOnly =
        std::find(kCommandLineOnly.begin(), kCommandLineOnly.end(), name) != kCommandLineOnly.end();
    if (commandLineOnly || optionKind(name) == OptionKind::None)
        return fail(k.source(), "unknown key " + inQuotes(name));
    // A key the command line gives is checked all the same, into a copy.
    Options scratch = options_;
    return option(name, value, given(name) ? scratch : options_);
}

bool Reader::option(std::string_view key, const toml::node& value, Options& into) {
    if (optionKind(key) == OptionKind::Flag) {
        const auto* flag = value.as_boolean();
        if (flag == nullptr) return fail(value.source(), std::string(key) + " must be true or false");
        if (key == "append") into.append = flag->get();
        if (key == "force") into.force = flag->get();
        return true;
    }
    const Takes t = takes(key);
    const std::optional<std::string> text = textOf(value, t);
    if (!text) return fail(value.source(), std::string(key) + " must be " + std::string(typeWanted(t)));
    if (const std::string wrong = applyOption(key, *text, into); !wrong.empty())
        return fail(value.source(), std::string(key) + " " + inQuotes(*text) + " " + wrong);
    return true;
}

// port = "com1", or a list of them, each [NAME=]PORT as on the command line.
bool Reader::ports(const toml::node& value) {
    Options& into = given("port") ? replaced_ : options_;
    if (value.is_string()) return option("port", value, into);
    const auto* list = value.as_array();
    if (list == nullptr || list->empty())
        return fail(value.source(), "port must be a string or a list of strings ([NAME=]PORT)");
    for (const toml::node& each : *list) {
        if (!option("port", each, into)) return false;
    }
    return true;
}

bool Reader::instruments(const toml::node& value) {
    const auto* list = value.as_array();
    if (list == nullptr || !list->is_array_of_tables() || list->empty())
        return fail(value.source(), "instrument must be tables, each headed [[instrument]]");
    for (const toml::node& each : *list) {
        if (!instrument(*each.as_table())) return false;
    }
    return true;
}

// One [[instrument]]: its port with its name, as --port NAME=PORT adds it,
// then its own speed and interval.
bool Reader::instrument(const toml::table& table) {
    Options own;  // the instrument's speed and interval, read as the options are
    std::optional<std::string> name;
    std::optional<std::string> port;
    const toml::node* portNode = nullptr;
    for (const auto& [k, node] : inFileOrder(table)) {
        const toml::node& value = *node;
        const std::string_view key = k->str();
        if (std::find(kInstrumentKeys.begin(), kInstrumentKeys.end(), key) == kInstrumentKeys.end())
            return fail(k->source(), "unknown key " + inQuotes(key) + " in an [[instrument]]");
        if (key == "speed" || key == "interval") {
            if (!option(key, value, own)) return false;
            continue;
        }
        const auto* text = value.as_string();
        if (text == nullptr) return fail(value.source(), "an instrument's " + std::string(key) + " must be a string");
        (key == "name" ? name : port) = text->get();
        if (key == "port") portNode = &value;
    }
    if (!port) return fail(table.source(), "an [[instrument]] needs a port");
    if (name && name->empty()) return fail(table.get("name")->source(), "an instrument's name is empty");
    Options& into = given("port") ? replaced_ : options_;
    const std::string choice = name ? *name + "=" + *port : *port;
    if (const std::string wrong = applyOption("port", choice, into); !wrong.empty())
        return fail((name ? table.get("name") : portNode)->source(), "instrument " + inQuotes(choice) + " " + wrong);
    if (table.contains("speed") && !given("speed")) into.ports.back().speed = own.speed;
    if (table.contains("interval") && !given("interval")) into.ports.back().interval = own.interval;
    return true;
}

// The password itself, only in a file that not every user can read. Its
// text is never repeated in a message.
bool Reader::password(const toml::node& value) {
    const auto* text = value.as_string();
    if (text == nullptr || text->get().empty()) return fail(value.source(), "password must be a string, not empty");
    if (othersCanRead_)
        return fail(value.source(), "a password in a file every user can read: chmod o-r " + path_ +
                                        ", or give it in a file of its own (password-file, password-credential)");
    if (!given("password")) options_.password = text->get();
    return true;
}

}  // namespace

std::vector<std::string> configKeys() {
    std::vector<std::string> keys;
    for (std::string_view name : optionNames()) {
        if (std::find(kCommandLineOnly.begin(), kCommandLineOnly.end(), name) == kCommandLineOnly.end())
            keys.emplace_back(name);
    }
    keys.emplace_back("password");
    return keys;
}

std::vector<std::string> instrumentKeys() { return {kInstrumentKeys.begin(), kInstrumentKeys.end()}; }

bool readConfig(std::string_view text, const std::string& path, bool othersCanRead,
                const std::vector<std::string>& given, Options& options, std::string& error) {
    toml::parse_result parsed = toml::parse(text, path);
    if (!parsed) {
        const toml::parse_error& e = parsed.error();
        error = path + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
        return false;
    }
    Reader reader(path, othersCanRead, given, options);
    if (reader.top(parsed.table())) return true;
    error = reader.error();
    return false;
}

bool readConfigFile(const std::string& path, const std::vector<std::string>& given, Options& options,
                    std::string& error) {
    std::error_code ec;
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (in && !std::filesystem::is_directory(path, ec)) text.assign(std::istreambuf_iterator<char>(in), {});
    if (!in || in.bad() || std::filesystem::is_directory(path, ec)) {
        error = "cannot read the configuration " + path;
        return false;
    }
    const auto perms = std::filesystem::status(path, ec).permissions();
    const bool othersCanRead = ec || (perms & std::filesystem::perms::others_read) != std::filesystem::perms::none;
    return readConfig(text, path, othersCanRead, given, options, error);
}

std::string configSummary(const Options& options) {
    std::string text;
    for (const PortChoice& in : instruments(options)) {
        char line[160];
        std::snprintf(line, sizeof line, " at %d bit/s every %g s, to ", static_cast<int>(speedOf(options, in)),
                      std::chrono::duration<double>(intervalOf(options, in)).count());
        text += in.name + ": " + in.port + line + (options.out.empty() ? "standard output" : outFor(options, in.name)) +
                " (" + (options.format == Format::Csv ? "csv" : "jsonl") + ")\n";
    }
    if (options.publish.empty()) return text;
    text += "publishing to " + options.publish;
    if (options.password) {
        text += ", the password from the configuration file";
    } else if (!options.passwordFile.empty()) {
        text += ", the password from " + options.passwordFile;
    } else if (std::getenv("QUELLIX_MQTT_PASSWORD") != nullptr) {
        text += ", the password from QUELLIX_MQTT_PASSWORD";
    }
    return text + "\n";
}

}  // namespace quellix::logtool
