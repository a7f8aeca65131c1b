// What the tests need of the system they run on, the same on each: the
// environment, the time zone, and whether Windows is Wine. One file per
// system (system_posix.cpp, system_win.cpp).
#pragma once

#include <optional>
#include <string>

namespace quellix::test {

void setEnvironment(const std::string& name, const std::string& value);
void unsetEnvironment(const std::string& name);
std::optional<std::string> environment(const std::string& name);

// The device that takes every byte written to it and keeps none.
std::string nullDevice();

// Reads the time zone from TZ again, as the C library does at start-up.
void reloadTimeZone();

// Wine's version when the program runs under Wine, whose emulation of a
// serial port cannot show everything a Windows driver does; nothing on
// Windows itself and on every other system.
std::optional<std::string> wineVersion();

}  // namespace quellix::test
