// The virtual null-modem pair: data, modem lines and the line conditions
// that only the test hooks can produce.
#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <future>

#include "platform/comm.h"
#include "tests/support/vnull.h"

using namespace quellix::comm;

namespace {

using namespace std::chrono_literals;

HANDLE openPort(const char* name) {
    quellix::test::vnull::install();
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
}

DWORD waitFor(HANDLE port, DWORD mask) {
    EXPECT_TRUE(SetCommMask(port, mask));
    DWORD events = 0;
    EXPECT_TRUE(WaitCommEvent(port, &events, nullptr)) << GetLastError();
    return events;
}

DWORD modem(HANDLE port) {
    DWORD status = 0;
    EXPECT_TRUE(GetCommModemStatus(port, &status));
    return status;
}

class VirtualPair : public ::testing::Test {
protected:
    void SetUp() override {
        a = openPort("vnull3a");
        b = openPort("VNULL3B");
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        ASSERT_NE(b, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        if (a != INVALID_HANDLE_VALUE) CloseHandle(a);
        if (b != INVALID_HANDLE_VALUE) CloseHandle(b);
    }
    HANDLE a = INVALID_HANDLE_VALUE, b = INVALID_HANDLE_VALUE;
};

TEST_F(VirtualPair, WhatOneEndWritesTheOtherReads) {
    for (auto [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
        OVERLAPPED record{};
        DWORD done = 0;
        ASSERT_TRUE(WriteFile(from, "s\r", 2, &done, &record));
        EXPECT_EQ(waitFor(to, EV_RXCHAR), EV_RXCHAR);
        char got[2] = {};
        ASSERT_TRUE(ReadFile(to, got, 2, &done, &record));
        EXPECT_EQ(std::string(got, 2), "s\r");
    }
}

TEST_F(VirtualPair, TheEventCharacterRaisesItsOwnEvent) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(b, &dcb));
    dcb.EvtChar = '\r';
    ASSERT_TRUE(SetCommState(b, &dcb));
    ASSERT_TRUE(SetCommMask(b, EV_RXCHAR | EV_RXFLAG));
    OVERLAPPED record{};
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(a, "ab", 2, &done, &record));
    EXPECT_EQ(waitFor(b, EV_RXCHAR | EV_RXFLAG), EV_RXCHAR);
    ASSERT_TRUE(WriteFile(a, "c\r", 2, &done, &record));
    EXPECT_EQ(waitFor(b, EV_RXCHAR | EV_RXFLAG), EV_RXCHAR | EV_RXFLAG);
}

struct LineCase {
    const char* title;
    DWORD function;
    DWORD events;  // raised at the other end
    DWORD status;  // the other end's modem status afterwards
};

// Test names show the case, not the bytes of the record.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.title; }

class Lines : public VirtualPair, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Lines, DriveTheOtherEnd) {
    const LineCase& c = GetParam();
    // Dropping a line needs it raised first.
    if (c.function == CLRDTR) {
        ASSERT_TRUE(EscapeCommFunction(a, SETDTR));
    }
    if (c.function == CLRRTS) {
        ASSERT_TRUE(EscapeCommFunction(a, SETRTS));
    }
    ASSERT_TRUE(SetCommMask(b, EV_CTS | EV_DSR | EV_RLSD));
    auto waiting = std::async(std::launch::async, [this] {
        DWORD events = 0;
        WaitCommEvent(b, &events, nullptr);
        return events;
    });
    ASSERT_TRUE(EscapeCommFunction(a, c.function));
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), c.events);
    EXPECT_EQ(modem(b), c.status);
    EXPECT_EQ(modem(a), 0u);  // b drives nothing
}

INSTANTIATE_TEST_SUITE_P(Cases, Lines,
                         ::testing::Values(LineCase{"RaiseDtr", SETDTR, EV_DSR | EV_RLSD, MS_DSR_ON | MS_RLSD_ON},
                                           LineCase{"RaiseRts", SETRTS, EV_CTS, MS_CTS_ON},
                                           LineCase{"DropDtr", CLRDTR, EV_DSR | EV_RLSD, 0},
                                           LineCase{"DropRts", CLRRTS, EV_CTS, 0}),
                         [](const auto& param) { return std::string(param.param.title); });

TEST_F(VirtualPair, LineSettingsRaiseTheLinesAndClosingDropsThem) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(a, &dcb));
    dcb.BaudRate = 57600;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    ASSERT_TRUE(SetCommState(a, &dcb));
    EXPECT_EQ(modem(b), MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON);
    DCB back{};
    ASSERT_TRUE(GetCommState(a, &back));
    EXPECT_EQ(back.BaudRate, 57600u);

    ASSERT_TRUE(SetCommMask(b, EV_CTS | EV_DSR | EV_RLSD));
    ASSERT_TRUE(CloseHandle(a));
    a = INVALID_HANDLE_VALUE;
    DWORD events = 0;
    ASSERT_TRUE(WaitCommEvent(b, &events, nullptr));
    EXPECT_EQ(events, EV_CTS | EV_DSR | EV_RLSD);
    EXPECT_EQ(modem(b), 0u);
}

