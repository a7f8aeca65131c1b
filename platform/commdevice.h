// What differs between the things a port can be opened on: a terminal device
// (termios), or a device the program brings itself through the device opener
// below (the tests' virtual null-modem pair). The port above it does the
// buffering, events and transfers the same way for all, on the descriptor the
// device hands it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/comm.h"

namespace quellix::comm {

class Port;

// Line-change and error counters, as a serial driver keeps them.
struct LineCounters {
    std::uint32_t cts = 0, dsr = 0, ring = 0, dcd = 0;
    std::uint32_t frame = 0, overrun = 0, parity = 0, brk = 0, bufferOverrun = 0;
    bool operator==(const LineCounters&) const = default;
};

class Device {
public:
    virtual ~Device() = default;
    // The descriptor data is read from, written to and polled on
    // (non-blocking, close-on-exec). The port owns it from open to close.
    virtual int fd() const = 0;

    // Each sets the last error and returns FALSE on failure.
    virtual BOOL getState(DCB& dcb) = 0;
    virtual BOOL setState(const DCB& dcb) = 0;
    virtual BOOL escape(DWORD function) = 0;
    virtual BOOL modemStatus(DWORD& status) = 0;
    virtual BOOL flush(bool input, bool output) = 0;
    // Bytes the driver still has to send.
    virtual DWORD outQueue() = 0;

    // Whether modem-line and error changes have to be looked for by asking
    // the driver now and then (false when the device tells the port itself,
    // or cannot tell at all).
    virtual bool pollsLines() = 0;
    // The modem-status bits and counters now; false when unavailable.
    virtual bool readLines(DWORD& status, LineCounters& counters) = 0;

    // Called once the port exists, and when it is closed.
    virtual void attach(const std::shared_ptr<Port>& port) { (void)port; }
    virtual void release() = 0;
};

// Opens a device for a name that is not a path: CreateFileA hands it the name
// after the port map. Returns the device, or null with the last error set
// (ERROR_FILE_NOT_FOUND for a name it does not know).
using DeviceOpener = std::unique_ptr<Device> (*)(std::string_view name);

// Installs the opener CreateFileA asks for names that are not paths, and
// returns the one it replaces. The program itself installs none: it opens
// terminal devices only, and every other name is unknown. Paths always go to
// the terminal, so an opener can never take over a device.
DeviceOpener setDeviceOpener(DeviceOpener opener);

}  // namespace quellix::comm
