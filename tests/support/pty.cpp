/*
 * Opens a pseudo-terminal pair and moves bytes through its master side under time limits. Both
 * descriptors are non-blocking: write and read try the transfer first and, when it cannot proceed,
 * wait in await for readiness until one deadline fixed at the start of the call. hangup sets
 * master_ to -1, which the transfer methods check before anything else.
 */
#include "tests/support/pty.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quellix::test {
namespace {

using Clock = std::chrono::steady_clock;

// Raw mode turns off echo, line editing and CR/LF translation, so bytes pass unchanged.
void makeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) throw std::runtime_error("tcgetattr on the pseudo-terminal failed");
    cfmakeraw(&t);
    // CLOCAL ignores the modem control lines and CREAD enables receiving.
    t.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(fd, TCSANOW, &t) != 0) throw std::runtime_error("tcsetattr on the pseudo-terminal failed");
}

// Rounds up, so that 0.3 ms left becomes 1 and not a poll that returns at once. A passed deadline
// gives 0, because poll takes a negative timeout as no limit.
int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on fd until the deadline; false when time ran out.
bool await(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, msLeft(deadline));
        // A hang-up or error also counts as ready; the caller's next read or write then meets it.
        if (r > 0) return true;
        if (r == 0) return false;
        // After a signal the loop polls again with only the time that is left.
        if (errno != EINTR) return false;
    }
}

}  // namespace

PtyPair::PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        throw std::runtime_error("no pseudo-terminal available");
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname_r failed");
    path_ = name;
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave_ < 0) throw std::runtime_error("cannot open the pseudo-terminal's slave side");
    makeRaw(master_);
    makeRaw(slave_);
}

PtyPair::~PtyPair() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
}

bool PtyPair::write(std::string_view bytes, int timeoutMs) {
    if (master_ < 0) return false;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!bytes.empty()) {
        ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            // The terminal may take only part of the bytes; the rest goes in the next round.
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else if (!await(master_, POLLOUT, deadline)) {
            return false;
        }
    }
    return true;
}

std::string PtyPair::read(std::size_t count, int timeoutMs) {
    std::string got;
    if (master_ < 0) return got;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count) {
        char buffer[4096];
        // Never asks for more than is still missing, so surplus bytes stay queued for the next
        // read.
        std::size_t want = std::min(sizeof buffer, count - got.size());
        ssize_t n = ::read(master_, buffer, want);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        } else if (!await(master_, POLLIN, deadline)) {
            break;
        }
    }
    return got;
}

std::string PtyPair::readAvailable(int waitMs) {
    std::string got;
    if (master_ < 0) return got;
    auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (await(master_, POLLIN, deadline)) {
        char buffer[4096];
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
        // Once something has come, the deadline becomes now, so later rounds take what is already
        // waiting without waiting again.
        deadline = Clock::now();
    }
    return got;
}

termios PtyPair::slaveSettings() const {
    termios t{};
    if (tcgetattr(slave_, &t) != 0) throw std::runtime_error("tcgetattr on the slave side failed");
    return t;
}

void PtyPair::hangup() {
    if (master_ >= 0) ::close(master_);
    // Keeps the destructor from closing the same descriptor number twice.
    master_ = -1;
}

}  // namespace quellix::test
