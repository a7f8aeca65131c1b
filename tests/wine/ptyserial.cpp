// Loaded into Wine (LD_PRELOAD) when the Windows build's tests run against the
// simulator on a pseudo-terminal.
//
// Wine's wait for line events reads the port as a serial driver would have
// it: its modem lines (TIOCMGET), its line-status register (TIOCSERGETLSR)
// and its interrupt counts (TIOCGICOUNT). A pseudo-terminal has none of them
// and fails each with ENOTTY, and Wine then fails every wait, so on a
// pseudo-terminal a Windows program could not wait for received bytes at
// all. Here those three queries are answered on a pseudo-terminal as a UART
// with no control line wired answers them: every line low, no line error,
// the transmitter empty. Nothing else changes: the bytes still come and go
// through the pseudo-terminal at the pace the simulator gives them. Once the
// other side has hung up, the queries fail with EIO, as they do on a USB
// adapter that has been unplugged.
#include <dlfcn.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);

IoctlFunction realIoctl() {
    static const auto function = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
    return function;
}

// The follower side of a Unix 98 pseudo-terminal: majors 136 to 143.
bool isPseudoTerminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned int major = ::major(st.st_rdev);
    return major >= 136 && major <= 143;
}

bool hungUp(int fd) {
    pollfd p{fd, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
}

bool answeredHere(unsigned long request) {
    return request == TIOCMGET || request == TIOCSERGETLSR || request == TIOCGICOUNT;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);

    const IoctlFunction real = realIoctl();
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int result = real(fd, request, argument);
    if (result == 0 || errno != ENOTTY || !answeredHere(request) || !isPseudoTerminal(fd)) return result;

    if (hungUp(fd)) {
        errno = EIO;
        return -1;
    }
    if (request == TIOCMGET) {
        *static_cast<int*>(argument) = 0;
    } else if (request == TIOCSERGETLSR) {
        *static_cast<unsigned int*>(argument) = TIOCSER_TEMT;
    } else {
        std::memset(argument, 0, sizeof(serial_icounter_struct));
    }
    errno = 0;
    return 0;
}
