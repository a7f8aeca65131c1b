/*
 * Wraps the Linux calls the port code needs, so that a signal does not surface as a failure and
 * system calls add to one process-wide counter. Most wrappers hand their call to retry();
 * closeFd(), futexWait() and the directory reading count for themselves, outside that loop.
 * Failures leave errno set, and failFromErrno() turns it into a last-error value through
 * errorFromErrno() while keeping the errno beside it, so it has to run before another call
 * overwrites errno.
 */
#include "platform/sysio.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/lasterror.h"

using namespace quellix::comm;

namespace quellix::sysio {
namespace {

std::atomic<std::uint64_t> calls{0};

// Runs one system call, again and again while a signal interrupts it. Every
// call of the layer passes through here, which is also where it is counted.
template <class Call>
auto retry(Call call) -> decltype(call()) {
    for (;;) {
        calls.fetch_add(1, std::memory_order_relaxed);
        auto result = call();
        // errno is only meaningful after -1, so a stale EINTR from an earlier call does not cause
        // a repeat.
        if (result != -1 || errno != EINTR) return result;
    }
}

}  // namespace

int openPath(const char* path, int flags) {
    return retry([&] { return ::open(path, flags); });
}

int closeFd(int fd) {
    calls.fetch_add(1, std::memory_order_relaxed);
    int result = ::close(fd);
    return result == -1 && errno == EINTR ? 0 : result;
}

ssize_t readFd(int fd, void* buffer, std::size_t count) {
    return retry([&] { return ::read(fd, buffer, count); });
}

ssize_t writeFd(int fd, const void* buffer, std::size_t count) {
    return retry([&] { return ::write(fd, buffer, count); });
}

int pollFds(pollfd* fds, nfds_t count, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    return retry([&] {
        int left = timeoutMs;
        if (timeoutMs > 0) {
            // Each attempt gets what remains: a 500 ms wait interrupted after 200 ms polls again
            // for 300. Rounding up keeps a last fraction of a millisecond from becoming 0 and
            // ending the wait early; zero and negative limits pass through unchanged.
            auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            left = rest > 0 ? static_cast<int>(rest) : 0;
        }
        return ::poll(fds, count, left);
    });
}

int ioctlFd(int fd, unsigned long request, void* argument) {
    return retry([&] { return ::ioctl(fd, request, argument); });
}

int ioctlFd(int fd, unsigned long request, int argument) {
    return retry([&] { return ::ioctl(fd, request, argument); });
}

int fstatFd(int fd, struct stat* info) {
    return retry([&] { return ::fstat(fd, info); });
}

int statPath(const char* path, struct stat* info) {
    return retry([&] { return ::stat(path, info); });
}

int flockFd(int fd, int operation) {
    return retry([&] { return ::flock(fd, operation); });
}

int listDirectory(const char* path, std::vector<std::string>& names) {
    int fd = openPath(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    DIR* dir = ::fdopendir(fd);
    // On success the stream owns the descriptor and closedir() closes it, so closeFd() belongs to
    // this failure branch alone.
    if (dir == nullptr) {
        closeFd(fd);
        return -1;
    }
    names.clear();
    for (;;) {
        calls.fetch_add(1, std::memory_order_relaxed);
        // readdir() returns null both at the end and on an error; clearing errno first is what
        // tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    // Saved because closedir() may change errno. After an error, names keeps the entries read so
    // far.
    const int error = errno;
    calls.fetch_add(1, std::memory_order_relaxed);
    ::closedir(dir);
    errno = error;
    return error == 0 ? 0 : -1;
}

int fcntlFd(int fd, int command, int argument) {
    return retry([&] { return ::fcntl(fd, command, argument); });
}

int dup2Fd(int from, int to) {
    // dup3() sets close-on-exec in the same step as the copy and, unlike dup2(), fails with EINVAL
    // when both descriptors are equal.
    return retry([&] { return ::dup3(from, to, O_CLOEXEC); });
}

int dupFd(int fd) {
    return retry([&] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); });
}

int eventFd() {
    return retry([&] { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); });
}

int socketPair(int fds[2]) {
    return retry([&] { return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds); });
}

int futexWait(int* word, int expected) {
    // A wake-up by a signal is an ordinary spurious wake-up for the caller,
    // which looks at the word again; so this one is not retried here.
    calls.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(::syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0));
}

int futexWake(int* word, int count) {
    return retry(
        [&] { return static_cast<int>(::syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0)); });
}

std::int64_t coarseMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    // 12 s and 345678901 ns give 12345.
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

DWORD errorFromErrno(int error) {
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT:
    case ENXIO:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    // A port another opener holds (EBUSY from TIOCEXCL, EWOULDBLOCK from
    // flock) is "access denied", as the original reports a busy port.
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBUSY:
    // EAGAIN has the same number on Linux, so callers for whom it means "not now" must test for it
    // before coming here, as the port's writes do.
    case EWOULDBLOCK: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM:
    case EMFILE:
    case ENFILE: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
    case ERANGE: return ERROR_INVALID_PARAMETER;
    case ENOTTY: return ERROR_BAD_COMMAND;
    case EIO:
    case ENODEV:
    case EPIPE:
    case ECONNRESET: return ERROR_DEVICE_REMOVED;
    case ECANCELED: return ERROR_OPERATION_ABORTED;
    default: return ERROR_GEN_FAILURE;
    }
}

BOOL failFromErrno() { return failFromErrno(errno); }

BOOL failFromErrno(int error) {
    lasterror::set(errorFromErrno(error), error);
    return FALSE;
}

std::uint64_t callCount() { return calls.load(std::memory_order_relaxed); }

}  // namespace quellix::sysio
