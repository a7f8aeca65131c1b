/*
 * Parses the service command line, checks that a configuration can run unattended, and keeps the
 * stream that messages go to. parseServiceCommand() cuts the option from the first argument,
 * checks the name, then hands what is left to takeConfig(), or demands that nothing is left for a
 * removal. It fills command only after the last check that can fail, so a refused command line
 * leaves it empty. The stream is the one state shared between threads, hence atomic.
 */
#include <algorithm>
#include <atomic>
#include <cctype>
#include <utility>

#include "tools/log/service.h"

namespace quellix::logtool {

namespace {

// Matches the whole word, so callers cut off any "=value" first.
ServiceCommand::Kind kindOf(std::string_view option) {
    if (option == "--service-install") return ServiceCommand::Kind::Install;
    if (option == "--service-remove") return ServiceCommand::Kind::Remove;
    if (option == "--service") return ServiceCommand::Kind::Run;
    return ServiceCommand::Kind::None;
}

// "--config FILE" or "--config=FILE", the only option a service takes.
bool takeConfig(std::span<const std::string_view> rest, std::string& config, std::string& error) {
    std::string_view value;
    // The exact sizes refuse a repeated --config or an extra option. "--config=" is 9 characters
    // long, so with nothing after it the value is empty and is refused below.
    if (rest.size() == 2 && rest[0] == "--config")
        value = rest[1];
    else if (rest.size() == 1 && rest[0].starts_with("--config="))
        value = rest[0].substr(9);
    else {
        // The text has no subject because parseServiceCommand() puts the option in front of it.
        error = "needs --config FILE and nothing else: the service's options are the file's";
        return false;
    }
    if (value.empty()) {
        error = "needs --config FILE: the file's name is empty";
        return false;
    }
    config = value;
    return true;
}

// A path that does not depend on the folder a program starts in: a drive
// and a separator (C:\lab), a UNC path (\\server\share), or a POSIX one.
bool absolutePath(std::string_view path) {
    if (path.starts_with("/") || path.starts_with("\\\\")) return true;
    // "C:lab" and "\lab" both fail here, since they still depend on the current folder or drive.
    // The cast is needed because isalpha is undefined for negative char values.
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

// Null stands for stderr, which messageStream() returns until another stream is set.
std::atomic<std::FILE*> messages{nullptr};

}  // namespace

std::FILE* messageStream() {
    std::FILE* stream = messages.load();
    return stream != nullptr ? stream : stderr;
}

// The stream is not closed here, so it must stay open while messages may still be written.
void sendMessagesTo(std::FILE* stream) { messages.store(stream); }

bool parseServiceCommand(std::span<const std::string_view> args, ServiceCommand& command, std::string& error) {
    command = {};
    if (args.empty()) return true;
    // Without '=' the position is npos and substr takes the whole argument; "--service=bench2"
    // gives "--service".
    const std::size_t equals = args[0].find('=');
    const std::string_view option = args[0].substr(0, equals);
    const ServiceCommand::Kind kind = kindOf(option);
    if (kind == ServiceCommand::Kind::None) {
        // A service option further along is refused by name rather than passed on as part of an
        // ordinary command line.
        for (std::string_view arg : args.subspan(1)) {
            const std::string_view other = arg.substr(0, arg.find('='));
            if (kindOf(other) == ServiceCommand::Kind::None) continue;
            error = std::string(other) + " comes first, before any other option";
            return false;
        }
        return true;
    }
    const bool inline_ = equals != std::string_view::npos;
    if (!inline_ && args.size() < 2) {
        error = std::string(option) + " needs a service name";
        return false;
    }
    const std::string_view name = inline_ ? args[0].substr(equals + 1) : args[1];
    if (!goodName(name)) {
        error = std::string(option) + " '" + std::string(name) +
                "' is not a service name (letters, digits, '.', '_' and '-')";
        return false;
    }
    // "--service=bench2" uses up one argument, "--service bench2" two; the size check above keeps
    // the second case in range.
    const auto rest = args.subspan(inline_ ? 1 : 2);
    if (kind == ServiceCommand::Kind::Remove) {
        if (!rest.empty()) {
            error = std::string(option) + " takes the service's name and nothing else";
            return false;
        }
    } else if (!takeConfig(rest, command.config, error)) {
        error = std::string(option) + " " + error;
        return false;
    }
    command.kind = kind;
    command.name = name;
    return true;
}

std::string checkServiceOptions(const Options& options) {
    if (options.out.empty()) return "a service has no standard output: give out = \"C:\\\\...\\\\{name}.csv\"";
    if (!absolutePath(options.out))
        return "a service starts in the system's folder: give out as a full path (C:\\...), not '" + options.out + "'";
    if (!options.append && !options.force)
        return "a service starts again after a stop or a reboot, and finds its file there: give append = true "
               "(or force = true)";
    // Empty paths are skipped below, and the first relative one is reported under its key.
    const std::pair<std::string_view, const std::string*> files[] = {{"spool", &options.spool},
                                                                     {"password-file", &options.passwordFile},
                                                                     {"ca-file", &options.caFile},
                                                                     {"cert", &options.certFile},
                                                                     {"key", &options.keyFile}};
    for (const auto& [key, path] : files) {
        if (!path->empty() && !absolutePath(*path)) return "give " + std::string(key) + " as a full path (C:\\...)";
    }
    return {};
}

std::string serviceLogFile(const Options& options, std::string_view name) {
    // Needs at least one instrument, as front() of an empty list is undefined.
    const std::string out = outFor(options, instruments(options).front().name);
    const std::size_t slash = out.find_last_of("/\\");
    // Keeps the separator: in C:\lab\com5.csv the last one is at 6, so 7 characters remain,
    // "C:\lab\".
    const std::string folder = slash == std::string::npos ? std::string() : out.substr(0, slash + 1);
    return folder + std::string(name) + ".log";
}

}  // namespace quellix::logtool
