// The floor: the least a program can do to poll the device every interval
// on this machine, one thread, poll() and read() on the terminal, the
// replies split at CR and decoded with the same functions. Beside it the
// component's and quellix-log's figures show what they add, and what the
// machine charges for waking a thread ten times a second.
//
//     quellix-bench-poll-raw PORT INTERVAL_MS SECONDS
//
// Prints the number of lines decoded.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/decoder.h"
#include "core/numfmt.h"

namespace {

// Decodes each complete line as the consumers do; returns the lines done.
unsigned long decodeLines(std::string& pending) {
    unsigned long lines = 0;
    for (std::size_t cr; (cr = pending.find('\r')) != std::string::npos; pending.erase(0, cr + 1)) {
        const std::string_view line(pending.data(), cr);
        const std::int32_t reading = line.size() == 20 ? quellix::parseReading(line.substr(15, 4)) : 0;
        const float volts = quellix::voltsOf(reading);
        const auto v = quellix::formatGeneral(volts, '.');
        const auto l = quellix::formatFixed(quellix::levelOf(volts), '.');
        lines += v.size > 0 && l.size > 0 ? 1 : 0;
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: quellix-bench-poll-raw PORT INTERVAL_MS SECONDS\n", stderr);
        return 2;
    }
    const int fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (fd < 0 || ::tcgetattr(fd, &t) != 0) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B19200);
    ::tcsetattr(fd, TCSANOW, &t);
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(std::atol(argv[2]));
    const auto end = Clock::now() + std::chrono::seconds(std::atol(argv[3]));
    std::string pending;
    unsigned long lines = 0;
    auto tick = Clock::now();
    while (tick < end) {
        const auto now = Clock::now();
        if (now >= tick) {
            if (::write(fd, "s", 1) != 1) return 1;
            tick += interval;
        }
        pollfd p{fd, POLLIN, 0};
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(tick - Clock::now()).count();
        if (::poll(&p, 1, static_cast<int>(wait > 0 ? wait : 0)) > 0) {
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) pending.append(buffer, static_cast<std::size_t>(n));
            lines += decodeLines(pending);
        }
    }
    std::printf("%lu\n", lines);
    ::close(fd);
    return 0;
}
