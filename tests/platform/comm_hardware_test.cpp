// On a real serial port, when one is named: QUELLIX_TEST_PORT=/dev/ttyUSB0
// (or com1). With QUELLIX_TEST_LOOPBACK=1 the port has a loopback plug (TX to
// RX, RTS to CTS, DTR to DSR and DCD) and the bytes and lines are checked too.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/comm.h"

using namespace quellix::comm;

namespace {

// Each test gets the port freshly opened and closed again afterwards, so no handle passes from one
// test to the next. One test sets several frames in turn and reads each back; the other raises the
// output lines and, with the plug fitted, sends two bytes and reads them back through overlapped
// calls.
class HardwarePort : public ::testing::Test {
protected:
    void SetUp() override {
        const char* name = std::getenv("QUELLIX_TEST_PORT");
        // The skip returns from SetUp and the test body does not run, but TearDown still does,
        // with port null.
        if (!name || !*name) GTEST_SKIP() << "set QUELLIX_TEST_PORT to test a real port";
        port = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
        const char* loop = std::getenv("QUELLIX_TEST_LOOPBACK");
        loopback = loop && *loop == '1';
    }
    void TearDown() override {
        // Null is left by a skip, INVALID_HANDLE_VALUE by a failed open; neither may be closed.
        if (port && port != INVALID_HANDLE_VALUE) CloseHandle(port);
    }
    HANDLE port = nullptr;
    bool loopback = false;
};

TEST_F(HardwarePort, FramesAreKeptExactly) {
    struct {
        DWORD rate;
        BYTE size, parity, stop;
    } frames[] = {{9600, 8, NOPARITY, ONESTOPBIT},
                  {19200, 7, EVENPARITY, ONESTOPBIT},
                  {57600, 8, ODDPARITY, TWOSTOPBITS},
                  {2400, 7, MARKPARITY, ONESTOPBIT}};
    for (auto f : frames) {
        DCB dcb{};
        // Starting from the port's current state leaves the fields not set below as they were.
        ASSERT_TRUE(GetCommState(port, &dcb));
        dcb.BaudRate = f.rate;
        dcb.ByteSize = f.size;
        dcb.Parity = f.parity;
        dcb.StopBits = f.stop;
        ASSERT_TRUE(SetCommState(port, &dcb)) << f.rate << " " << GetLastError();
        DCB back{};
        ASSERT_TRUE(GetCommState(port, &back));
        EXPECT_EQ(back.BaudRate, f.rate);
        EXPECT_EQ(back.ByteSize, f.size);
        EXPECT_EQ(back.Parity, f.parity);
        EXPECT_EQ(back.StopBits, f.stop);
    }
}

TEST_F(HardwarePort, LinesAndLoopback) {
    for (DWORD f : {SETDTR, SETRTS}) EXPECT_TRUE(EscapeCommFunction(port, f)) << GetLastError();
    DWORD status = 0;
    ASSERT_TRUE(GetCommModemStatus(port, &status));
    if (!loopback) return;
    // The mask leaves out the ring line, which the plug does not drive.
    EXPECT_EQ(status & (MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON), MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED record{};
    record.hEvent = event;
    // A read of 2 bytes ends after 0 * 2 + 2000 ms at the latest, well inside the 5000 ms wait
    // below, so a lost byte shows as a short read.
    COMMTIMEOUTS t{0, 0, 2000, 0, 2000};
    ASSERT_TRUE(SetCommTimeouts(port, &t));
    DWORD done = 0;
    OVERLAPPED writing{};  // a transfer of its own: a new one on a record abandons the old
    ASSERT_TRUE(WriteFile(port, "s\r", 2, &done, &writing) || GetLastError() == ERROR_IO_PENDING);
    char got[2] = {};
    if (!ReadFile(port, got, 2, &done, &record)) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
        ASSERT_TRUE(GetOverlappedResult(port, &record, &done, FALSE));
    }
    EXPECT_EQ(std::string(got, done), "s\r");
    CloseHandle(event);
}

}  // namespace
