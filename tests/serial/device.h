// The far end of a port for the component's tests: the shared pty pair, its
// master side playing the device, its slave's path being the port the
// component opens. Every wait has a generous time limit, so a fault fails a
// test instead of hanging it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "platform/comm.h"
#include "tests/support/pty.h"

namespace quellix::test {

using namespace std::chrono_literals;

class Device {
public:
    // The path the component opens.
    const std::string& path() const { return pty_.slavePath(); }

    void send(std::string_view bytes) { ASSERT_TRUE(pty_.write(bytes, 30000)) << "device write failed"; }

    // Whatever fits within a moment, without failing the test: for floods
    // that go on while the port may be closed.
    void trysend(std::string_view bytes) { pty_.write(bytes, 10); }

    // What arrives until nothing more comes for quiet, or limit passes.
    std::string receive(std::chrono::milliseconds quiet = 200ms, std::chrono::milliseconds limit = 30s) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const std::string more = pty_.readAvailable(static_cast<int>(quiet.count()));
            if (more.empty()) break;
            got += more;
        }
        return got;
    }

    // The device goes away: the port sees a hang-up.
    void hangup() { pty_.hangup(); }

private:
    quellix::test::PtyPair pty_;
};

// The handle the next CreateFileA or CreateEventA of this thread's process
// will get: the layer numbers its handles in turn. Taken just before a
// component's open, it is the handle of the component's port, which the
// component keeps to itself; check it with GetCommMask before relying on it.
inline comm::HANDLE nexthandle() {
    comm::HANDLE probe = comm::CreateEventA(nullptr, comm::TRUE, comm::FALSE, nullptr);
    comm::CloseHandle(probe);
    return reinterpret_cast<comm::HANDLE>(reinterpret_cast<std::uintptr_t>(probe) + 1);
}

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

}  // namespace quellix::test
