// The simulated measuring device: answers each poll byte 0x73 with a reply
// line carrying a converter reading, on a pseudo-terminal or a real serial
// device, from one thread of its own.
//
//     quellix::device::Simulator sim(config);
//     std::string path = sim.start();   // open path, e.g. /dev/pts/7
//     ...
//     sim.stop();
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/log.h"
#include "device/pacer.h"
#include "device/reply.h"
#include "device/signal.h"

namespace quellix::device {

struct Config {
    std::string port;        // empty: a new pseudo-terminal; else a serial device path
    std::string link;        // kept as a symbolic link to the pseudo-terminal (optional)
    long speed = 19200;      // bits per second; replies leave at speed / 10 bytes a second
    bool fullSpeed = false;  // send without pacing
    // How the client gets the bytes that have crossed the line (see pacer.h):
    // by default as a USB adapter with its latency timer hands them over.
    Delivery delivery = Delivery::Adapter;
    int latencyMs = defaultLatencyMs;  // the adapter's latency timer, 1 to 255
    int delayMs = 5;                   // from a poll to the first byte of its reply
    SignalConfig signal;
    Faults faults;
    LogSink log;            // gets each log line, on the serving thread; empty: no log
    bool logSent = false;   // also log the bytes sent
    bool logEpoch = false;  // stamp the log with seconds since 1970, not since the start
    int stopFd = -1;        // when readable, the serving thread ends (e.g. a signal pipe)
};

class Simulator {
public:
    // Throws std::invalid_argument for a latency below a millisecond.
    explicit Simulator(Config config);
    ~Simulator();  // stops
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the line, sets the link and starts serving. Returns the path a
    // client opens (the pseudo-terminal's slave or the device path); throws
    // std::system_error when the line or the link cannot be set up.
    std::string start();
    // Ends the serving thread, joins it, closes the line and removes the link.
    // stop() and wait() are for the one thread that called start().
    void stop();
    // Waits until the serving thread ends by itself (stopFd or a failure of
    // the line), then cleans up as stop() does.
    void wait();

    // The path a client opens now: a pseudo-terminal gets a new one each time
    // it comes back after a hang-up.
    std::string clientPath() const;
    // How often the line has been opened: 1 after start, one more per come-back.
    std::uint64_t opens() const;
    // Why the serving thread ended by itself; empty when it did not.
    std::string error() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quellix::device
