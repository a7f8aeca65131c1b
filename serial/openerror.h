// What a failed open of the component means to the person who has to fix
// it, in words they can act on. Plain C++, so the window and the command-line
// tools say the same thing about the same failure.
//
//   if (!port.open()) {
//       std::cerr << "cannot open " << port.portname << ": "
//                 << quellix::openerror::advice(port.lasterror()) << "\n";
//   }
#pragma once

#include <cstdint>
#include <string>

#include "serial/rs232c.h"

namespace quellix::openerror {

enum class Reason {
    None,        // nothing failed
    NoPort,      // no port name was given
    Missing,     // no such device: the path or the adapter is not there (any more)
    Permission,  // the user may not open the device
    Busy,        // another program (or another opener in this one) holds it
    NotSerial,   // the name leads to something that is no serial device
    Settings,    // the device refused the line settings
    Other,
};

// The reason for a last-error value and its cause (the system's error
// number, 0 when none). The cause decides where there is one: the value
// alone cannot tell a held port from a forbidden one, nor a missing device
// from a regular file. Without a cause, the value is read as the system the
// values come from means it: "access denied" on a port is a port in use.
Reason reason(std::uint32_t code, int cause);
// The same for a failure the component recorded; an open with no port name
// at all is NoPort.
Reason reason(const Trs232cerror& error);

// One line saying what went wrong and what to do, e.g. "permission denied:
// add your user to the dialout group"; the system's own text for Other;
// empty for None.
std::string advice(const Trs232cerror& error);

// What a message adds after its own first line: the device the port name led
// to and, on the next line, the advice. Empty when nothing failed.
std::string explanation(const Trs232cerror& error);

}  // namespace quellix::openerror
