// Turns a Windows port name into what opens it on this system.
//
// A name com1..com9 (any case), or \\.\COMn for any n from 1 to 256, is looked
// up, first match wins, in:
//   1. the environment variable QUELLIX_PORTS: "com1=/dev/ttyUSB0,com2=/dev/pts/7";
//   2. the file $XDG_CONFIG_HOME/quellix/ports (~/.config/quellix/ports when the
//      variable is unset or empty): one "com1=/dev/ttyUSB0" a line, blank lines
//      and lines starting with '#' ignored;
//   3. the default comN -> /dev/ttyS(N-1).
// Keys in 1 and 2 are port names in the same forms; blanks around keys and
// values are ignored; entries that are not of the form name=value are skipped.
// Any other name (an absolute path, a virtual port name) is returned unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellix::portmap {

// The port number n for "comn" / "\\.\COMn", or nothing for any other name.
std::optional<int> portNumber(std::string_view name);

// The target of `number` in a list of entries separated by `separator`
// (',' for the environment variable, '\n' for the file), if it maps it.
std::optional<std::string> lookup(std::string_view entries, char separator, int number);

// Resolution from explicit sources, so it can be tested without touching the
// process environment: `environment` is the value of QUELLIX_PORTS, `file` the
// contents of the ports file; either may be absent.
std::string resolve(std::string_view name, const std::optional<std::string>& environment,
                    const std::optional<std::string>& file);

// Resolution from the real environment and configuration file.
std::string resolve(std::string_view name);

// Where the ports file is looked for with the current environment.
std::string configFilePath();

}  // namespace quellix::portmap
