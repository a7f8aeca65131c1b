// Who this program is on the network and among the machine's processes:
// what an MQTT client names itself after. One file per system:
// host_posix.cpp (gethostname, getpid, strerror), host_win.cpp (the
// computer's DNS name, GetCurrentProcessId, the system's message).
#pragma once

#include <string>

namespace quellix::host {

// The machine's host name; "localhost" when the system has none to give.
std::string name();

// This process's id.
unsigned long processId();

// The text of the error number a network call left: errno on POSIX; on
// Windows a Winsock error code, which is where libraries built there (the
// MQTT client's) leave it.
std::string networkErrorText(int code);

}  // namespace quellix::host
