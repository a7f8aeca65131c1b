// Where rows go: what each mode does to a file that exists, a file that
// cannot be opened, and cutting a file back; on every system. What only a
// POSIX system has (its devices, its error texts) is in output_posix_test.cpp.
#include "output/output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "tests/support/system.h"

namespace quellix::test {
namespace {

namespace fs = std::filesystem;

class OutputTest : public testing::Test {
protected:
    void SetUp() override {
        // A folder of the test's own, under a name no other run has taken.
        std::random_device random;
        for (int tries = 0; tries < 100 && dir_.empty(); ++tries) {
            const fs::path name = fs::temp_directory_path() / ("quellix-output-" + std::to_string(random()));
            if (fs::create_directory(name)) dir_ = name;
        }
        ASSERT_FALSE(dir_.empty()) << "cannot make a folder for the test";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static void write(const std::string& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }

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
    for (const OutputMode mode : {OutputMode::New, OutputMode::Append, OutputMode::Replace}) {
        FileOutput out;
        std::string error;
        std::size_t written = 0;
        ASSERT_TRUE(out.open(nullDevice(), mode, error)) << error;
        EXPECT_TRUE(out.write("row\n", written, error)) << error;
        EXPECT_EQ(written, 4u);
        EXPECT_EQ(out.size(), -1);
        EXPECT_FALSE(out.truncate(0));
        EXPECT_FALSE(existingFile(nullDevice()));
    }
}

TEST_F(OutputTest, AFileInAMissingFolderIsNotOpened) {
    Output out;
    std::string error;
    EXPECT_FALSE(out.open(path("missing/rows.csv"), OutputMode::Replace, error));
    EXPECT_EQ(error.rfind("cannot write " + path("missing/rows.csv") + ": ", 0), 0u) << error;
    EXPECT_GT(error.size(), ("cannot write " + path("missing/rows.csv") + ": ").size()) << "no reason given";
    EXPECT_FALSE(out.refusedExisting());
}

TEST_F(OutputTest, ARegularFileIsCutBack) {
    const std::string file = path("rows.csv");
    FileOutput out;
    std::string error;
    std::size_t written = 0;
    ASSERT_TRUE(out.open(file, OutputMode::New, error)) << error;
    ASSERT_TRUE(out.write("whole\npart", written, error));
    EXPECT_EQ(out.size(), 10);
    EXPECT_TRUE(out.truncate(6));
    EXPECT_EQ(read(file), "whole\n");
}

// Added to, cut back, added to again: what follows the cut goes where the
// file now ends, not where the last write ended.
TEST_F(OutputTest, AFileAddedToIsCutBackAndAddedToAtItsEnd) {
    const std::string file = path("rows.csv");
    write(file, "old\n");
    FileOutput out;
    std::string error;
    std::size_t written = 0;
    ASSERT_TRUE(out.open(file, OutputMode::Append, error)) << error;
    ASSERT_TRUE(out.write("whole\npart", written, error)) << error;
    EXPECT_EQ(out.size(), 14);
    EXPECT_TRUE(out.truncate(10));
    ASSERT_TRUE(out.write("more\n", written, error)) << error;
    EXPECT_EQ(out.size(), 15);
    EXPECT_EQ(read(file), "old\nwhole\nmore\n");
}

}  // namespace
}  // namespace quellix::test
