/*
 * Turns the options into each instrument's file name and opens its output, wording the refusal of
 * an existing file in one place. outputAllowed() only looks and changes nothing; openOutput()
 * leaves the deciding test to Output::open(), which gets a mode chosen from the flags.
 */
#include "tools/log/output.h"

#include <chrono>

namespace quellix::logtool {

namespace {

std::string existsMessage(const std::string& path) {
    return path + " exists: add --append to add to it or --force to replace it";
}

}  // namespace

// The clock is read at each call, so with dated names a later call can give another file.
std::string firstFileFor(const Options& options, std::string_view name) {
    const Period period = periodOf(options.rotate.period, std::chrono::system_clock::now());
    return rotatedName(outFor(options, name), period.stamp, 0);
}

bool outputAllowed(const Options& options, std::string& error) {
    if (options.out.empty() || options.append || options.force) return true;
    // One existing file refuses the whole run, even when the other instruments' files are free.
    for (const PortChoice& choice : instruments(options)) {
        const std::string path = firstFileFor(options, choice.name);
        if (existingFile(path)) {
            error = existsMessage(path);
            return false;
        }
    }
    return true;
}

// The file is opened again by its name whenever SIGHUP came since; the
// program routes it (catchReopenRequests()) before recording.
bool openOutput(const Options& options, std::string_view name, Output& out, std::string& error) {
    if (options.out.empty()) {
        out.openStandardOutput();
        return true;
    }
    // With both flags set --append wins, so existing rows are kept.
    const OutputMode mode = options.append ? OutputMode::Append : options.force ? OutputMode::Replace : OutputMode::New;
    Output::Switching switching;
    switching.rotation = options.rotate;
    switching.reopen = &reopenRequests();
    if (out.open(outFor(options, name), mode, std::move(switching), error)) return true;
    // Any other failure keeps the message open() left in error.
    if (out.refusedExisting()) error = existsMessage(out.name());
    return false;
}

bool openOutput(const Options& options, Output& out, std::string& error) {
    return openOutput(options, instruments(options).front().name, out, error);
}

}  // namespace quellix::logtool
