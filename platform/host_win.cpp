#include <windows.h>

#include "platform/host.h"
#include "platform/lasterror.h"

namespace quellix::host {

// The DNS host name, which needs no sockets started (gethostname would),
// as Linux's gethostname gives it.
std::string name() {
    char text[256] = {};
    DWORD size = sizeof text;
    if (!GetComputerNameExA(ComputerNameDnsHostname, text, &size) || size == 0) return "localhost";
    return std::string(text, size);
}

unsigned long processId() { return GetCurrentProcessId(); }

// Winsock's codes are the system's error values: its message says them.
std::string networkErrorText(int code) { return lasterror::text(static_cast<std::uint32_t>(code), 0); }

}  // namespace quellix::host
