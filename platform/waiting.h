// How quellix-log waits: the session's thread sleeps until a stop is asked
// for, another thread wakes it, or its next deadline comes; the publisher's
// connection thread sleeps the same way beside the broker's socket; and the
// little else the program needs of the system around the port. One file per
// system:
// waiting_posix.cpp (signals, pipes, poll), waiting_win.cpp (the console's
// control handler, events, WaitForMultipleObjects).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace quellix::logtool {

// A stop asked for from outside the session: by the user, or by a test.
// Once asked for, it stays asked for.
class StopRequest {
public:
    // Throws std::runtime_error when the system has nothing to wait on.
    StopRequest();
    ~StopRequest();
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // Asks for the stop; safe on any thread, and in a signal handler.
    void request() noexcept;
    // Routes the user's requests here: the first interrupt (Ctrl-C) or
    // request to terminate asks for the stop, a second one ends the program
    // at once, in case something should ever keep the first from being
    // heard. For one StopRequest of the program, which must outlive the
    // routing. False when the requests cannot be caught.
    bool catchInterrupts();

private:
    friend class Sleeper;
    struct Native;
    std::unique_ptr<Native> native_;
};

// What a watch on a socket saw: whether the socket can be read (or has
// closed, or failed: a read then says which), and whether it takes more.
struct SocketReady {
    bool readable = false;
    bool writable = false;
};

// What the session's thread, and the publisher's connection thread, sleep on.
class Sleeper {
public:
    // Throws std::runtime_error when the system has nothing to wait on.
    Sleeper();
    ~Sleeper();
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    // Ends the sleep in progress, or the next one at once; any thread.
    void wake() noexcept;
    // Sleeps until woken, until stop (if given) is asked for, or for at most
    // limit (if given). True when the stop has been asked for.
    bool sleep(const StopRequest* stop, std::optional<std::chrono::milliseconds> limit);
    // Sleeps until woken, until the socket (a descriptor, or a Windows
    // SOCKET) can be read, or written when wantWrite, or for at most limit;
    // a zero limit only looks. A wake-up seen here is used up, as by sleep().
    SocketReady watch(std::intptr_t socket, bool wantWrite, std::chrono::milliseconds limit);

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

// The descriptor of standard error on every system.
inline constexpr int kStandardError = 2;

// Whether standard error is a terminal that takes the status line's control
// sequences (carriage return, erase to the end of the line); on Windows the
// console is asked to take them.
bool statusTerminal();

// Writes text to a terminal's descriptor as far as it takes it: a terminal
// that refuses is not worth stopping the recording for.
void writeTerminal(int fd, std::string_view text);

// Reads the time zone's rules now, so that the first row does not, on
// whichever thread writes it.
void loadTimeZone();

}  // namespace quellix::logtool
