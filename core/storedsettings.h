// The settings stored with the window for its serial port component, built
// into every program from core/rs232c.settings, so the windows and
// quellix-log open the port alike wherever they are installed, with no file
// beside them.
#pragma once

#include <string_view>

namespace quellix {

std::string_view windowSettings();

}  // namespace quellix
