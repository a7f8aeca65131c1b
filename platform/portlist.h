// The serial ports the system has, as a port box lists them after com1..com4.
//
// On Windows: the ports in the registry's device map (the values of
// HARDWARE\DEVICEMAP\SERIALCOMM), each by its friendly name where the system's device manager
// has one ("USB Serial Port (COM7)"), else by its name. Elsewhere the port
// names are mapped to devices (portmap.h) and nothing more is listed.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quellix::portlist {

struct PresentPort {
    std::string name;   // the system's name for it: "COM7"
    std::string label;  // what the list shows: "USB Serial Port (COM7)", or the name
    std::string opens;  // the name that opens it: "\\.\COM7", the form that reaches every number
    friend bool operator==(const PresentPort&, const PresentPort&) = default;
};

// The ports present now, looked up anew at each call, ordered by number.
std::vector<PresentPort> present();

// The list from what the system says: the port names of its device map
// (in any order, any case, perhaps twice) and the friendly names by port
// name. Ordered by their numbers (COM2 before COM10), names that are not
// COMn last by name; a friendly name that does not say which port it is
// gets the name after it, "Modem (COM3)".
std::vector<PresentPort> arrange(const std::vector<std::string>& names,
                                 const std::map<std::string, std::string>& friendly);

}  // namespace quellix::portlist
