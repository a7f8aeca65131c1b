#include "platform/waiting.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <stdexcept>

namespace quellix::logtool {

namespace {

// A pipe that is readable once something was written to it; both ends
// non-blocking, so a full pipe (already readable) never blocks a writer.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() {
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create a pipe");
    }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void signal() const noexcept {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(fds[1], &byte, 1);
    }
    void drain() const noexcept {
        char bytes[64];
        while (::read(fds[0], bytes, sizeof bytes) > 0) {}
    }
};

volatile std::sig_atomic_t interruptFd = -1;
volatile std::sig_atomic_t interrupts = 0;

// The first SIGINT or SIGTERM asks for the stop through the pipe the session
// waits on; a second one ends the program by the signal's default action.
extern "C" void onInterrupt(int number) {
    if (interrupts != 0) {
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    interrupts = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(interruptFd, &byte, 1);
}

}  // namespace

struct StopRequest::Native {
    Pipe pipe;
};

StopRequest::StopRequest() : native_(std::make_unique<Native>()) {}

StopRequest::~StopRequest() = default;

void StopRequest::request() noexcept { native_->pipe.signal(); }

bool StopRequest::catchInterrupts() {
    interruptFd = native_->pipe.fds[1];
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // A reader of standard output that goes away ends the recording with a
    // message (the write fails), not silently by the signal.
    std::signal(SIGPIPE, SIG_IGN);
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

struct Sleeper::Native {
    Pipe pipe;
};

Sleeper::Sleeper() : native_(std::make_unique<Native>()) {}

Sleeper::~Sleeper() = default;

void Sleeper::wake() noexcept { native_->pipe.signal(); }

// A stop request's pipe is never drained: once asked, the stop stays asked.
bool Sleeper::sleep(const StopRequest* stop, std::optional<std::chrono::milliseconds> limit) {
    const int timeoutMs = limit ? static_cast<int>(std::clamp<long long>(limit->count(), 0, 60'000)) : -1;
    pollfd fds[2] = {{native_->pipe.fds[0], POLLIN, 0}, {stop ? stop->native_->pipe.fds[0] : -1, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) < 0) return false;  // EINTR: the caller looks again
    if (fds[0].revents != 0) native_->pipe.drain();
    return fds[1].revents != 0;
}

SocketReady Sleeper::watch(std::intptr_t socket, bool wantWrite, std::chrono::milliseconds limit) {
    const int timeoutMs = static_cast<int>(std::clamp<long long>(limit.count(), 0, 60'000));
    const auto events = static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0));
    pollfd fds[2] = {{static_cast<int>(socket), events, 0}, {native_->pipe.fds[0], POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) < 0) return {};  // EINTR: the caller looks again
    if (fds[1].revents != 0) native_->pipe.drain();
    // A socket that closed or failed is readable: the read says which.
    return {(fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0, (fds[0].revents & POLLOUT) != 0};
}

bool statusTerminal() { return ::isatty(kStandardError) == 1; }

void writeTerminal(int fd, std::string_view text) {
    [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
}

void loadTimeZone() { ::tzset(); }

}  // namespace quellix::logtool
