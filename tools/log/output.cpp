#include "tools/log/output.h"

namespace quellix::logtool {

namespace {

std::string existsMessage(const std::string& path) {
    return path + " exists: add --append to add to it or --force to replace it";
}

}  // namespace

bool outputAllowed(const Options& options, std::string& error) {
    if (options.out.empty() || options.append || options.force) return true;
    for (const PortChoice& choice : instruments(options)) {
        const std::string path = outFor(options, choice.name);
        if (existingFile(path)) {
            error = existsMessage(path);
            return false;
        }
    }
    return true;
}

bool Output::open(const Options& options, std::string& error) {
    return open(options, instruments(options).front().name, error);
}

bool Output::open(const Options& options, std::string_view name, std::string& error) {
    if (options.out.empty()) {
        openStandardOutput();
        return true;
    }
    const std::string path = outFor(options, name);
    const OutputMode mode = options.append ? OutputMode::Append : options.force ? OutputMode::Replace : OutputMode::New;
    if (quellix::Output::open(path, mode, error)) return true;
    if (refusedExisting()) error = existsMessage(path);
    return false;
}

}  // namespace quellix::logtool
