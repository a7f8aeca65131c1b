// Why an open failed, from the system's error number to the line a user
// reads: the layer's one errno mapping keeps the cause with the last-error
// value, the component records both with the device the name led to, and
// openerror turns them into advice.
#include "serial/openerror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "platform/comm.h"
#include "platform/lasterror.h"
#include "platform/sysio.h"
#include "tests/serial/device.h"
#include "tests/support/devroot.h"

using namespace quellix::comm;

namespace {

using quellix::openerror::Reason;

struct ErrnoCase {
    const char* title;
    int error;
    DWORD code;
    Reason reason;
};

void PrintTo(const ErrnoCase& c, std::ostream* out) { *out << c.title; }

class FromErrno : public ::testing::TestWithParam<ErrnoCase> {};

// Every failing system call of the layer ends in failFromErrno: what it keeps
// is what the component and the user see.
TEST_P(FromErrno, TheCauseSurvivesBesideTheLastErrorValue) {
    const ErrnoCase& c = GetParam();
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(quellix::sysio::failFromErrno(c.error));
    EXPECT_EQ(GetLastError(), c.code);
    EXPECT_EQ(quellix::lasterror::cause(), c.error);
    EXPECT_EQ(quellix::openerror::reason(GetLastError(), quellix::lasterror::cause()), c.reason);
    EXPECT_EQ(quellix::lasterror::text(GetLastError(), quellix::lasterror::cause()), std::strerror(c.error));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FromErrno,
    ::testing::Values(ErrnoCase{"MissingPath", ENOENT, ERROR_FILE_NOT_FOUND, Reason::Missing},
                      ErrnoCase{"PathThroughAFile", ENOTDIR, ERROR_FILE_NOT_FOUND, Reason::Missing},
                      ErrnoCase{"NoDeviceBehindTheNode", ENXIO, ERROR_FILE_NOT_FOUND, Reason::Missing},
                      ErrnoCase{"DeviceGone", ENODEV, ERROR_DEVICE_REMOVED, Reason::Missing},
                      ErrnoCase{"DeviceFailing", EIO, ERROR_DEVICE_REMOVED, Reason::Missing},
                      ErrnoCase{"NoPermission", EACCES, ERROR_ACCESS_DENIED, Reason::Permission},
                      ErrnoCase{"NotPermitted", EPERM, ERROR_ACCESS_DENIED, Reason::Permission},
                      ErrnoCase{"HeldExclusively", EBUSY, ERROR_ACCESS_DENIED, Reason::Busy},
                      ErrnoCase{"LockHeld", EWOULDBLOCK, ERROR_ACCESS_DENIED, Reason::Busy},
                      ErrnoCase{"NoTerminal", ENOTTY, ERROR_BAD_COMMAND, Reason::NotSerial},
                      ErrnoCase{"Directory", EISDIR, ERROR_ACCESS_DENIED, Reason::NotSerial},
                      ErrnoCase{"SettingsRefused", EINVAL, ERROR_INVALID_PARAMETER, Reason::Settings},
                      // Access denied for a reason that is neither: not read as a held port.
                      ErrnoCase{"ReadOnlyFileSystem", EROFS, ERROR_ACCESS_DENIED, Reason::Other},
                      ErrnoCase{"OutOfDescriptors", EMFILE, ERROR_NOT_ENOUGH_MEMORY, Reason::Other}),
    [](const auto& p) { return std::string(p.param.title); });

struct CodeCase {
    const char* title;
    DWORD code;
    Reason reason;
};

void PrintTo(const CodeCase& c, std::ostream* out) { *out << c.title; }

class WithoutCause : public ::testing::TestWithParam<CodeCase> {};

// A value set without a cause (and a cause set before it must not stick to
// it) is read as the system the values come from means it.
TEST_P(WithoutCause, TheValueDecides) {
    const CodeCase& c = GetParam();
    quellix::sysio::failFromErrno(EACCES);
    SetLastError(c.code);
    EXPECT_EQ(quellix::lasterror::cause(), 0);
    EXPECT_EQ(quellix::openerror::reason(GetLastError(), quellix::lasterror::cause()), c.reason);
    EXPECT_FALSE(quellix::lasterror::text(c.code, 0).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, WithoutCause,
                         ::testing::Values(CodeCase{"Success", ERROR_SUCCESS, Reason::None},
                                           CodeCase{"FileNotFound", ERROR_FILE_NOT_FOUND, Reason::Missing},
                                           CodeCase{"DeviceRemoved", ERROR_DEVICE_REMOVED, Reason::Missing},
                                           CodeCase{"AccessDeniedIsAPortInUse", ERROR_ACCESS_DENIED, Reason::Busy},
                                           CodeCase{"SharingViolation", ERROR_SHARING_VIOLATION, Reason::Busy},
                                           CodeCase{"BadCommand", ERROR_BAD_COMMAND, Reason::NotSerial},
                                           CodeCase{"InvalidParameter", ERROR_INVALID_PARAMETER, Reason::Settings},
                                           CodeCase{"TimedOut", ERROR_TIMEOUT, Reason::Other}),
                         [](const auto& p) { return std::string(p.param.title); });

struct AdviceCase {
    const char* title;
    Trs232cerror error;
    const char* advice;
    const char* explanation;
};

void PrintTo(const AdviceCase& c, std::ostream* out) { *out << c.title; }

class Advice : public ::testing::TestWithParam<AdviceCase> {};

TEST_P(Advice, SaysWhereAndWhatToDo) {
    const AdviceCase& c = GetParam();
    EXPECT_EQ(quellix::openerror::advice(c.error), c.advice);
    EXPECT_EQ(quellix::openerror::explanation(c.error), c.explanation);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Advice,
    ::testing::Values(AdviceCase{"Missing",
                                 {ERROR_FILE_NOT_FOUND, ENOENT, "No such file or directory", "/dev/ttyUSB0"},
                                 "no such device: is the adapter plugged in?",
                                 "/dev/ttyUSB0\nno such device: is the adapter plugged in?"},
                      AdviceCase{"Permission",
                                 {ERROR_ACCESS_DENIED, EACCES, "Permission denied", "/dev/ttyUSB0"},
                                 "permission denied: add your user to the dialout group",
                                 "/dev/ttyUSB0\npermission denied: add your user to the dialout group"},
                      AdviceCase{"Busy",
                                 {ERROR_ACCESS_DENIED, EBUSY, "Device or resource busy", "/dev/ttyACM0"},
                                 "in use by another program",
                                 "/dev/ttyACM0\nin use by another program"},
                      AdviceCase{"NotSerial",
                                 {ERROR_FILE_NOT_FOUND, ENOTTY, "Inappropriate ioctl for device", "/tmp/capture.bin"},
                                 "not a serial device",
                                 "/tmp/capture.bin\nnot a serial device"},
                      AdviceCase{"Settings",
                                 {ERROR_INVALID_PARAMETER, 0, "Invalid parameter", "vnull0a"},
                                 "the port refused the settings: try another speed",
                                 "vnull0a\nthe port refused the settings: try another speed"},
                      AdviceCase{"OtherShowsTheSystemText",
                                 {ERROR_GEN_FAILURE, EPROTO, "Protocol error", "/dev/ttyUSB0"},
                                 "Protocol error",
                                 "/dev/ttyUSB0\nProtocol error"},
                      AdviceCase{"NoPortName",
                                 {ERROR_FILE_NOT_FOUND, ENOENT, "No such file or directory", ""},
                                 "no port chosen",
                                 "no port chosen"},
                      AdviceCase{"NothingFailed", {ERROR_SUCCESS, 0, "", "/dev/ttyUSB0"}, "", ""}),
    [](const auto& p) { return std::string(p.param.title); });

using quellix::test::Device;
using quellix::test::DeviceRoot;

// The component records what the layer said, with the device the name led
// to, and a good open starts afresh.
TEST(Recorded, AFailedOpenKeepsItsReasonUntilTheNextOpen) {
    Device device;
    Trs232c port{nullptr};
    port.portname = "/nonexistent/quellix-ttyUSB9";
    ASSERT_FALSE(port.open());
    const Trs232cerror e = port.lasterror();
    EXPECT_EQ(e.code, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(e.cause, ENOENT);
    EXPECT_EQ(e.text, std::strerror(ENOENT));
    EXPECT_EQ(e.path, "/nonexistent/quellix-ttyUSB9");

    port.portname = device.path();
    ASSERT_TRUE(port.open());
    EXPECT_EQ(port.lasterror().code, ERROR_SUCCESS);
    EXPECT_TRUE(port.lasterror().text.empty());
    // Refused because it is open already: nothing changes, this included.
    port.portname = "/nonexistent/quellix-ttyUSB9";
    EXPECT_FALSE(port.open());
    EXPECT_EQ(port.lasterror().code, ERROR_SUCCESS);
    EXPECT_TRUE(port.close());
}

TEST(Recorded, ATransferThatFailsSaysWhy) {
    Device device;
    Trs232c port{nullptr};
    port.portname = device.path();
    port.rxtimeout = 50;
    ASSERT_TRUE(port.open());
    char buffer[4];
    EXPECT_FALSE(port.readdata(buffer, sizeof buffer, sizeof buffer));  // nothing comes
    EXPECT_EQ(port.lasterror().code, ERROR_TIMEOUT);
    EXPECT_EQ(port.lasterror().path, device.path());
    EXPECT_TRUE(port.close());
}

// The name is looked up at each open: an adapter plugged in after the
// component was made (or the window opened) is what com1 opens.
TEST(Recorded, AnAdapterPluggedInLaterIsFoundAtOpen) {
    DeviceRoot dev;
    Device device;
    Trs232c port{nullptr};
    port.portname = "com1";
    const std::string link = dev.plug("usb-FTDI_FT232R_USB_UART_A1-if00-port0", device.path());
    ASSERT_TRUE(port.open());
    HANDLE other = CreateFileA(device.path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);  // it is the pty that com1 holds
    EXPECT_TRUE(port.close());

    // Pulled out while udev's link stays behind for a moment: the open says so.
    dev.unplug("usb-FTDI_FT232R_USB_UART_A1-if00-port0");
    dev.plug("usb-FTDI_FT232R_USB_UART_A1-if00-port0", "/nonexistent/quellix-gone");
    EXPECT_FALSE(port.open());
    EXPECT_EQ(port.lasterror().path, link);
    EXPECT_EQ(quellix::openerror::reason(port.lasterror()), Reason::Missing);
}

}  // namespace
