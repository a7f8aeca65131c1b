// Turns a Windows port name into what opens it on this system.
//
// On Windows (portmap_win.cpp) the system names its ports as the component
// does: a port name opens the system's device of that number, \\.\COMn, the
// form that reaches ports above com9 too; portNumber(), current(),
// resolve(name) and describe() are all there is. The rest of this header is
// the POSIX systems'.
//
// Elsewhere a name com1..com9 (any case), or \\.\COMn for any n from 1 to
// 256, is looked up, first match wins, in:
//   1. the environment variable QUELLIX_PORTS: "com1=/dev/ttyUSB0,com2=/dev/pts/7";
//   2. the file $XDG_CONFIG_HOME/quellix/ports (~/.config/quellix/ports when the
//      variable is unset or empty): one "com1=/dev/ttyUSB0" a line, blank lines
//      and lines starting with '#' ignored;
//   3. the serial adapters present: comN is the Nth of them (see adapters());
//   4. the default comN -> /dev/ttyS(N-1).
// Keys in 1 and 2 are port names in the same forms; blanks around keys and
// values are ignored; entries that are not of the form name=value are skipped.
// Any other name (an absolute path, a virtual port name) is returned unchanged.
//
// Nothing is cached: each open looks again, so an adapter plugged in or a
// mapping changed since the last open counts at the next.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::portmap {

// Which source decided what a name opens.
enum class Source {
    Given,        // not a port name: opened as given
    Environment,  // QUELLIX_PORTS
    File,         // the ports file
    Adapter,      // a serial adapter present
    Default,      // the system's own port: comN -> /dev/ttyS(N-1), \\.\COMn on Windows
};

struct Mapping {
    std::string target;
    Source source = Source::Given;
    bool operator==(const Mapping&) const = default;
};

// The port number n for "comn" / "\\.\COMn", or nothing for any other name.
std::optional<int> portNumber(std::string_view name);

// The target of `number` in a list of entries separated by `separator`
// (',' for the environment variable, '\n' for the file), if it maps it.
std::optional<std::string> lookup(std::string_view entries, char separator, int number);

// The USB and ACM serial adapters present under `deviceRoot` (normally
// "/dev"), in the order com1, com2, ... take them:
//   - the links in <deviceRoot>/serial/by-id, sorted by name, when there are
//     any. udev names each link after the adapter (maker, model, serial
//     number, interface), so an adapter keeps its place when it is plugged
//     in again, into another socket or after others;
//   - otherwise (a system without udev) the kernel's names
//     <deviceRoot>/ttyUSB<n>, then <deviceRoot>/ttyACM<n>, each by number
//     (ttyUSB2 before ttyUSB10). The kernel gives each new device of a kind
//     the lowest free number, so the order holds while the same adapters
//     are present; USB-serial converters come first, as an instrument's
//     RS-232 line is usually reached through one.
// Nothing is opened: the list is made from the names alone.
std::vector<std::string> adapters(const std::string& deviceRoot);

// Resolution from explicit sources, so it can be tested without touching the
// process environment or the devices: `environment` is the value of
// QUELLIX_PORTS, `file` the contents of the ports file (either may be
// absent), `adapters` the adapters present in order.
Mapping map(std::string_view name, const std::optional<std::string>& environment,
            const std::optional<std::string>& file, const std::vector<std::string>& adapters);
// The same with no adapter present.
std::string resolve(std::string_view name, const std::optional<std::string>& environment,
                    const std::optional<std::string>& file);

// What a name opens now, from the real environment, ports file and the
// adapters under deviceRoot(), and which source decided it.
Mapping current(std::string_view name);
// current(name).target: what CreateFileA opens for the name.
std::string resolve(std::string_view name);

// A line for people: "com1 → /dev/ttyUSB0 (QUELLIX_PORTS)".
std::string describe(std::string_view name, const Mapping& mapping);

// Where the ports file is looked for with the current environment.
std::string configFilePath();

// Where the adapters are looked for: "/dev" unless changed. Tests point it
// at a directory of their own that stands in for /dev.
std::string deviceRoot();
void setDeviceRoot(std::string root);

}  // namespace quellix::portmap
