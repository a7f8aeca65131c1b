// A directory standing in for /dev while the fixture lives, so tests can plug
// serial adapters in and out without touching the machine's devices:
//
//   quellix::test::DeviceRoot dev;                      // the port map looks here
//   dev.plug("usb-FTDI_FT232R_A1-if00-port0", pty.slavePath());   // com1
//   HANDLE h = CreateFileA("com1", ...);                // opens the pty
//   dev.unplug("usb-FTDI_FT232R_A1-if00-port0");
//
// plug() makes the link udev makes, <root>/serial/by-id/<name> -> target;
// node() makes a plain file <root>/<name>, a kernel name such as ttyUSB0 on a
// system without udev. So that only the adapters decide, QUELLIX_PORTS is
// unset and XDG_CONFIG_HOME points at an empty folder while the fixture
// lives; both are put back, as is the device root, when it ends.
#pragma once

#include <optional>
#include <string>

namespace quellix::test {

class DeviceRoot {
public:
    DeviceRoot();
    ~DeviceRoot();
    DeviceRoot(const DeviceRoot&) = delete;
    DeviceRoot& operator=(const DeviceRoot&) = delete;

    const std::string& path() const { return path_; }
    // The link's path, which is what the port map gives for the adapter.
    std::string plug(const std::string& name, const std::string& target);
    void unplug(const std::string& name);
    std::string node(const std::string& name);

private:
    std::string path_;
    std::string oldRoot_;
    std::optional<std::string> oldPorts_, oldConfig_;
};

}  // namespace quellix::test
