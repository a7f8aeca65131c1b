// A port on a terminal device: a serial adapter, a built-in UART or a
// pseudo-terminal.
#pragma once

#include <memory>
#include <string>

#include "platform/commdevice.h"

namespace quellix::comm {

// Opens `path` for exclusive use and puts it in raw mode. Only a terminal
// opens; anything else fails with the last error set (and is never created,
// truncated or, unless it is a character device, even opened).
std::unique_ptr<Device> openTerminal(const std::string& path);

}  // namespace quellix::comm
