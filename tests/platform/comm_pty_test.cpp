// The communications layer on a pseudo-terminal: what a device on the other
// side of the line sees, and what the program sees of the device.
#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <time.h>

#include "platform/comm.h"
#include "platform/sysio.h"
#include "tests/support/pty.h"

namespace {

using quellix::test::PtyPair;
using namespace std::chrono_literals;

constexpr DWORD maxDword = 0xFFFFFFFFu;

HANDLE openPort(const std::string& name) {
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
}

struct WaitResult {
    BOOL ok = FALSE;
    DWORD events = 0;
    DWORD error = 0;
    double cpuSeconds = 0;  // used by the waiting thread
};

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::future<WaitResult> waitInBackground(HANDLE port) {
    return std::async(std::launch::async, [port] {
        WaitResult r;
        double before = threadCpuSeconds();
        r.ok = WaitCommEvent(port, &r.events, nullptr);
        r.error = GetLastError();
        r.cpuSeconds = threadCpuSeconds() - before;
        return r;
    });
}

class PtyPort : public ::testing::Test {
protected:
    void SetUp() override {
        port = openPort(pty.slavePath());
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
        event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(event, nullptr);
        record.hEvent = event;
    }
    void TearDown() override {
        if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
        CloseHandle(event);
    }
    DWORD queued() {
        COMSTAT stat{};
        DWORD errors = 0;
        EXPECT_TRUE(ClearCommError(port, &errors, &stat));
        return stat.cbInQue;
    }
    // Asks for the count until it reaches n (or 5 s pass); the last count seen.
    DWORD waitQueued(DWORD n) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        DWORD seen = 0;
        while ((seen = queued()) < n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        return seen;
    }
    void setTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
        COMMTIMEOUTS t{interval, multiplier, constant, 0, 1000};
        ASSERT_TRUE(SetCommTimeouts(port, &t));
    }
    // A read as the component makes it: finished at once, or pending and
    // waited for up to `ms`. Returns the bytes read, or "<timeout>".
    std::string readAs(OVERLAPPED& r, DWORD count, DWORD ms) {
        std::string got(count, '\0');
        DWORD done = 0;
        ResetEvent(r.hEvent);
        if (!ReadFile(port, got.data(), count, &done, &r)) {
            EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
            if (WaitForSingleObject(r.hEvent, ms) != WAIT_OBJECT_0) return "<timeout>";
            EXPECT_TRUE(GetOverlappedResult(port, &r, &done, FALSE));
        }
        got.resize(done);
        return got;
    }

    PtyPair pty;
    HANDLE port = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED record{};
};

// ---- settings ----

TEST_F(PtyPort, SettingsAreInForceOnTheTerminal) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.BaudRate = 19200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fOutxCtsFlow = 1;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fOutX = 1;
    dcb.fInX = 1;
    dcb.XonChar = 0x13;
    dcb.XoffChar = 0x11;
    ASSERT_TRUE(SetCommState(port, &dcb)) << GetLastError();

    termios t = pty.slaveSettings();
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_TRUE(t.c_cflag & CREAD);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(t.c_cc[VSTART], 0x13);
    EXPECT_EQ(t.c_cc[VSTOP], 0x11);
    // Raw: no line editing, echo, signals, or translation either way.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);

    DCB back{};
    ASSERT_TRUE(GetCommState(port, &back));
    EXPECT_EQ(back.BaudRate, 19200u);
    EXPECT_EQ(back.StopBits, TWOSTOPBITS);
    EXPECT_EQ(back.fOutxCtsFlow, 1u);
    EXPECT_EQ(back.fRtsControl, RTS_CONTROL_HANDSHAKE);
    EXPECT_EQ(back.XonChar, 0x13);
}

