// Where rows go, on Windows: a write the disk refuses fails with the
// system's words for it. A disk that is full is Wine's view of the POSIX
// device that refuses every write (Z:\dev\full); on Windows itself there
// is no such device, and the test says so.
#include "output/output.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/support/system.h"

namespace quellix::test {
namespace {

constexpr const char* kFullDisk = "Z:\\dev\\full";

TEST(OutputOnWindows, AFullDiskFailsTheWriteWithTheSystemsWords) {
    if (!wineVersion()) GTEST_SKIP() << "needs a disk that is full: Wine's " << kFullDisk;
    Output out;
    std::string error;
    ASSERT_TRUE(out.open(kFullDisk, OutputMode::Replace, error)) << error;
    EXPECT_FALSE(out.write("a row\n", error));
    // The system's message for a full disk, without its full stop and line end.
    char words[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        ERROR_DISK_FULL, 0, words, sizeof words, nullptr);
    ASSERT_GT(length, 0u);
    std::string reason(words, length);
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    EXPECT_EQ(error.rfind(std::string("cannot write ") + kFullDisk + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(reason), std::string::npos) << error << " / " << reason;
    // Nothing of it stays: the next write fails the same way.
    EXPECT_FALSE(out.write("another\n", error));
    EXPECT_EQ(error.rfind(std::string("cannot write ") + kFullDisk + ": ", 0), 0u) << error;
}

}  // namespace
}  // namespace quellix::test
