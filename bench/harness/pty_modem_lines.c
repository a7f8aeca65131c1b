/* A pty has no modem lines, so the modem-line ioctls fail on it with ENOTTY,
 * and libserialport's sp_open() gives up when it cannot read them. This ioctl
 * stands in for the C library's in the libserialport consumer only (a symbol
 * of the program comes before the C library's for the shared libraries it
 * loads): it passes every request to the kernel unchanged and, only when a
 * modem-line request fails with ENOTTY, answers as a port with DSR, CTS and
 * carrier up would. The data path (reads, FIONREAD) is untouched. */
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

static int modem_request(unsigned long request) {
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    const long result = syscall(SYS_ioctl, fd, request, arg);
    if (result >= 0 || errno != ENOTTY || !modem_request(request)) return (int)result;
    if (request == TIOCMGET) *(int *)arg = TIOCM_DSR | TIOCM_CTS | TIOCM_CAR;
    return 0;
}
