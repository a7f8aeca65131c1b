// The port map on Windows: the system already has the ports by the names the
// component uses, so a port name opens the system's device of that number.
// The device-namespace form \\.\COMn is what CreateFileA needs for ports above
// com9, and it opens com1..com9 just as well; every other name (a path, a
// device name of another kind) is opened as given.
#include "platform/portmap.h"

namespace quellix::portmap {

Mapping current(std::string_view name) {
    if (const auto number = portNumber(name)) return {"\\\\.\\COM" + std::to_string(*number), Source::Default};
    return {std::string(name), Source::Given};
}

std::string resolve(std::string_view name) { return current(name).target; }

std::string describe(std::string_view name, const Mapping& mapping) {
    const char* origin = mapping.source == Source::Given ? "opened as given" : "the system's port";
    return std::string(name) + " → " + mapping.target + " (" + origin + ")";
}

}  // namespace quellix::portmap
