// Throughput of the communications layer when a device floods the line.
//
// A writer thread keeps the master side of a pseudo-terminal full of a known
// byte pattern; the benchmark drains the slave side through the layer the way
// the reading decoder does (ClearCommError for the count, then one-byte
// overlapped ReadFile calls), checking every byte. "calls/64KiB" is the number
// of system calls the layer made per 64 KiB received: one read per block is
// the goal, not one per byte.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include "platform/comm.h"
#include "platform/sysio.h"
#include "tests/support/pty.h"

using namespace quellix::comm;

namespace {

constexpr int patternLength = 251;  // prime, so block boundaries never line up with it

// Writes the pattern to the master side until stopped.
class Flood {
public:
    explicit Flood(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~Flood() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        char block[65536 + patternLength];
        for (std::size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<char>(i % patternLength);
        std::size_t offset = 0;
        while (!stop_) {
            ssize_t n = ::write(fd_, block + offset, 65536);
            if (n > 0) {
                offset = (offset + static_cast<std::size_t>(n)) % patternLength;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return;
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 50);  // a bounded wait, so stop_ is seen promptly
        }
    }

    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Port {
    HANDLE handle;
    HANDLE event;
    OVERLAPPED record{};

    explicit Port(const std::string& path) {
        handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
        if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the pseudo-terminal");
        SetupComm(handle, 65536, 1024);
        COMMTIMEOUTS t{0, 0, 1000, 0, 1000};
        SetCommTimeouts(handle, &t);
        SetCommMask(handle, EV_RXCHAR);
        event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        record.hEvent = event;
    }
    ~Port() {
        CloseHandle(handle);
        CloseHandle(event);
    }
};

// One byte as the component reads it; `reset` adds its ResetEvent.
bool readByte(Port& port, char& byte, bool reset) {
    if (reset) ResetEvent(port.event);
    DWORD done = 0;
    if (ReadFile(port.handle, &byte, 1, &done, &port.record)) return done == 1;
    if (GetLastError() != ERROR_IO_PENDING || WaitForSingleObject(port.event, 1000) != WAIT_OBJECT_0) return false;
    return GetOverlappedResult(port.handle, &port.record, &done, FALSE) && done == 1;
}

void drainPerByte(benchmark::State& state, bool reset) {
    quellix::test::PtyPair pty;
    Port port(pty.slavePath());
    Flood flood(pty.master());
    constexpr std::int64_t perIteration = 1 << 20;
    int expected = 0;
    std::int64_t total = 0;
    auto callsBefore = quellix::sysio::callCount();
    for (auto _ : state) {
        std::int64_t got = 0;
        while (got < perIteration) {
            COMSTAT stat{};
            ClearCommError(port.handle, nullptr, &stat);
            if (stat.cbInQue == 0) {
                DWORD events = 0;
                WaitCommEvent(port.handle, &events, nullptr);
                continue;
            }
            for (DWORD i = 0; i < stat.cbInQue; ++i) {
                char byte = 0;
                if (!readByte(port, byte, reset) || byte != static_cast<char>(expected)) {
                    state.SkipWithError("lost or wrong byte");
                    return;
                }
                expected = (expected + 1) % patternLength;
            }
            got += stat.cbInQue;
        }
        total += got;
    }
    auto calls = quellix::sysio::callCount() - callsBefore;
    state.SetBytesProcessed(total);
    state.counters["calls/64KiB"] = static_cast<double>(calls) / (static_cast<double>(total) / 65536.0);
}

void BM_CountAndOneByteRead(benchmark::State& state) { drainPerByte(state, false); }
void BM_CountResetAndOneByteRead(benchmark::State& state) { drainPerByte(state, true); }

// The same flood read with plain 64 KiB read() calls, without the layer.
void BM_PlainBlockRead(benchmark::State& state) {
    quellix::test::PtyPair pty;
    Flood flood(pty.master());
    std::int64_t total = 0;
    char block[65536];
    for (auto _ : state) {
        std::int64_t got = 0;
        while (got < (1 << 20)) {
            ssize_t n = ::read(pty.slave(), block, sizeof block);
            if (n > 0) {
                got += n;
                continue;
            }
            pollfd p{pty.slave(), POLLIN, 0};
            ::poll(&p, 1, 1000);
        }
        total += got;
    }
    state.SetBytesProcessed(total);
}

BENCHMARK(BM_CountAndOneByteRead)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_CountResetAndOneByteRead)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PlainBlockRead)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
