// The device's end of the serial line: the master side of a new
// pseudo-terminal, or a real serial device opened by path.
#pragma once

#include <string>

namespace quellix::device {

class Line {
public:
    // device empty: a pseudo-terminal; otherwise the path of a serial device.
    Line(std::string device, long bitsPerSecond);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Opens the line; throws std::system_error with a message naming what failed.
    void open();
    // Closes it; for a pseudo-terminal the client then sees a hang-up.
    void close();

    bool isOpen() const { return fd_ >= 0; }
    // Bytes written that the client has not received yet: those waiting in
    // the pseudo-terminal for the client to read, or in a real port's
    // transmit queue. A hang-up before they are gone would discard them.
    int undelivered() const;
    int fd() const { return fd_; }
    // What a client opens: the pseudo-terminal's slave, or the device path.
    const std::string& clientPath() const { return clientPath_; }
    bool isPty() const { return device_.empty(); }

private:
    void openPty();
    void openDevice();

    std::string device_;
    long bitsPerSecond_;
    int fd_ = -1;
    // The simulator holds the slave open itself so the master never reports a
    // hang-up while no client is connected, and so the raw settings stay put.
    int slaveFd_ = -1;
    std::string clientPath_;
};

// Raw 8N1 settings without flow control at the given speed; false when the
// speed has no termios constant or the terminal refuses the settings.
bool makeRaw(int fd, long bitsPerSecond);

// Whether a speed can be set on a real serial device.
bool knownSpeed(long bitsPerSecond);

}  // namespace quellix::device
