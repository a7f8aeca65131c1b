#include "tools/log/output.h"

namespace quellix::logtool {

namespace {

std::string existsMessage(const std::string& path) {
    return path + " exists: add --append to add to it or --force to replace it";
}

}  // namespace

bool outputAllowed(const Options& options, std::string& error) {
    if (options.out.empty() || options.append || options.force || !existingFile(options.out)) return true;
    error = existsMessage(options.out);
    return false;
}

bool Output::open(const Options& options, std::string& error) {
    if (options.out.empty()) {
        openStandardOutput();
        return true;
    }
    const OutputMode mode = options.append ? OutputMode::Append : options.force ? OutputMode::Replace : OutputMode::New;
    if (quellix::Output::open(options.out, mode, error)) return true;
    if (refusedExisting()) error = existsMessage(options.out);
    return false;
}

}  // namespace quellix::logtool
