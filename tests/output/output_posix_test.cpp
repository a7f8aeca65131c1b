// Where rows go, on what only a POSIX system has: a device that refuses
// every write, and the system's own words for what went wrong.
#include "output/output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

}  // namespace
}  // namespace quellix::test
