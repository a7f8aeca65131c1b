// Who this program is on the network and among the machine's processes:
// what an MQTT client names itself after. One file per system:
// host_posix.cpp (gethostname, getpid), host_win.cpp (the computer's DNS
// name, GetCurrentProcessId).
#pragma once

#include <string>

namespace quellix::host {

// The machine's host name; "localhost" when the system has none to give.
std::string name();

// This process's id.
unsigned long processId();

}  // namespace quellix::host
