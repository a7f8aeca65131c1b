// The raw floor: poll() and read() of 64 KiB blocks straight from the port,
// split into lines in place and decoded with the decoder's own steps. Nothing
// a real consumer needs less than this.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/harness/wire.h"
#include "core/decoder.h"
#include "core/numfmt.h"

namespace {

using harness::Tally;
using harness::Work;

int openRaw(const char* path) {
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    termios t{};
    if (fd < 0 || tcgetattr(fd, &t) != 0) {
        std::perror(path);
        std::exit(1);
    }
    cfmakeraw(&t);
    cfsetspeed(&t, B57600);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Decodes one complete line (without its CR) and keeps both figures as text.
struct Decoder {
    Tally& tally;
    Work work;
    std::string volts, level;

    void line(std::string_view text) {
        ++tally.lines;
        if (work == Work::Latency) tally.latencies.push_back(harness::latencyOf(text));
        if (text.size() != 20) return;
        const std::int32_t reading = quellix::parseReading(text.substr(15, 4));
        const float v = quellix::voltsOf(reading);
        volts.assign(quellix::formatGeneral(v).view());
        level.assign(quellix::formatFixed(quellix::levelOf(v)).view());
        tally.sum += static_cast<std::uint64_t>(reading);
    }
};

// Reads what is there (waiting for it first) and decodes every line it
// completes; a partial line is kept for the next block.
struct Reader {
    int fd;
    Decoder decoder;
    std::vector<char> block = std::vector<char>(65536);
    std::string partial;

    void readOnce() {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) std::exit(1);
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n <= 0) return;
        std::string_view data(block.data(), static_cast<std::size_t>(n));
        for (std::size_t cr; (cr = data.find('\r')) != std::string_view::npos; data.remove_prefix(cr + 1)) {
            if (partial.empty()) {
                decoder.line(data.substr(0, cr));
            } else {
                partial.append(data.substr(0, cr));
                decoder.line(partial);
                partial.clear();
            }
        }
        partial.append(data);
    }
};

}  // namespace

int main(int argc, char** argv) {
    Work work{};
    if (argc != 4 || !harness::parseWork(argv[1], work)) {
        std::fputs("usage: consumer-raw WORK PORT COUNT\n", stderr);
        return 2;
    }
    const long count = std::atol(argv[3]);
    Tally tally;
    Reader reader{openRaw(argv[2]), Decoder{tally, work, {}, {}}, std::vector<char>(65536), {}};
    tally.ready();
    if (work == Work::Poll) {
        const std::int64_t end = tally.wall0 + count * 1'000'000;
        while (harness::monotonicNs() < end) {
            const std::uint64_t before = tally.lines;
            if (::write(reader.fd, "s", 1) != 1) return 1;
            while (tally.lines == before) reader.readOnce();
        }
    } else {
        while (tally.lines < static_cast<std::uint64_t>(count)) reader.readOnce();
    }
    tally.finish();
    tally.report();
    ::close(reader.fd);
    return 0;
}