struct ConditionCase {
    const char* title;
    bool (*inject)(std::string_view);
    DWORD event;
    DWORD error;
};

void PrintTo(const ConditionCase& c, std::ostream* out) { *out << c.title; }

class Conditions : public VirtualPair, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(Conditions, RaiseTheirEventAndError) {
    const ConditionCase& c = GetParam();
    ASSERT_TRUE(SetCommMask(b, EV_BREAK | EV_ERR | EV_RXCHAR));
    ASSERT_TRUE(c.inject("vnull3b"));
    EXPECT_EQ(waitFor(b, EV_BREAK | EV_ERR | EV_RXCHAR), c.event);
    DWORD errors = 0;
    COMSTAT stat{};
    ASSERT_TRUE(ClearCommError(b, &errors, &stat));
    EXPECT_EQ(errors, c.error);
    ASSERT_TRUE(ClearCommError(b, &errors, &stat));
    EXPECT_EQ(errors, 0u);  // reading the errors clears them
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Conditions,
    ::testing::Values(ConditionCase{"Break", quellix::test::vnull::injectBreak, EV_BREAK, CE_BREAK},
                      ConditionCase{"FramingError", quellix::test::vnull::injectFramingError, EV_ERR, CE_FRAME},
                      ConditionCase{"ParityError", quellix::test::vnull::injectParityError, EV_ERR, CE_RXPARITY}),
    [](const auto& param) { return std::string(param.param.title); });

TEST_F(VirtualPair, ABreakSentArrivesAtTheOtherEnd) {
    ASSERT_TRUE(SetCommMask(b, EV_BREAK));
    ASSERT_TRUE(EscapeCommFunction(a, SETBREAK));
    ASSERT_TRUE(EscapeCommFunction(a, CLRBREAK));
    DWORD events = 0;
    ASSERT_TRUE(WaitCommEvent(b, &events, nullptr));
    EXPECT_EQ(events, EV_BREAK);
}

TEST(VirtualPort, RejectedLineSettingsFailOnceThenPass) {
    ASSERT_TRUE(quellix::test::vnull::rejectNextSetCommState("vnull4a"));  // before it is even open
    HANDLE a = openPort("vnull4a");
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    DCB dcb{};
    ASSERT_TRUE(GetCommState(a, &dcb));
    EXPECT_FALSE(SetCommState(a, &dcb));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(SetCommState(a, &dcb));
    CloseHandle(a);
}

TEST(VirtualPort, UnpluggedEndFailsItsWaitAndTransfers) {
    HANDLE a = openPort("vnull5a");
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(a, EV_RXCHAR));
    auto waiting = std::async(std::launch::async, [a] {
        DWORD events = 0;
        BOOL ok = WaitCommEvent(a, &events, nullptr);
        return std::pair{ok, GetLastError()};
    });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    ASSERT_TRUE(quellix::test::vnull::unplug("vnull5a"));
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), std::pair(FALSE, ERROR_DEVICE_REMOVED));
    OVERLAPPED record{};
    char byte = 0;
    DWORD done = 0;
    EXPECT_FALSE(ReadFile(a, &byte, 1, &done, &record));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_REMOVED);
    EXPECT_FALSE(WriteFile(a, "s", 1, &done, &record));
    EXPECT_TRUE(CloseHandle(a));
    // Plugged in again, it works.
    a = openPort("vnull5a");
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteFile(a, "s", 1, &done, &record));
    CloseHandle(a);
}

TEST(VirtualPort, EachEndOpensOnceAndNamesAreReserved) {
    HANDLE a = openPort("vnull6a");
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    EXPECT_EQ(openPort("vnull6a"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(a);
    for (const char* name : {"vnull6c", "vnull10a", "vnull6", "xnull6a"}) {
        EXPECT_FALSE(quellix::test::vnull::isName(name)) << name;
        EXPECT_EQ(openPort(name), INVALID_HANDLE_VALUE) << name;
    }
    EXPECT_FALSE(quellix::test::vnull::injectBreak("vnull6a"));  // not open
}

TEST(VirtualPort, BytesLeftWhenBothEndsCloseAreDiscarded) {
    HANDLE a = openPort("vnull7a");
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    OVERLAPPED record{};
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(a, "stale", 5, &done, &record));
    CloseHandle(a);
    HANDLE b = openPort("vnull7b");
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    COMSTAT stat{};
    ASSERT_TRUE(ClearCommError(b, nullptr, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);
    CloseHandle(b);
}

}  // namespace
