// The settings stored with the window for its serial port component, built
// into the program from core/rs232c.settings, so quellix-log opens the port
// exactly as the window does wherever it is installed.
#pragma once

#include <string_view>

namespace quellix::logtool {

std::string_view windowSettings();

}  // namespace quellix::logtool
