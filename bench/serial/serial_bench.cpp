// The serial component on a pty pair, as the window's decoder drives it: a
// receive handler that drains the queue with inqueuecount() and readchar().
// Beside it, in the same run, a plain reader: poll() and read() of 64 KiB.
//
//   quellix-bench-serial [--quick]
//
// Figures: throughput on a flood of 21-byte reply lines (MB/s, CPU s/MB), the
// latency from a reply's CR written by the "device" to the handler reading it
// (one line every 2 ms), the CPU at 57600 bit/s, and the monitor's CPU while
// the port is open and silent and after the other side has hung up.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "serial/rs232c.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t linesize = 21;  // 20 bytes and CR

// The device's end of a pty pair (the master) and the path of the port's end.
struct Pty {
    int master = -1;
    std::string slave;
};

Pty openpty() {
    Pty p;
    p.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.master < 0 || grantpt(p.master) != 0 || unlockpt(p.master) != 0) {
        std::perror("pty");
        std::exit(1);
    }
    p.slave = ptsname(p.master);
    return p;
}

void writeall(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            std::perror("write");
            std::exit(1);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::string replylines(std::size_t count) {
    std::string text;
    text.reserve(count * linesize);
    for (std::size_t i = 0; i < count; ++i) text += "ABCDEFGHIJKLMNO03FFZ\r";
    return text;
}

double seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double processcpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

clockid_t threadclock() {
    clockid_t c{};
    pthread_getcpuclockid(pthread_self(), &c);
    return c;
}

// What the consumer saw; written on the consumer's thread, read after it.
struct Seen {
    std::atomic<std::size_t> bytes{0};
    std::atomic<std::size_t> lines{0};
    std::atomic<bool> haveclock{false};
    clockid_t clock{};
    std::vector<std::atomic<std::int64_t>>* sent = nullptr;  // send times by line, ns
    std::vector<std::int64_t> latencies;
};

std::int64_t nowns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void sawline(Seen& seen) {
    const std::size_t line = seen.lines.fetch_add(1, std::memory_order_relaxed);
    if (seen.sent != nullptr && line < seen.sent->size())
        seen.latencies.push_back(nowns() - (*seen.sent)[line].load(std::memory_order_acquire));
}

// The decoder's way of reading: inqueuecount, then one readchar per byte.
void drain(Trs232c& port, Seen& seen) {
    if (!seen.haveclock.load(std::memory_order_relaxed)) {
        seen.clock = threadclock();
        seen.haveclock.store(true, std::memory_order_release);
    }
    std::uint8_t b = 0;
    std::size_t n = 0;
    while (port.inqueuecount() > 0) {
        if (!port.readchar(b)) break;
        ++n;
        if (b == '\r') sawline(seen);
    }
    seen.bytes.fetch_add(n, std::memory_order_relaxed);
}

// Opens the component on the pty with the decoder-like handler.
void openport(Trs232c& port, const Pty& pty, Seen& seen) {
    port.portname = pty.slave;
    port.bps = 57600;
    port.rxtimeout = 1000;
    port.txtimeout = 1000;
    // The queue size stored with the main window: what the tool runs with.
    port.rxbuffsize = 1024;
    port.OnRXCHAR = [&port, &seen](TObject*) { drain(port, seen); };
    if (!port.open()) {
        std::fprintf(stderr, "cannot open %s\n", pty.slave.c_str());
        std::exit(1);
    }
}

// The plain reader: poll() and read() of 64 KiB blocks on its own thread.
void plainreader(int fd, Seen& seen, const std::atomic<bool>& stop) {
    seen.clock = threadclock();
    seen.haveclock = true;
    std::vector<char> block(65536);
    while (!stop.load(std::memory_order_relaxed)) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n <= 0) continue;
        for (ssize_t i = 0; i < n; ++i)
            if (block[static_cast<std::size_t>(i)] == '\r') sawline(seen);
        seen.bytes.fetch_add(static_cast<std::size_t>(n), std::memory_order_relaxed);
    }
}

int openraw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

void waitbytes(const Seen& seen, std::size_t total, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (seen.bytes.load(std::memory_order_relaxed) < total && Clock::now() < end) std::this_thread::sleep_for(1ms);
}

