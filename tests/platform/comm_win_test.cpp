// What the layer adds to the system's own services on Windows: the port
// names, and beside the system's last error the open's target and its cause.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "platform/comm.h"
#include "platform/lasterror.h"
#include "platform/portmap.h"

using namespace quellix::comm;

namespace {

using quellix::portmap::Source;

// One row of the table: the name handed to the port map, with the target and source expected back.
struct NameCase {
    const char* name;
    const char* target;
    Source source;
};

// GoogleTest calls this for the parameter in failure messages; the quotes keep the row with an
// empty name visible.
void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }

class PortNames : public ::testing::TestWithParam<NameCase> {};

// current gives the target with its source and resolve the target alone, so both must agree on
// every row.
TEST_P(PortNames, OpenTheSystemsDeviceOfThatNumber) {
    const NameCase& c = GetParam();
    const auto mapping = quellix::portmap::current(c.name);
    EXPECT_EQ(mapping.target, c.target);
    EXPECT_EQ(mapping.source, c.source);
    EXPECT_EQ(quellix::portmap::resolve(c.name), c.target);
}

// Names match in any letter case and come out in upper case: cOm9 becomes \\.\COM9. The bare form
// maps from 1 to 9 and the device form up to 256, so \\.\COM257 is passed on untouched as Given,
// as is a path that merely ends in com1.
INSTANTIATE_TEST_SUITE_P(Names, PortNames,
                         ::testing::Values(NameCase{"com1", "\\\\.\\COM1", Source::Default},
                                           NameCase{"COM4", "\\\\.\\COM4", Source::Default},
                                           NameCase{"cOm9", "\\\\.\\COM9", Source::Default},
                                           NameCase{"\\\\.\\com12", "\\\\.\\COM12", Source::Default},
                                           NameCase{"\\\\.\\COM256", "\\\\.\\COM256", Source::Default},
                                           // Above com9 the system knows only the device form.
                                           NameCase{"com10", "com10", Source::Given},
                                           NameCase{"com0", "com0", Source::Given},
                                           NameCase{"\\\\.\\COM257", "\\\\.\\COM257", Source::Given},
                                           NameCase{"C:\\capture\\com1", "C:\\capture\\com1", Source::Given},
                                           NameCase{"", "", Source::Given}));

// The parameterized tests register as Names/PortNames, so this plain test can share the suite name
// without clashing.
TEST(PortNames, DescribeSaysWhereANameLeads) {
    EXPECT_EQ(quellix::portmap::describe("com5", quellix::portmap::current("com5")),
              "com5 → \\\\.\\COM5 (the system's port)");
    EXPECT_EQ(quellix::portmap::describe("C:\\x", quellix::portmap::current("C:\\x")),
              "C:\\x → C:\\x (opened as given)");
}

// OPEN_EXISTING makes a missing port an error instead of creating a file of that name.
HANDLE openPort(const char* name) {
    return openFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
}

// The component asks for the target and the cause between the failing call
// and GetLastError: neither may change the last error.
TEST(Open, AMissingPortFailsWithTheSystemsErrorTargetAndCause) {
    // Start from a known value, so the code read below must come from the open itself.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(openPort("\\\\.\\com250"), INVALID_HANDLE_VALUE);
    // Saved at once, because each query below is followed by a comparison with it.
    const DWORD code = GetLastError();
    EXPECT_EQ(code, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The target is recorded even when the open fails, in its mapped form and not as the caller
    // spelled it.
    EXPECT_EQ(quellix::lasterror::openTarget(), "\\\\.\\COM250");
    EXPECT_EQ(GetLastError(), code);
    EXPECT_EQ(quellix::lasterror::cause(), ENOENT);
    EXPECT_EQ(GetLastError(), code);
    EXPECT_FALSE(quellix::lasterror::text(code, 0).empty());
    EXPECT_EQ(GetLastError(), code);
}

// The second open must replace the target left by the first. The test needs a machine without a
// COM3.
TEST(Open, EachOpenRecordsItsOwnTarget) {
    EXPECT_EQ(openPort("com3"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(quellix::lasterror::openTarget(), "\\\\.\\COM3");
    EXPECT_EQ(openPort(""), INVALID_HANDLE_VALUE);
    EXPECT_EQ(quellix::lasterror::openTarget(), "");
    EXPECT_EQ(quellix::lasterror::cause(), ENOENT);
}

// A file opens as given, and is found out by the first communications
// request, without being changed.
TEST(Open, AFileOpensButRefusesTheLineSettings) {
    // The temporary stream closes at the end of its statement, so the text is on disk and the file
    // free before it is opened without sharing.
    const auto path = std::filesystem::temp_directory_path() / "quellix-comm-win-test.txt";
    { std::ofstream(path) << "not a port"; }
    const std::string name = path.string();
    HANDLE file = openPort(name.c_str());
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(quellix::lasterror::openTarget(), name);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Whichever of the two calls refuses first ends the expression, and its cause is the one
    // checked next.
    EXPECT_FALSE(SetupComm(file, 1024, 1024) && GetCommState(file, &dcb));
    EXPECT_EQ(quellix::lasterror::cause(), ENOTTY) << "last error " << GetLastError();
    CloseHandle(file);
    // "not a port" is 10 characters, so an unchanged size shows nothing was written.
    EXPECT_EQ(std::filesystem::file_size(path), 10u);
    std::filesystem::remove(path);
}

TEST(LastError, TextIsTheSystemsMessageOnOneLine) {
    for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER}) {
        const std::string text = quellix::lasterror::text(code, 0);
        // Stops here on an empty text, since back() below needs at least one character.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(text.back(), '.') << text;
    }
    // A code without a system message falls back to its number, printed as unsigned decimal:
    // 0xDEADBEEF is 3735928559, where a signed conversion would give a negative number.
    EXPECT_EQ(quellix::lasterror::text(0xDEADBEEFu, 0), "Error 3735928559");
}

}  // namespace
