// Why an open failed on Windows, from the system's last-error value to the
// line a user reads: the same advice as on the other systems for the same
// reason, and never advice that only fits another system.
#include "serial/openerror.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "platform/comm.h"
#include "platform/lasterror.h"

using namespace quellix::comm;

namespace {

constexpr const char* kMissing = "no such device: is the adapter plugged in?";
constexpr const char* kBusy = "in use by another program";

struct CodeCase {
    const char* title;
    DWORD code;
    const char* advice;
};

void PrintTo(const CodeCase& c, std::ostream* out) { *out << c.title; }

// What the component records for a failure with the calling thread's last
// error, as it does after a failed call.
Trs232cerror recorded(DWORD code) {
    SetLastError(code);
    const int cause = quellix::lasterror::cause();
    return {code, cause, quellix::lasterror::text(code, cause), "\\\\.\\COM3"};
}

class FromWindowsErrors : public ::testing::TestWithParam<CodeCase> {};

TEST_P(FromWindowsErrors, GiveTheAdviceForTheirReason) {
    const CodeCase& c = GetParam();
    EXPECT_EQ(quellix::openerror::advice(recorded(c.code)), c.advice);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FromWindowsErrors,
    ::testing::Values(
        // Windows opens a port for one program at a time.
        CodeCase{"access denied", ERROR_ACCESS_DENIED, kBusy},
        CodeCase{"sharing violation", ERROR_SHARING_VIOLATION, kBusy},
        CodeCase{"no such port", ERROR_FILE_NOT_FOUND, kMissing},
        CodeCase{"no such path", ERROR_PATH_NOT_FOUND, kMissing},
        // What a port says once its adapter is unplugged or its line hung up.
        CodeCase{"device gone", ERROR_GEN_FAILURE, kMissing}, CodeCase{"not ready", ERROR_NOT_READY, kMissing},
        CodeCase{"unknown request", ERROR_BAD_COMMAND, kMissing},
        CodeCase{"settings refused", ERROR_INVALID_PARAMETER, "the port refused the settings: try another speed"},
        CodeCase{"not a port", ERROR_INVALID_FUNCTION, "not a serial device"},
        CodeCase{"not a port, as Wine says it", ERROR_INVALID_HANDLE, "not a serial device"}));

TEST(FromWindowsErrors, AnyOtherGivesTheSystemsOwnText) {
    const Trs232cerror e = recorded(ERROR_SEM_TIMEOUT);
    EXPECT_EQ(quellix::openerror::reason(e), quellix::openerror::Reason::Other);
    EXPECT_EQ(quellix::openerror::advice(e), quellix::lasterror::text(ERROR_SEM_TIMEOUT, 0));
}

// The Linux advice for a forbidden device (the dialout group) means nothing
// on Windows.
TEST(FromWindowsErrors, NoneGivesAdviceForAnotherSystem) {
    for (DWORD code = 1; code < 2000; ++code) {
        EXPECT_NE(quellix::openerror::reason(recorded(code)), quellix::openerror::Reason::Permission) << code;
    }
}

class OpenFailure : public ::testing::Test {
protected:
    Trs232c port{nullptr};
};

TEST_F(OpenFailure, AMissingPortSaysNoSuchDeviceAndWhereTheNameLed) {
    port.portname = "\\\\.\\com250";
    ASSERT_FALSE(port.open());
    EXPECT_EQ(port.lasterror().path, "\\\\.\\COM250");
    EXPECT_EQ(quellix::openerror::advice(port.lasterror()), kMissing);
    EXPECT_EQ(quellix::openerror::explanation(port.lasterror()), std::string("\\\\.\\COM250\n") + kMissing);
}

TEST_F(OpenFailure, NoNameSaysNoPortChosen) {
    port.portname = "";
    ASSERT_FALSE(port.open());
    EXPECT_EQ(quellix::openerror::advice(port.lasterror()), "no port chosen");
}

TEST_F(OpenFailure, AFileIsNoSerialDeviceAndStaysAsItWas) {
    const auto path = std::filesystem::temp_directory_path() / "quellix-openerror-win-test.txt";
    { std::ofstream(path) << "not a port"; }
    port.portname = path.string();
    EXPECT_FALSE(port.open());
    EXPECT_FALSE(port.isopened());
    EXPECT_EQ(quellix::openerror::advice(port.lasterror()), "not a serial device");
    EXPECT_EQ(std::filesystem::file_size(path), 10u);
    std::filesystem::remove(path);
}

}  // namespace
