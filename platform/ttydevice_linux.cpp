#include "platform/ttydevice.h"

// The kernel's own terminal record (termios2) is what sets arbitrary speeds;
// it cannot be used together with the C library's <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/lasterror.h"
#include "platform/linesettings.h"
#include "platform/sysio.h"

namespace quellix::comm {
namespace {

static_assert(sizeof(termios2) == sizeof(std::uint32_t) * 4 + 20 + sizeof(std::uint32_t) * 2);

void toNeutral(const termios2& k, lines::Termios& t) {
    t.iflag = k.c_iflag;
    t.oflag = k.c_oflag;
    t.cflag = k.c_cflag;
    t.lflag = k.c_lflag;
    t.line = k.c_line;
    std::memcpy(t.cc.data(), k.c_cc, t.cc.size());
    t.ispeed = k.c_ispeed;
    t.ospeed = k.c_ospeed;
}

void toKernel(const lines::Termios& t, termios2& k) {
    k.c_iflag = t.iflag;
    k.c_oflag = t.oflag;
    k.c_cflag = t.cflag;
    k.c_lflag = t.lflag;
    k.c_line = t.line;
    std::memcpy(k.c_cc, t.cc.data(), t.cc.size());
    k.c_ispeed = t.ispeed;
    k.c_ospeed = t.ospeed;
}

// A driver without modem lines (a pseudo-terminal) says so with one of these.
bool unsupported(int error) { return error == ENOTTY || error == EINVAL; }

class Terminal final : public Device {
public:
    explicit Terminal(int fd) : fd_(fd) {}

    int fd() const override { return fd_; }
    BOOL getState(DCB& dcb) override;
    BOOL setState(const DCB& dcb) override;
    BOOL escape(DWORD function) override;
    BOOL modemStatus(DWORD& status) override;
    BOOL flush(bool input, bool output) override;
    DWORD outQueue() override;
    bool pollsLines() override { return hasLines_.load(std::memory_order_relaxed); }
    bool readLines(DWORD& status, LineCounters& counters) override;
    void release() override;

    bool start();

private:
    bool get(lines::Termios& t);
    bool set(const lines::Termios& t);
    BOOL setLine(int line, bool on);
    BOOL applyLines(const DCB& dcb);
    bool readCounters(LineCounters& counters);

