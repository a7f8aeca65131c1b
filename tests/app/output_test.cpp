// Where rows go: what each mode does to a file that exists, a device written
// as it is, a file that cannot be opened, and cutting a file back.
#include "app/output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quellix::test {
namespace {

namespace fs = std::filesystem;

// Runs Output against real files and devices and checks both what it reports and the bytes left on
// disk. Each test gets its own temporary directory from the fixture, which is removed with its
// contents afterwards, so the tests can reuse names like rows.csv. The fixture reads and writes
// files with standard streams rather than Output, so the expected contents do not depend on the
// code under test.
class OutputTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the six X's in place, so this has to be a writable
        // array, not a pointer to a literal.
        char name[] = "/tmp/quellix-output-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // test opens it.
    static void write(const std::string& file, const std::string& text) { std::ofstream(file) << text; }

    fs::path dir_;
};

struct ModeCase {
    const char* name;
    OutputMode mode;
    bool opens;
    const char* after;  // the file after writing "new\n" over "old\n"
    bool wantsHeader;
};
// Named in test listings and failures by its case, not as raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class Modes : public OutputTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(Modes, AnExistingFile) {
    const ModeCase& c = GetParam();
    const std::string file = path("rows.csv");
    write(file, "old\n");
    Output out;
    std::string error;
    ASSERT_EQ(out.open(file, c.mode, error), c.opens) << error;
    if (c.opens) {
        EXPECT_EQ(out.wantsHeader(), c.wantsHeader);
        ASSERT_TRUE(out.write("new\n", error)) << error;
    } else {
        EXPECT_TRUE(out.refusedExisting());
        EXPECT_EQ(error, file + " exists");
    }
    // Output is still open here, so this passes only if write has handed its bytes to the system
    // before returning.
    EXPECT_EQ(read(file), c.after);
}

INSTANTIATE_TEST_SUITE_P(Each, Modes,
                         testing::Values(ModeCase{"New", OutputMode::New, false, "old\n", true},
                                         ModeCase{"Append", OutputMode::Append, true, "old\nnew\n", false},
                                         ModeCase{"Replace", OutputMode::Replace, true, "new\n", true}),
                         [](const testing::TestParamInfo<ModeCase>& p) { return std::string(p.param.name); });

TEST_F(OutputTest, ANewFileIsCreatedInEveryMode) {
    for (const OutputMode mode : {OutputMode::New, OutputMode::Append, OutputMode::Replace}) {
        const std::string file = path("fresh.csv");
        // The loop reuses one name: without this, Append and Replace would meet the file the
        // previous mode created.
        fs::remove(file);
        Output out;
        std::string error;
        ASSERT_TRUE(out.open(file, mode, error)) << error;
        EXPECT_TRUE(out.wantsHeader());
        EXPECT_TRUE(existingFile(file));
    }
}

// A device is written as it is, in every mode: nothing is created or cut.
TEST_F(OutputTest, ADeviceIsWrittenAsItIs) {
    Output out;
    std::string error;
    ASSERT_TRUE(out.open("/dev/null", OutputMode::New, error)) << error;
    EXPECT_TRUE(out.write("row\n", error));
    // A device has no length to report; -1 keeps that distinct from an empty file's 0.
    EXPECT_EQ(out.size(), -1);
    EXPECT_FALSE(out.truncate(0));
}

TEST_F(OutputTest, WhatCannotBeOpenedOrWrittenSaysWhy) {
    Output out;
    std::string error;
    EXPECT_FALSE(out.open(path("missing/rows.csv"), OutputMode::Replace, error));
    EXPECT_EQ(error, "cannot write " + path("missing/rows.csv") + ": No such file or directory");
    EXPECT_FALSE(out.refusedExisting());
    Output full;
    // Linux lets /dev/full be opened but fails writes with ENOSPC, which exercises the write error
    // apart from the open error.
    ASSERT_TRUE(full.open("/dev/full", OutputMode::Replace, error));
    EXPECT_FALSE(full.write("row\n", error));
    EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
}

TEST_F(OutputTest, ARegularFileIsCutBack) {
    const std::string file = path("rows.csv");
    Output out;
    std::string error;
    ASSERT_TRUE(out.open(file, OutputMode::New, error)) << error;
    ASSERT_TRUE(out.write("whole\npart", error));
    // "whole\n" is 6 bytes and "part" 4, so cutting to 6 drops the unfinished row and keeps the
    // newline before it.
    EXPECT_EQ(out.size(), 10);
    EXPECT_TRUE(out.truncate(6));
    EXPECT_EQ(read(file), "whole\n");
}

}  // namespace
}  // namespace quellix::test