// A consumer under test: the component, or the plain reader.
class Consumer {
public:
    Consumer(bool component, const Pty& pty) : component_(component) {
        if (component_) {
            openport(port_, pty, seen);
        } else {
            fd_ = openraw(pty.slave);
            thread_ = std::thread([this] { plainreader(fd_, seen, stop_); });
        }
    }
    ~Consumer() {
        if (component_) {
            port_.close();
        } else {
            stop_ = true;
            thread_.join();
            ::close(fd_);
        }
    }
    // The consumer thread's CPU seconds so far (0 before it first ran).
    double cpu() const { return seen.haveclock.load(std::memory_order_acquire) ? seconds(seen.clock) : 0.0; }
    Seen seen;

private:
    bool component_;
    Trs232c port_{nullptr};
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

const char* name(bool component) { return component ? "component" : "plain read"; }

void flood(bool component, std::size_t megabytes) {
    Pty pty = openpty();
    const std::string block = replylines(65536 / linesize);
    const std::size_t blocks = megabytes * 1024 * 1024 / block.size();
    Consumer consumer(component, pty);
    const double cpu0 = processcpu();
    const auto start = Clock::now();
    std::thread writer([&] {
        for (std::size_t i = 0; i < blocks; ++i) writeall(pty.master, block.data(), block.size());
    });
    waitbytes(consumer.seen, blocks * block.size(), 120s);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    const double mb = static_cast<double>(consumer.seen.bytes.load()) / 1e6;
    std::printf("flood      %-10s %8.1f MB/s   consumer %.4f CPU s/MB   process %.4f CPU s/MB\n", name(component),
                mb / wall, consumer.cpu() / mb, (processcpu() - cpu0) / mb);
    ::close(pty.master);
}

// Lines written one at a time at a fixed period, each stamped in sent (when
// given) just before its write.
void paced(Consumer& consumer, const Pty& pty, std::size_t lines, std::chrono::microseconds period,
           std::vector<std::atomic<std::int64_t>>* sent) {
    const std::string line = replylines(1);
    auto next = Clock::now();
    for (std::size_t i = 0; i < lines; ++i) {
        std::this_thread::sleep_until(next);
        next += period;
        if (sent != nullptr) (*sent)[i].store(nowns(), std::memory_order_release);
        writeall(pty.master, line.data(), line.size());
    }
    waitbytes(consumer.seen, lines * linesize, 10s);
}

std::int64_t percentile(std::vector<std::int64_t> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void latency(bool component, std::size_t lines) {
    Pty pty = openpty();
    std::vector<std::atomic<std::int64_t>> sent(lines);
    Consumer consumer(component, pty);
    consumer.seen.sent = &sent;
    consumer.seen.latencies.reserve(lines);
    paced(consumer, pty, lines, 2000us, &sent);
    const auto& l = consumer.seen.latencies;
    std::printf("latency    %-10s %zu lines every 2 ms: p50 %.1f us  p99 %.1f us  max %.1f us\n", name(component),
                l.size(), static_cast<double>(percentile(l, 0.50)) / 1e3,
                static_cast<double>(percentile(l, 0.99)) / 1e3, static_cast<double>(percentile(l, 1.0)) / 1e3);
    ::close(pty.master);
}

// 57600 bit/s: 5760 bytes a second, one 21-byte line every 3.646 ms.
double slowline(bool component, std::chrono::seconds length) {
    Pty pty = openpty();
    const auto period = std::chrono::microseconds(1000000 * linesize / 5760);
    const auto lines = static_cast<std::size_t>(length / period);
    Consumer consumer(component, pty);
    const double cpu0 = consumer.cpu();
    paced(consumer, pty, lines, period, nullptr);
    const double cpu = consumer.cpu() - cpu0;
    std::printf("57600 bps  %-10s %zu lines in %lld s: consumer CPU %.4f s (%.3f %% of a core)\n", name(component),
                lines, static_cast<long long>(length.count()), cpu, 100.0 * cpu / static_cast<double>(length.count()));
    ::close(pty.master);
    return cpu;
}

// The monitor's CPU with nothing arriving, then after the device hung up.
void idle(std::chrono::seconds length) {
    Pty pty = openpty();
    Consumer consumer(true, pty);
    writeall(pty.master, "\r", 1);  // one event, so the handler learns the monitor's clock
    waitbytes(consumer.seen, 1, 10s);
    for (const char* state : {"open, silent", "hung up"}) {
        if (std::strcmp(state, "hung up") == 0) ::close(pty.master);
        std::this_thread::sleep_for(200ms);
        const double m0 = consumer.cpu();
        const double p0 = processcpu();
        std::this_thread::sleep_for(length);
        const double s = static_cast<double>(length.count());
        std::printf("idle       %-12s monitor %.4f %% of a core   process %.4f %%\n", state,
                    100.0 * (consumer.cpu() - m0) / s, 100.0 * (processcpu() - p0) / s);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const std::size_t megabytes = quick ? 8 : 64;
    const std::size_t lines = quick ? 500 : 3000;
    const auto length = quick ? 3s : 10s;
    for (bool component : {true, false}) flood(component, megabytes);
    for (bool component : {true, false}) latency(component, lines);
    const double mine = slowline(true, length);
    const double plain = slowline(false, length);
    std::printf("57600 bps  component / plain read CPU: %.2fx\n", plain > 0 ? mine / plain : 0.0);
    idle(length);
    {
        // How long close() takes on a port whose other side is gone.
        Pty pty = openpty();
        auto* consumer = new Consumer(true, pty);
        ::close(pty.master);
        std::this_thread::sleep_for(300ms);
        const auto start = Clock::now();
        delete consumer;
        std::printf("close      after hang-up: %.1f ms\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return 0;
}
