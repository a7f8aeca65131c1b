#include "tests/support/system.h"

#include <cstdlib>
#include <ctime>

#include <windows.h>

namespace quellix::test {

// The C runtime keeps its own copy of the environment, which getenv and the
// time zone read.
void setEnvironment(const std::string& name, const std::string& value) { _putenv_s(name.c_str(), value.c_str()); }

void unsetEnvironment(const std::string& name) { _putenv_s(name.c_str(), ""); }

std::optional<std::string> environment(const std::string& name) {
    if (const char* value = std::getenv(name.c_str())) return value;
    return std::nullopt;
}

void reloadTimeZone() { _tzset(); }

// Wine's ntdll has an export of its own that tells it apart.
std::optional<std::string> wineVersion() {
    using Version = const char*(__cdecl*)();
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr) return std::nullopt;
    const auto version = reinterpret_cast<Version>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    if (version == nullptr) return std::nullopt;
    return std::string(version());
}

std::string nullDevice() { return "NUL"; }

}  // namespace quellix::test
