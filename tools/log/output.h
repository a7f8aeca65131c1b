// Where quellix-log's rows go: the output its options name for each
// instrument, under the file rules shared with the window (output/output.h),
// rotated as --rotate says and opened again on SIGHUP, with the tool's own
// wording for a file it will not touch.
#pragma once

#include <string>
#include <string_view>

#include "output/output.h"
#include "tools/log/options.h"

namespace quellix::logtool {

// The file the instrument called name writes first: --out with its name,
// and the date of today's period when rotating by date.
std::string firstFileFor(const Options& options, std::string_view name);

// Whether the options allow writing where they point. An existing regular
// file is only written with --append or --force, so a recording is never
// lost to a repeated command. Checked before the port opens, and again
// (atomically) when the file is created.
bool outputAllowed(const Options& options, std::string& error);

// Opens into out the output the options name for the instrument called name
// (standard output without --out); false with a message. With neither
// --append nor --force a file that appeared since outputAllowed() is
// refused, not replaced.
bool openOutput(const Options& options, std::string_view name, Output& out, std::string& error);
// The same for the first instrument.
bool openOutput(const Options& options, Output& out, std::string& error);

}  // namespace quellix::logtool
