/*
 * Opens one end of a serial connection, either a new pseudo-terminal or a serial device, and puts
 * it in raw mode. Opening first closes what was open and then takes one of two paths, which share
 * the speed lookup and the raw settings. A failed step closes the descriptors opened so far and
 * throws with the errno of that step, so a failed open leaves both descriptors at -1.
 */
#include "device/line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace quellix::device {
namespace {

constexpr std::array<std::pair<long, speed_t>, 11> speeds{{
    {300, B300},
    {600, B600},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
}};

// Reads errno at the moment of the throw, so a caller that cleans up first has to put the saved
// value back before calling this.
[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

speed_t speedConstant(long bitsPerSecond) {
    for (const auto& [bps, constant] : speeds) {
        if (bps == bitsPerSecond) return constant;
    }
    // B0 doubles as the "not in the table" answer: 9600 gives B9600, 31250 gives B0. In termios B0
    // means hang up, so it must not reach the cfset calls.
    return B0;
}

// Resetting the caller's descriptor to -1 makes a second close harmless and keeps a reused
// descriptor number from being closed by mistake.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

bool knownSpeed(long bitsPerSecond) { return speedConstant(bitsPerSecond) != B0; }

bool makeRaw(int fd, long bitsPerSecond) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return false;
    ::cfmakeraw(&t);
    // cfmakeraw sets eight data bits and no parity but leaves the stop bits and hardware flow
    // control as they were, so these are cleared here.
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
    // CLOCAL ignores the modem control lines, CREAD enables the receiver, and HUPCL drops the
    // modem lines on the last close.
    t.c_cflag |= CLOCAL | CREAD | HUPCL;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // A pseudo-terminal has no real speed: any figure paces the simulation
    // only, so an unknown one is not an error there.
    const speed_t speed = speedConstant(bitsPerSecond);
    // With B0 the speeds read by tcgetattr stay as they are.
    if (speed != B0 && (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0)) return false;
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

Line::Line(std::string device, long bitsPerSecond) : device_(std::move(device)), bitsPerSecond_(bitsPerSecond) {}

Line::~Line() { close(); }

void Line::open() {
    close();
    if (isPty()) {
        openPty();
    } else {
        openDevice();
    }
}

void Line::close() {
    closeFd(fd_);
    closeFd(slaveFd_);
}

int Line::undelivered() const {
    int count = 0;
    // What the master writes lands in the slave's input queue, so for a pseudo-terminal the count
    // is taken there. A failed call, as on a closed line, counts as 0.
    const int ok = isPty() ? ::ioctl(slaveFd_, TIOCINQ, &count) : ::ioctl(fd_, TIOCOUTQ, &count);
    return ok == 0 ? count : 0;
}

void Line::openPty() {
    fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) fail("cannot open a pseudo-terminal");
    char name[128];
    if (::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0 || ::ptsname_r(fd_, name, sizeof name) != 0) {
        // close() may overwrite errno, so it is kept across the cleanup.
        const int e = errno;
        close();
        errno = e;
        fail("cannot prepare the pseudo-terminal");
    }
    clientPath_ = name;
    slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slaveFd_ < 0 || !makeRaw(slaveFd_, bitsPerSecond_)) {
        const int e = errno;
        close();
        errno = e;
        fail("cannot set up " + clientPath_);
    }
}

void Line::openDevice() {
    clientPath_ = device_;
    // Checked before the open, so an unsupported speed leaves the device untouched. No system call
    // has failed here, hence the errno set by hand.
    if (!knownSpeed(bitsPerSecond_)) {
        errno = EINVAL;
        fail("speed " + std::to_string(bitsPerSecond_) + " cannot be set on " + device_);
    }
    // O_NONBLOCK also keeps the open from waiting for a carrier signal.
    fd_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) fail("cannot open " + device_);
    if (!::isatty(fd_)) {
        close();
        errno = ENOTTY;
        fail(device_ + " is not a serial device");
    }
    if (!makeRaw(fd_, bitsPerSecond_)) {
        const int e = errno;
        close();
        errno = e;
        fail("cannot set " + device_ + " to " + std::to_string(bitsPerSecond_) + " bit/s, 8N1, raw");
    }
}

}  // namespace quellix::device
