// The far end of a port for the component's tests: a pty whose master side
// plays the device, the slave's path being the port the component opens.
// Every wait has a generous time limit, so a fault fails a test instead of
// hanging it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

namespace quellix::testing {

using namespace std::chrono_literals;

class Device {
public:
    Device() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) std::abort();
        path_ = ::ptsname(master_);
    }
    ~Device() { hangup(); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // The path the component opens.
    const std::string& path() const { return path_; }

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(master_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            ASSERT_GT(n, 0) << "device write failed";
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // One write of what fits now, without waiting long and without failing
    // the test: for floods that run while the port may be closed.
    void trysend(std::string_view bytes) {
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, 10) == 1 && (p.revents & POLLOUT)) {
            [[maybe_unused]] const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        }
    }

    // What arrives until nothing more comes for quiet, or limit passes.
    std::string receive(std::chrono::milliseconds quiet = 200ms, std::chrono::milliseconds limit = 30s) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + limit;
        char block[4096];
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0 || !(p.revents & POLLIN)) break;
            const ssize_t n = ::read(master_, block, sizeof block);
            if (n <= 0) break;
            got.append(block, static_cast<std::size_t>(n));
        }
        return got;
    }

    // The device goes away: the port sees a hang-up.
    void hangup() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string path_;
};

// Polls pred until it holds or limit passes; for conditions another thread
// brings about. The limit is generous: it only bounds a failing test.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace quellix::testing
