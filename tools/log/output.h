// Where quellix-log's rows go: the output its options name, with the file
// rules shared with the window (output/output.h) and the tool's own wording for
// a file it will not touch.
#pragma once

#include <string>
#include <string_view>

#include "output/output.h"
#include "tools/log/options.h"

namespace quellix::logtool {

// Whether the options allow writing where they point. An existing regular
// file is only written with --append or --force, so a recording is never
// lost to a repeated command. Checked before the port opens, and again
// (atomically) when the file is created.
bool outputAllowed(const Options& options, std::string& error);

class Output : public quellix::Output {
public:
    // Opens the output the options name; false with a message. With neither
    // --append nor --force a file that appeared since outputAllowed() is
    // refused, not replaced.
    bool open(const Options& options, std::string& error);
    // The same for the instrument called name: --out with its name in it.
    bool open(const Options& options, std::string_view name, std::string& error);
};

}  // namespace quellix::logtool
