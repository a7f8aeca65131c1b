// quellix-log's configuration file: a bench's instruments, broker, files and
// polling in TOML (quellix-log.toml(5)). Each top-level key is the long
// option of the same name (interval = 0.1 is --interval 0.1), so an option
// added to the command line is a key at once; the instruments are
// [[instrument]] tables with their name, port and, when theirs differ, speed
// and interval. The file is read whole and checked before anything is
// opened; each mistake is told with the file and line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/log/options.h"

namespace quellix::logtool {

// The keys the file's top level takes: the long options that set something
// (not config, check-config, help, version) and password.
std::vector<std::string> configKeys();
// The keys of an [[instrument]] table.
std::vector<std::string> instrumentKeys();

// Reads the configuration text, from the file path (which messages name),
// into options. A key whose option the command line gives (given, the names
// without dashes) is checked as any other but not taken, and so is every
// key of its kind: a command-line --port replaces the file's instruments,
// --speed the instruments' own speeds, --append the file's force. A
// password in the file is refused when othersCanRead. On a mistake returns
// false with "PATH:LINE: what is wrong" in error.
bool readConfig(std::string_view text, const std::string& path, bool othersCanRead,
                const std::vector<std::string>& given, Options& options, std::string& error);

// The same for the file at path, its permissions as they are.
bool readConfigFile(const std::string& path, const std::vector<std::string>& given, Options& options,
                    std::string& error);

// What the options would record and publish, one line each, for
// --check-config: every instrument with its port, speed, interval and file,
// and the broker with where its password comes from (never the password).
std::string configSummary(const Options& options);

}  // namespace quellix::logtool
