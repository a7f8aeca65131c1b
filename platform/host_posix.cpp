#include <unistd.h>

#include "platform/host.h"

namespace quellix::host {

std::string name() {
    char text[256] = {};
    if (::gethostname(text, sizeof text - 1) != 0 || text[0] == '\0') return "localhost";
    return text;
}

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace quellix::host