// A pseudo-terminal keeps only 8 data bits and no parity, whatever it is
// told; GetCommState reports what is in force, not what was asked for.
TEST_F(PtyPort, StateReportsWhatTheDriverKept) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.BaudRate = 12345;  // not a standard rate
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    ASSERT_TRUE(SetCommState(port, &dcb));
    DCB back{};
    ASSERT_TRUE(GetCommState(port, &back));
    termios t = pty.slaveSettings();
    EXPECT_EQ(back.BaudRate, 12345u);
    EXPECT_EQ(back.ByteSize, (t.c_cflag & CSIZE) == CS8 ? 8 : 7);
    EXPECT_EQ(back.Parity, (t.c_cflag & PARENB) ? EVENPARITY : NOPARITY);
}

TEST_F(PtyPort, ImpossibleSettingsAreRefusedAndChangeNothing) {
    DCB good{};
    ASSERT_TRUE(GetCommState(port, &good));
    good.BaudRate = 2400;
    ASSERT_TRUE(SetCommState(port, &good));
    DCB bad = good;
    bad.ByteSize = 9;
    EXPECT_FALSE(SetCommState(port, &bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    termios t = pty.slaveSettings();
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
}

// ---- bytes ----

TEST_F(PtyPort, BytesPassBothWaysUnchanged) {
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    all += "\r\n\r";
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(port, all.data(), static_cast<DWORD>(all.size()), &done, &record));
    EXPECT_EQ(done, all.size());
    EXPECT_EQ(pty.read(all.size()), all);

    ASSERT_TRUE(pty.write(all));
    setTimeouts(0, 0, 5000);
    EXPECT_EQ(readAs(record, static_cast<DWORD>(all.size()), 5000), all);
}

// fNull drops zero bytes as they arrive: they are neither counted nor read.
// It is a setting like any other, in force until the next SetCommState.
TEST_F(PtyPort, ZeroBytesAreDroppedWhileAskedFor) {
    setTimeouts(0, 0, 5000);
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.fNull = 1;
    ASSERT_TRUE(SetCommState(port, &dcb)) << GetLastError();
    DCB back{};
    ASSERT_TRUE(GetCommState(port, &back));
    EXPECT_EQ(back.fNull, 1u);
    ASSERT_TRUE(pty.write(std::string("a\0b\0\0c", 6)));
    ASSERT_TRUE(pty.write(std::string(3, '\0')));
    ASSERT_TRUE(pty.write("d"));
    EXPECT_EQ(waitQueued(4), 4u);
    EXPECT_EQ(readAs(record, 4, 5000), "abcd");
    EXPECT_EQ(queued(), 0u);

    dcb.fNull = 0;
    ASSERT_TRUE(SetCommState(port, &dcb));
    ASSERT_TRUE(pty.write(std::string("e\0", 2)));
    EXPECT_EQ(readAs(record, 2, 5000), std::string("e\0", 2));
}

// The decoder's way of reading: the count, then one byte at a time. The
// bytes come from the layer's buffer, filled a block per system call.
TEST_F(PtyPort, QueueCountAndOneByteReadsServeABlock) {
    std::string block(5000, 'x');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    ASSERT_TRUE(pty.write(block));
    std::string got;
    auto calls = quellix::sysio::callCount();
    while (got.size() < block.size()) {
        DWORD n = queued();
        if (n == 0) {
            DWORD events = 0;
            ASSERT_TRUE(WaitCommEvent(port, &events, nullptr));
            continue;
        }
        for (DWORD i = 0; i < n; ++i) got += readAs(record, 1, 1000);
    }
    EXPECT_LT(quellix::sysio::callCount() - calls, 100u);  // per byte would be thousands
    EXPECT_EQ(got, block);
    EXPECT_EQ(queued(), 0u);
}

// Bytes that reach the driver while others are still buffered are counted
// too, without anything being read in between.
TEST_F(PtyPort, QueueCountCatchesUpWithTheDriver) {
    ASSERT_TRUE(pty.write("ab"));
    EXPECT_EQ(waitQueued(2), 2u);
    ASSERT_TRUE(pty.write("cd"));
    EXPECT_EQ(waitQueued(4), 4u);
    EXPECT_EQ(readAs(record, 4, 1000), "abcd");
}

// A small queue size is taken as a recommendation: the layer still takes what
// the driver holds in one read instead of a queue's worth per system call.
TEST_F(PtyPort, SmallQueueSizeDoesNotSplitTheDriversBlock) {
    ASSERT_TRUE(SetupComm(port, 1024, 1024));
    const std::string block(4000, 'q');
    ASSERT_TRUE(pty.write(block));
    ASSERT_EQ(waitQueued(static_cast<DWORD>(block.size())), block.size());
    const auto calls = quellix::sysio::callCount();
    EXPECT_EQ(readAs(record, static_cast<DWORD>(block.size()), 1000), block);
    // With a 1 KiB queue the last 2976 bytes would take three more reads.
    EXPECT_LE(quellix::sysio::callCount() - calls, 1u);
}

// ---- receive events ----

TEST_F(PtyPort, ReceiveEventIsReportedOnceAndDoesNotRepeatForUnreadBytes) {
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    ASSERT_TRUE(pty.write("abc"));
    DWORD events = 0;
    ASSERT_TRUE(WaitCommEvent(port, &events, nullptr));
    EXPECT_EQ(events, EV_RXCHAR);
    EXPECT_EQ(queued(), 3u);

    // The three bytes stay unread: the next wait must block, not spin.
    auto calls = quellix::sysio::callCount();
    auto second = waitInBackground(port);
    EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout);
    EXPECT_LT(quellix::sysio::callCount() - calls, 50u);

    ASSERT_TRUE(pty.write("d"));
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    WaitResult r = second.get();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.events, EV_RXCHAR);
    EXPECT_LT(r.cpuSeconds, 0.1);
    EXPECT_EQ(queued(), 4u);
}

