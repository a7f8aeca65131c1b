// Opening an end of the virtual null-modem pair (see vnull.h).
#pragma once

#include <memory>
#include <string_view>

#include "platform/commdevice.h"

namespace quellix::comm {

// The device for a name vnull::isName() accepts; null with the last error
// set (ERROR_ACCESS_DENIED when the end is already open).
std::unique_ptr<Device> openVirtual(std::string_view name);

}  // namespace quellix::comm
