// DTR and RTS on a terminal whose driver has modem lines but refuses to
// change them. No pseudo-terminal behaves so, so this binary stands in for
// the driver: its own ioctl() (which the layer's calls reach, this binary
// defining the symbol) answers the modem-line requests on the pty and passes
// everything else to the kernel.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>

#include "platform/comm.h"
#include "tests/support/pty.h"

using namespace quellix::comm;

namespace {

// While set, the driver reports CTS and DSR on and refuses to set or clear
// any line, as a bridge whose lines are wired as inputs only.
std::atomic<bool> refusingDriver{false};

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (refusingDriver.load()) {
        if (request == TIOCMGET) {
            *static_cast<int*>(argument) = TIOCM_CTS | TIOCM_DSR;
            return 0;
        }
        if (request == TIOCMBIS || request == TIOCMBIC) {
            errno = EINVAL;
            return -1;
        }
    }
    return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
}

namespace {

HANDLE openPort(const std::string& name) {
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
}

class RefusedLines : public ::testing::Test {
protected:
    void SetUp() override {
        refusingDriver = true;
        port = openPort(pty.slavePath());
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    }
    void TearDown() override {
        if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
        refusingDriver = false;
    }

    quellix::test::PtyPair pty;
    HANDLE port = INVALID_HANDLE_VALUE;
};

// Every request fails, the second time as the first: a refusal does not
// turn the terminal into one without lines that takes requests as done.
TEST_F(RefusedLines, LineRequestsFailEveryTime) {
    DWORD status = 0;
    ASSERT_TRUE(GetCommModemStatus(port, &status));
    EXPECT_EQ(status, MS_CTS_ON | MS_DSR_ON);
    for (int round = 0; round < 2; ++round) {
        for (DWORD f : {SETDTR, SETRTS, CLRDTR, CLRRTS}) {
            SetLastError(ERROR_SUCCESS);
            EXPECT_FALSE(EscapeCommFunction(port, f)) << f << " in round " << round;
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << f;
        }
    }
}

// Line settings whose DTR or RTS the driver refuses fail as a whole, and the
// terminal keeps the settings it had.
TEST_F(RefusedLines, LineSettingsFailAndChangeNothing) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    const termios initial = pty.slaveSettings();
    const speed_t before = cfgetospeed(&initial);
    dcb.BaudRate = before == B2400 ? 4800 : 2400;
    for (bool raised : {true, false}) {
        dcb.fDtrControl = raised ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        EXPECT_FALSE(SetCommState(port, &dcb)) << raised;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        const termios now = pty.slaveSettings();
        EXPECT_EQ(cfgetospeed(&now), before);
    }
}

}  // namespace
