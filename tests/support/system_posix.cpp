/*
 * Reaches the environment and the time zone through the C library, and gives fixed answers for the
 * null device and for Wine.
 */
#include "tests/support/system.h"

#include <cstdlib>
#include <ctime>

namespace quellix::test {

void setEnvironment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void unsetEnvironment(const std::string& name) { ::unsetenv(name.c_str()); }

std::optional<std::string> environment(const std::string& name) {
    // A variable set to empty text gives an empty string, not nullopt.
    if (const char* value = std::getenv(name.c_str())) return value;
    return std::nullopt;
}

void reloadTimeZone() { ::tzset(); }

std::optional<std::string> wineVersion() { return std::nullopt; }

std::string nullDevice() { return "/dev/null"; }

}  // namespace quellix::test