    const int fd_;
    std::mutex mutex_;
    DCB kept_{};  // what termios has no place for
    // Whether the modem lines could be read when the terminal opened; a
    // terminal without them (a pseudo-terminal) takes line requests as done.
    // Set once by start(), before any other thread sees the terminal.
    bool linesAtStart_ = true;
    // Whether reading the lines and counters still works, for polling.
    std::atomic<bool> hasLines_{true}, hasCounters_{true};
};

bool Terminal::get(lines::Termios& t) {
    termios2 k{};
    if (sysio::ioctlFd(fd_, TCGETS2, &k) < 0) return sysio::failFromErrno();
    toNeutral(k, t);
    return true;
}

bool Terminal::set(const lines::Termios& t) {
    termios2 k{};
    toKernel(t, k);
    if (sysio::ioctlFd(fd_, TCSETS2, &k) < 0) return sysio::failFromErrno();
    return true;
}

// Raw mode at once, so bytes pass unchanged even before the first
// SetCommState; and the fields termios lacks start as a fresh port has them.
bool Terminal::start() {
    lines::Termios t;
    if (!get(t)) return false;
    lines::makeRaw(t);
    if (!set(t)) return false;
    kept_.DCBlength = sizeof(DCB);
    kept_.fBinary = 1;
    kept_.fDtrControl = DTR_CONTROL_ENABLE;
    kept_.fRtsControl = RTS_CONTROL_ENABLE;
    // The kernel goes on sending while it holds the other side back with
    // XOFF, and chooses its own thresholds for doing so.
    kept_.fTXContinueOnXoff = 1;
    kept_.XonLim = 2048;
    kept_.XoffLim = 512;
    lines::fromTermios(t, kept_);
    int status = 0;
    if (sysio::ioctlFd(fd_, TIOCMGET, &status) < 0 && unsupported(errno)) linesAtStart_ = hasLines_ = false;
    return true;
}

BOOL Terminal::getState(DCB& dcb) {
    std::lock_guard lock(mutex_);
    lines::Termios t;
    if (!get(t)) return FALSE;
    dcb = kept_;
    lines::fromTermios(t, dcb);
    return TRUE;
}

BOOL Terminal::setState(const DCB& dcb) {
    if (DWORD error = lines::validate(dcb)) {
        SetLastError(error);
        return FALSE;
    }
    std::lock_guard lock(mutex_);
    lines::Termios before, now;
    if (!get(before)) return FALSE;
    lines::Termios wanted = before;
    lines::toTermios(dcb, wanted);
    if (!set(wanted) || !get(now)) return FALSE;
    // A driver that cannot reach the speed substitutes another; that must
    // not pass as success. (Other bits a driver drops, like a pseudo-
    // terminal's character size and parity, are reported by GetCommState.)
    if (!lines::speedMatches(dcb.BaudRate, now.ospeed)) {
        set(before);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Lines the driver refuses to set are a failure like any refused
    // setting; the terminal's settings go back to what they were.
    if (!applyLines(dcb)) {
        const DWORD error = GetLastError();
        const int cause = lasterror::cause();
        set(before);
        lasterror::set(error, cause);
        return FALSE;
    }
    kept_ = dcb;
    return TRUE;
}

// DTR and RTS as the record asks, unless flow control drives them.
BOOL Terminal::applyLines(const DCB& dcb) {
    if (dcb.fDtrControl != DTR_CONTROL_HANDSHAKE && !setLine(TIOCM_DTR, dcb.fDtrControl == DTR_CONTROL_ENABLE)) {
        return FALSE;
    }
    if (dcb.fRtsControl != RTS_CONTROL_HANDSHAKE && !setLine(TIOCM_RTS, dcb.fRtsControl == RTS_CONTROL_ENABLE)) {
        return FALSE;
    }
    return TRUE;
}

// A terminal without modem lines at all (a pseudo-terminal, whose lines
// could not even be read when it opened) takes line requests as done: there
// is no line to drive, and a program that raises DTR and RTS on opening
// should work on it as on a port with nothing plugged in. A terminal that has
// lines reports a request its driver refused, every time: the line did not
// change.
BOOL Terminal::setLine(int line, bool on) {
    if (sysio::ioctlFd(fd_, on ? TIOCMBIS : TIOCMBIC, &line) == 0) return TRUE;
    if (unsupported(errno) && !linesAtStart_) return TRUE;
    return sysio::failFromErrno();
}

BOOL Terminal::escape(DWORD function) {
    switch (function) {
    case SETDTR: return setLine(TIOCM_DTR, true);
    case CLRDTR: return setLine(TIOCM_DTR, false);
    case SETRTS: return setLine(TIOCM_RTS, true);
    case CLRRTS: return setLine(TIOCM_RTS, false);
    case SETBREAK: return sysio::ioctlFd(fd_, TIOCSBRK, 0) == 0 ? TRUE : sysio::failFromErrno();
    case CLRBREAK: return sysio::ioctlFd(fd_, TIOCCBRK, 0) == 0 ? TRUE : sysio::failFromErrno();
    case SETXOFF: return sysio::ioctlFd(fd_, TCXONC, TCOOFF) == 0 ? TRUE : sysio::failFromErrno();
    case SETXON: return sysio::ioctlFd(fd_, TCXONC, TCOON) == 0 ? TRUE : sysio::failFromErrno();
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
}

BOOL Terminal::modemStatus(DWORD& status) {
    status = 0;
    LineCounters ignored;
    if (!hasLines_.load(std::memory_order_relaxed) || readLines(status, ignored)) return TRUE;
    return sysio::failFromErrno();
}

bool Terminal::readLines(DWORD& status, LineCounters& counters) {
    int bits = 0;
    if (!hasLines_.load(std::memory_order_relaxed)) return false;
    if (sysio::ioctlFd(fd_, TIOCMGET, &bits) < 0) {
        if (unsupported(errno)) hasLines_ = false;
        return false;
    }
    status = 0;
    if (bits & TIOCM_CTS) status |= MS_CTS_ON;
    if (bits & TIOCM_DSR) status |= MS_DSR_ON;
    if (bits & TIOCM_RI) status |= MS_RING_ON;
    if (bits & TIOCM_CD) status |= MS_RLSD_ON;
    readCounters(counters);
    return true;
}

bool Terminal::readCounters(LineCounters& counters) {
    if (!hasCounters_.load(std::memory_order_relaxed)) return false;
    serial_icounter_struct k{};
    if (sysio::ioctlFd(fd_, TIOCGICOUNT, &k) < 0) {
        if (unsupported(errno)) hasCounters_ = false;
        return false;
    }
    counters.cts = static_cast<std::uint32_t>(k.cts);
    counters.dsr = static_cast<std::uint32_t>(k.dsr);
    counters.ring = static_cast<std::uint32_t>(k.rng);
    counters.dcd = static_cast<std::uint32_t>(k.dcd);
    counters.frame = static_cast<std::uint32_t>(k.frame);
    counters.overrun = static_cast<std::uint32_t>(k.overrun);
    counters.parity = static_cast<std::uint32_t>(k.parity);
    counters.brk = static_cast<std::uint32_t>(k.brk);
    counters.bufferOverrun = static_cast<std::uint32_t>(k.buf_overrun);
    return true;
}

BOOL Terminal::flush(bool input, bool output) {
    int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    return sysio::ioctlFd(fd_, TCFLSH, which) == 0 ? TRUE : sysio::failFromErrno();
}

DWORD Terminal::outQueue() {
    int count = 0;
    if (sysio::ioctlFd(fd_, TIOCOUTQ, &count) < 0) return 0;
    return count > 0 ? static_cast<DWORD>(count) : 0;
}

void Terminal::release() {
    sysio::ioctlFd(fd_, TIOCNXCL, 0);
    sysio::flockFd(fd_, LOCK_UN);
}

// Refuses anything but a character device before opening it: opening a FIFO
// could block, and opening some devices has effects of its own. A directory
// is "access denied" and anything else "file not found", as a name that is
// no port; the cause says what the system would have said on trying.
bool isCharacterDevice(const std::string& path, struct stat& info) {
    if (sysio::statPath(path.c_str(), &info) < 0) return sysio::failFromErrno();
    if (S_ISCHR(info.st_mode)) return true;
    const bool directory = S_ISDIR(info.st_mode);
    lasterror::set(directory ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND, directory ? EISDIR : ENOTTY);
    return false;
}

// One holder at a time: flock() keeps out other opens in this process and
// in others (each open is its own open file description); TIOCEXCL also
// keeps out programs that do not use flock (it does not bind root). A lock
// already held is the port in use, which the system reports as EBUSY where
// TIOCEXCL refuses an open; the lock's own EWOULDBLOCK would read as a
// passing shortage.
bool takeExclusive(int fd) {
    if (sysio::flockFd(fd, LOCK_EX | LOCK_NB) < 0) return sysio::failFromErrno(errno == EWOULDBLOCK ? EBUSY : errno);
    sysio::ioctlFd(fd, TIOCEXCL, 0);
    return true;
}

}  // namespace

std::unique_ptr<Device> openTerminal(const std::string& path) {
    struct stat before {
    }, after{};
    if (!isCharacterDevice(path, before)) return nullptr;
    int fd = sysio::openPath(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        sysio::failFromErrno();
        return nullptr;
    }
    // Another device took the path's place between the look and the open.
    bool same = sysio::fstatFd(fd, &after) == 0 && S_ISCHR(after.st_mode) && after.st_rdev == before.st_rdev;
    if (!same) lasterror::set(ERROR_FILE_NOT_FOUND, ENODEV);
    auto terminal = same && takeExclusive(fd) ? std::make_unique<Terminal>(fd) : nullptr;
    if (terminal && terminal->start()) return terminal;
    // Not a terminal at all (a character device without termios: the cause
    // is ENOTTY) or busy. Letting go must not change what is reported.
    const DWORD error = terminal ? ERROR_FILE_NOT_FOUND : GetLastError();
    const int cause = lasterror::cause();
    if (terminal) terminal->release();
    sysio::closeFd(fd);
    lasterror::set(error, cause);
    return nullptr;
}

}  // namespace quellix::comm
