/*
 * Builds a temporary directory tree and points the port map and the environment at it, then undoes
 * this on destruction. The constructor saves the previous device root and variables before
 * replacing them, and plug, unplug and node work on entries below path_. The environment belongs
 * to the whole process, so nested fixtures must end in reverse order.
 */
#include "tests/support/devroot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/portmap.h"

namespace quellix::test {
namespace {

namespace fs = std::filesystem;

// Copies the value, since later changes to the environment may invalidate getenv's pointer. An
// unset variable stays distinct from an empty one.
std::optional<std::string> getenvCopy(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void restoreEnv(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

}  // namespace

DeviceRoot::DeviceRoot() {
    std::string pattern = (fs::temp_directory_path() / "quellix-dev-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a stand-in for /dev");
    path_ = pattern;
    fs::create_directories(fs::path(path_) / "config");
    oldRoot_ = portmap::deviceRoot();
    oldPorts_ = getenvCopy("QUELLIX_PORTS");
    oldConfig_ = getenvCopy("XDG_CONFIG_HOME");
    portmap::setDeviceRoot(path_);
    ::unsetenv("QUELLIX_PORTS");
    ::setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
}

DeviceRoot::~DeviceRoot() {
    portmap::setDeviceRoot(oldRoot_);
    restoreEnv("QUELLIX_PORTS", oldPorts_);
    restoreEnv("XDG_CONFIG_HOME", oldConfig_);
    // The overload that reports through an error code keeps exceptions out of the destructor.
    // Links are removed, not their targets.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string DeviceRoot::plug(const std::string& name, const std::string& target) {
    const fs::path folder = fs::path(path_) / "serial" / "by-id";
    fs::create_directories(folder);
    // Throws when the name is already plugged in.
    fs::create_symlink(target, folder / name);
    return (folder / name).string();
}

void DeviceRoot::unplug(const std::string& name) { fs::remove(fs::path(path_) / "serial" / "by-id" / name); }

std::string DeviceRoot::node(const std::string& name) {
    const fs::path file = fs::path(path_) / name;
    std::ofstream(file) << "";
    return file.string();
}

}  // namespace quellix::test
