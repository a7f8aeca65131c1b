// Where rows go, on what only a POSIX system has: a device that refuses
// every write, the system's own words for what went wrong, and a file cut
// back by another program while it is open (Windows lets no other program
// write to it meanwhile).
#include "output/output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quellix::test {
namespace {

namespace fs = std::filesystem;

TEST(OutputOnPosix, WhatCannotBeOpenedOrWrittenSaysWhy) {
    char name[] = "/tmp/quellix-output-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string missing = (fs::path(name) / "missing/rows.csv").string();
    Output out;
    std::string error;
    EXPECT_FALSE(out.open(missing, OutputMode::Replace, error));
    EXPECT_EQ(error, "cannot write " + missing + ": No such file or directory");
    EXPECT_FALSE(out.refusedExisting());
    fs::remove_all(name);
    Output full;
    ASSERT_TRUE(full.open("/dev/full", OutputMode::Replace, error));
    EXPECT_FALSE(full.write("row\n", error));
    EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
}

// Another program cuts the file back while it is open (logrotate's
// copytruncate): in every mode the rows that follow go to its new end. A
// file written at the offset where it had ended would begin with a hole of
// zero bytes as long as everything copied away.
TEST(OutputOnPosix, AFileCutBackByAnotherGoesOnFromItsNewEndInEveryMode) {
    char name[] = "/tmp/quellix-output-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string file = (fs::path(name) / "rows.csv").string();
    for (const OutputMode mode : {OutputMode::New, OutputMode::Append, OutputMode::Replace}) {
        SCOPED_TRACE(static_cast<int>(mode));
        fs::remove(file);
        Output out;
        std::string error;
        ASSERT_TRUE(out.open(file, mode, error)) << error;
        ASSERT_TRUE(out.begin("header\n", error)) << error;
        for (int row = 0; row < 50; ++row) ASSERT_TRUE(out.write("a row before the cut\n", error)) << error;
        fs::resize_file(file, 0);
        ASSERT_TRUE(out.write("after\n", error)) << error;
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str().find('\0'), std::string::npos) << text.str().size() << " bytes";
        EXPECT_EQ(text.str(), "after\n");
    }
    fs::remove_all(name);
}

}  // namespace
}  // namespace quellix::test
