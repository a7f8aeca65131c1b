// The communications layer on a pseudo-terminal: what a serial device on the
// other side of the line sees, and what the program sees of it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/comm.h"
#include "tests/support/pty.h"

namespace {

using quellix::test::PtyPair;
using namespace std::chrono_literals;

HANDLE openPort(const std::string& name) {
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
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
    void setTimeouts(DWORD interval, DWORD constant) {
        COMMTIMEOUTS t{interval, 0, constant, 0, 1000};
        ASSERT_TRUE(SetCommTimeouts(port, &t));
    }

    PtyPair pty;
    HANDLE port = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED record{};
};

TEST_F(PtyPort, BytesPassBothWaysUnchanged) {
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(port, all.data(), 256, &done, &record));
    EXPECT_EQ(done, 256u);
    EXPECT_EQ(pty.read(256), all);

    ASSERT_TRUE(pty.write(all));
    std::string got(256, '\0');
    setTimeouts(0, 2000);
    ResetEvent(event);
    if (!ReadFile(port, got.data(), 256, &done, &record)) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
        ASSERT_TRUE(GetOverlappedResult(port, &record, &done, FALSE));
    }
    EXPECT_EQ(done, 256u);
    EXPECT_EQ(got, all);
}

TEST_F(PtyPort, ReceiveEventIsReportedOncePerArrival) {
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    ASSERT_TRUE(pty.write("abc"));
    DWORD events = 0;
    ASSERT_TRUE(WaitCommEvent(port, &events, nullptr));
    EXPECT_EQ(events, EV_RXCHAR);
    EXPECT_EQ(queued(), 3u);
}

}  // namespace
