/*
 * Asks the system or C library afresh on each call.
 */
#include <unistd.h>
#include <cstring>

#include "platform/host.h"

namespace quellix::host {

std::string name() {
    char text[256] = {};
    // The last byte stays zero, so even a cut-off name is terminated.
    if (::gethostname(text, sizeof text - 1) != 0 || text[0] == '\0') return "localhost";
    return text;
}

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

std::string networkErrorText(int code) { return std::strerror(code); }

}  // namespace quellix::host