TEST_F(PtyPort, ChangingTheMaskReleasesAWaitingThread) {
    for (DWORD newMask : {0u, static_cast<unsigned>(EV_RXCHAR | EV_TXEMPTY)}) {
        ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
        auto waiting = waitInBackground(port);
        EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
        ASSERT_TRUE(SetCommMask(port, newMask));
        ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
        WaitResult r = waiting.get();
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.events, 0u);
    }
}

// A caller written for overlapped ports waits with a record of its own. The
// layer finishes the wait before it returns, so the record must read as a
// finished wait: its event set, GetOverlappedResult giving the same outcome
// as the call, and the events reported where the call was told to put them.
TEST_F(PtyPort, OverlappedWaitFinishesBeforeReturningAndItsRecordTellsTheOutcome) {
    enum class End { Bytes, ClearMask, HangUp };
    struct Case {
        const char* name;
        End end;
        BOOL ok;
        DWORD events;
        DWORD error;
    };
    const Case cases[] = {
        {"bytes arrive", End::Bytes, TRUE, EV_RXCHAR, ERROR_SUCCESS},
        {"mask cleared", End::ClearMask, TRUE, 0, ERROR_SUCCESS},
        {"hang-up (last: the line stays down)", End::HangUp, FALSE, 0, ERROR_DEVICE_REMOVED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
        OVERLAPPED waitRecord{};
        HANDLE waitEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(waitEvent, nullptr);
        waitRecord.hEvent = waitEvent;
        DWORD events = 0xFFFF;
        auto waiting = std::async(std::launch::async, [&] {
            WaitResult r;
            double before = threadCpuSeconds();
            r.ok = WaitCommEvent(port, &events, &waitRecord);
            r.error = r.ok ? ERROR_SUCCESS : GetLastError();
            r.cpuSeconds = threadCpuSeconds() - before;
            return r;
        });
        EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout) << "the wait must block, not return at once";
        EXPECT_EQ(WaitForSingleObject(waitEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        switch (c.end) {
        case End::Bytes: EXPECT_TRUE(pty.write("x")); break;
        case End::ClearMask: EXPECT_TRUE(SetCommMask(port, 0)); break;
        case End::HangUp: pty.hangup(); break;
        }
        ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
        WaitResult r = waiting.get();
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.error, c.error);
        EXPECT_LT(r.cpuSeconds, 0.1);
        if (c.ok) {
            EXPECT_EQ(events, c.events);
        }
        EXPECT_EQ(WaitForSingleObject(waitEvent, 0), static_cast<DWORD>(WAIT_OBJECT_0));
        DWORD unused = 0;
        EXPECT_EQ(GetOverlappedResult(port, &waitRecord, &unused, TRUE), c.ok);
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        CloseHandle(waitEvent);
        PurgeComm(port, PURGE_RXCLEAR);
    }
}

TEST_F(PtyPort, WaitingWithAnEmptyMaskFailsAtOnce) {
    ASSERT_TRUE(SetCommMask(port, 0));
    DWORD events = 0xFF;
    EXPECT_FALSE(WaitCommEvent(port, &events, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(events, 0u);
}

TEST_F(PtyPort, TransmitEmptyFollowsAWrite) {
    ASSERT_TRUE(SetCommMask(port, EV_TXEMPTY));
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(port, "s", 1, &done, &record));
    DWORD events = 0;
    ASSERT_TRUE(WaitCommEvent(port, &events, nullptr));
    EXPECT_EQ(events, EV_TXEMPTY);
}

TEST_F(PtyPort, HangUpMakesWaitsAndReadsFailInsteadOfBlocking) {
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    auto waiting = waitInBackground(port);
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    pty.hangup();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    WaitResult r = waiting.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, ERROR_DEVICE_REMOVED);

    DWORD events = 0;
    EXPECT_FALSE(WaitCommEvent(port, &events, nullptr));
    COMSTAT stat{};
    EXPECT_FALSE(ClearCommError(port, nullptr, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);
    char byte = 0;
    DWORD done = 0;
    EXPECT_FALSE(ReadFile(port, &byte, 1, &done, &record));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_REMOVED);
    EXPECT_FALSE(WriteFile(port, "s", 1, &done, &record));
}

TEST_F(PtyPort, ClosingThePortReleasesAWaitingThread) {
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    auto waiting = waitInBackground(port);
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    ASSERT_TRUE(CloseHandle(port));
    port = INVALID_HANDLE_VALUE;
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(waiting.get().ok);
    // The device is free again at once.
    HANDLE again = openPort(pty.slavePath());
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

// ---- transfers ----

// A thread busy reading while another closes the handle: its calls start
// failing with ERROR_INVALID_HANDLE, and nothing it uses is freed under it.
TEST_F(PtyPort, ClosingWhileAnotherThreadReadsIsSafe) {
    setTimeouts(maxDword, 0, 0);
    std::atomic<bool> started{false};
    auto reader = std::async(std::launch::async, [&started, h = port] {
        OVERLAPPED own{};
        char byte = 0;
        DWORD done = 0;
        for (;;) {
            COMSTAT stat{};
            if (!ClearCommError(h, nullptr, &stat) || !ReadFile(h, &byte, 1, &done, &own)) break;
            started = true;
        }
        return GetLastError();
    });
    ASSERT_TRUE(pty.write(std::string(4096, 'r')));
    while (!started) std::this_thread::yield();
    ASSERT_TRUE(CloseHandle(port));
    port = INVALID_HANDLE_VALUE;
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reader.get(), ERROR_INVALID_HANDLE);
}

// Without an OVERLAPPED record a transfer waits in the call, under the same
// time-outs; GetOverlappedResult can wait too.
TEST_F(PtyPort, SynchronousTransfersAndWaitingForAResult) {
    setTimeouts(0, 0, 100);
    ASSERT_TRUE(pty.write("xyz"));
    char got[8] = {};
    DWORD done = 0;
    ASSERT_TRUE(ReadFile(port, got, 8, &done, nullptr));
    EXPECT_EQ(std::string(got, done), "xyz");
    ASSERT_TRUE(WriteFile(port, "ok", 2, &done, nullptr));
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(pty.read(2), "ok");

    setTimeouts(0, 0, 0);
    ASSERT_FALSE(ReadFile(port, got, 2, &done, &record));
    std::thread device([&] { pty.write("12"); });
    ASSERT_TRUE(GetOverlappedResult(port, &record, &done, TRUE));
    device.join();
    EXPECT_EQ(std::string(got, done), "12");
}

TEST_F(PtyPort, PendingReadCompletesWhenTheBytesArrive) {
    setTimeouts(0, 0, 30000);
    char got[5] = {};
    DWORD done = 0;
    ASSERT_FALSE(ReadFile(port, got, 5, &done, &record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_FALSE(GetOverlappedResult(port, &record, &done, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);

    std::thread device([&] { pty.write("hello"); });
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
    device.join();
    ASSERT_TRUE(GetOverlappedResult(port, &record, &done, FALSE));
    EXPECT_EQ(done, 5u);
    EXPECT_EQ(std::string(got, 5), "hello");
}

// A read that timed out must not complete later into its old buffer, nor
// take bytes meant for the next read; the bytes it had taken come back.
TEST_F(PtyPort, TimedOutReadDoesNotDisturbTheNextOne) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "left pending");
        setTimeouts(0, 0, 30000);
        char stale[4] = {'-', '-', '-', '-'};
        DWORD done = 0;
        ResetEvent(event);
        ASSERT_FALSE(ReadFile(port, stale, 4, &done, &record));
        ASSERT_TRUE(pty.write("ab"));
        EXPECT_EQ(WaitForSingleObject(event, 200), WAIT_TIMEOUT);
        if (cancel) {
            ASSERT_TRUE(CancelIo(port));
            EXPECT_FALSE(GetOverlappedResult(port, &record, &done, FALSE));
            EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
        }
        ASSERT_TRUE(pty.write("cd"));
        EXPECT_EQ(readAs(record, 3, 5000), "abc");
        EXPECT_EQ(readAs(record, 1, 5000), "d");
        EXPECT_EQ(std::string(stale, 4), "----");
    }
}

struct TimeoutCase {
    const char* name;
    COMMTIMEOUTS timeouts;
    std::string sent;
    DWORD asked;
    std::string expected;
    // How long the read takes: at least the time-out that ends it, and well
    // below the next longer wait a wrong reading of the record would give.
    std::chrono::milliseconds least, most;
};

// Test names show the case, not the bytes of the record.
void PrintTo(const TimeoutCase& c, std::ostream* out) { *out << c.name; }

class ReadTimeouts : public PtyPort, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(ReadTimeouts, FinishAsTheRecordSays) {
    const TimeoutCase& c = GetParam();
    COMMTIMEOUTS t = c.timeouts;
    ASSERT_TRUE(SetCommTimeouts(port, &t));
    if (!c.sent.empty()) {
        ASSERT_TRUE(pty.write(c.sent));
        // The cases are about bytes already there when the read starts.
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (queued() < c.sent.size() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readAs(record, c.asked, 10000), c.expected);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, c.least);
    EXPECT_LT(took, c.most);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTimeouts,
    ::testing::Values(
        TimeoutCase{"AtOnceWithNothing", {maxDword, 0, 0, 0, 0}, "", 4, "", 0ms, 2000ms},
        TimeoutCase{"AtOnceWithSome", {maxDword, 0, 0, 0, 0}, "xy", 4, "xy", 0ms, 2000ms},
        TimeoutCase{"AnyByteReturnsEarly", {maxDword, maxDword, 5000, 0, 0}, "z", 4, "z", 0ms, 2500ms},
        TimeoutCase{"TotalTimeoutGivesAShortRead", {0, 0, 300, 0, 0}, "abc", 10, "abc", 290ms, 5000ms},
        TimeoutCase{"TotalTimeoutWithNothing", {0, 0, 300, 0, 0}, "", 10, "", 290ms, 5000ms},
        TimeoutCase{"IntervalEndsTheRead", {300, 0, 0, 0, 0}, "pq", 10, "pq", 290ms, 5000ms},
        // The total is the multiplier times the bytes asked for, plus
        // the constant: 10 x 20 ms here, where the constant alone would
        // give no time-out at all.
        TimeoutCase{"MultiplierTimesBytesAsked", {0, 20, 0, 0, 0}, "", 10, "", 190ms, 2000ms},
        TimeoutCase{"MultiplierPlusConstant", {0, 20, 100, 0, 0}, "", 10, "", 290ms, 3000ms},
        TimeoutCase{"MultiplierGivesAShortRead", {0, 25, 0, 0, 0}, "abc", 8, "abc", 190ms, 2000ms},
        TimeoutCase{"AnyByteWaitsTheConstantForNothing", {maxDword, maxDword, 250, 0, 0}, "", 4, "", 240ms, 2500ms}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(PtyPort, PurgeAbandonsPendingReadsAndEmptiesTheQueue) {
    setTimeouts(0, 0, 30000);
    char got[8] = {};
    DWORD done = 0;
    ASSERT_FALSE(ReadFile(port, got, 8, &done, &record));
    auto waiter = std::async(std::launch::async, [&] { return WaitForSingleObject(event, 10000); });
    EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
    ASSERT_TRUE(PurgeComm(port, PURGE_RXABORT));
    EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
    EXPECT_FALSE(GetOverlappedResult(port, &record, &done, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);

    ASSERT_TRUE(pty.write("old bytes"));
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (queued() < 9 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(queued(), 9u);
    ASSERT_TRUE(PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR));
    EXPECT_EQ(queued(), 0u);
    ASSERT_TRUE(pty.write("new"));
    EXPECT_EQ(readAs(record, 3, 5000), "new");
    EXPECT_FALSE(PurgeComm(port, 0x10));
}

// More than the terminal takes at once: the write goes pending, finishes as
// the device reads, and keeps its order behind it; an abort ends the next one.
TEST_F(PtyPort, LargeWritesGoPendingAndCompleteOrAbort) {
    std::string big(1 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
    DWORD done = 0;
    ASSERT_FALSE(WriteFile(port, big.data(), static_cast<DWORD>(big.size()), &done, &record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    COMSTAT stat{};
    ASSERT_TRUE(ClearCommError(port, nullptr, &stat));
    EXPECT_GT(stat.cbOutQue, 0u);
    std::string received;
    auto device = std::async(std::launch::async, [&] { received = pty.read(big.size(), 20000); });
    EXPECT_EQ(WaitForSingleObject(event, 20000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetOverlappedResult(port, &record, &done, FALSE));
    EXPECT_EQ(done, big.size());
    device.get();
    EXPECT_EQ(received, big);

    ASSERT_FALSE(WriteFile(port, big.data(), static_cast<DWORD>(big.size()), &done, &record));
    ASSERT_TRUE(PurgeComm(port, PURGE_TXABORT | PURGE_TXCLEAR));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(GetOverlappedResult(port, &record, &done, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_LT(done, big.size());
}

TEST_F(PtyPort, LineRequestsSucceedOnATerminalWithoutModemLines) {
    for (DWORD f : {SETDTR, SETRTS, CLRDTR, CLRRTS}) EXPECT_TRUE(EscapeCommFunction(port, f)) << f;
    DWORD status = 0xFF;
    ASSERT_TRUE(GetCommModemStatus(port, &status));
    EXPECT_EQ(status, 0u);
    EXPECT_FALSE(EscapeCommFunction(port, 77));
}

// ---- events and handles ----

TEST(Events, ManualResetEventsWaitSetAndTimeOut) {
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 20), WAIT_TIMEOUT);
    auto waiter = std::async(std::launch::async, [e] { return WaitForSingleObject(e, 10000); });
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    ASSERT_TRUE(SetEvent(e));
    EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);  // stays set
    ASSERT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(CloseHandle(e));
    EXPECT_FALSE(SetEvent(e));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(e));
}

TEST(Events, LastErrorBelongsToEachThread) {
    SetLastError(ERROR_GEN_FAILURE);
    std::thread([] {
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        SetLastError(ERROR_ACCESS_DENIED);
    }).join();
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
}

}  // namespace
