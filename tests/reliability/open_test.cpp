// Start on something that is not a free serial device: a regular file, a
// directory, a missing device, a named pipe, a device that is not a terminal,
// and a device another process holds. Each must fail at once, change nothing
// on disk, raise nothing, and leave the component ready for a good port.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/reliability/harness.h"
#include "tests/support/pty.h"

namespace {

using namespace quellix::reliability;
namespace fs = std::filesystem;

class Scratch {
public:
    Scratch() : dir_(fs::temp_directory_path() / ("quellix-open." + std::to_string(::getpid()))) {
        fs::create_directories(dir_);
    }
    ~Scratch() { fs::remove_all(dir_); }
    fs::path operator/(const char* name) const { return dir_ / name; }

private:
    fs::path dir_;
};

struct Target {
    const char* title;
    std::string (*make)(const Scratch&);
};

void PrintTo(const Target& t, std::ostream* out) { *out << t.title; }

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Refused : public ::testing::TestWithParam<Target> {};

TEST_P(Refused, StartFailsAtOnceAndChangesNothing) {
    Scratch scratch;
    const std::string path = GetParam().make(scratch);
    const bool existed = fs::exists(fs::symlink_status(path));
    const std::string before = fs::is_regular_file(path) ? contentOf(path) : "";
    DecodingPort dp;
    int opens = 0;
    dp.port().OnOpen = [&](TObject*) { ++opens; };

    bool opened = true;
    const double ms = millisecondsOf([&] { opened = dp.open(path); });
    std::printf("[ figures ] %s: Start refused in %.2f ms\n", GetParam().title, ms);
    EXPECT_FALSE(opened);
    EXPECT_LT(ms, 1000.0);
    EXPECT_EQ(opens, 0);
    EXPECT_FALSE(dp.port().isopened());
    EXPECT_EQ(fs::exists(fs::symlink_status(path)), existed);
    if (fs::is_regular_file(path)) {
        EXPECT_EQ(contentOf(path), before);
    }

    quellix::test::PtyPair pty;  // and a real port opens right after
    EXPECT_TRUE(dp.open(pty.slavePath()));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Refused,
    ::testing::Values(Target{"RegularFile",
                             [](const Scratch& s) {
                                 const std::string p = (s / "capture.bin").string();
                                 std::ofstream(p) << "000001,00:00:0003FFV\r";
                                 return p;
                             }},
                      Target{"Directory", [](const Scratch& s) { return (s / "").string(); }},
                      Target{"MissingDevice", [](const Scratch& s) { return (s / "ttyUSB9").string(); }},
                      Target{"NamedPipe",
                             [](const Scratch& s) {
                                 const std::string p = (s / "fifo").string();
                                 ::mkfifo(p.c_str(), 0600);
                                 return p;
                             }},
                      Target{"DeviceThatIsNotATerminal", [](const Scratch&) { return std::string("/dev/null"); }},
                      Target{"EmptyName", [](const Scratch&) { return std::string(); }}),
    [](const auto& p) { return std::string(p.param.title); });

// Another process (another copy of the tool) holds the port: Start fails
// until it lets go. The child reports through a pipe once it has the port
// and keeps it until the parent closes its end.
TEST(HeldPort, StartFailsWhileAnotherProcessHoldsIt) {
    quellix::test::PtyPair pty;
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        HANDLE h = CreateFileA(pty.slavePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
        const char status = h == INVALID_HANDLE_VALUE ? 'n' : 'y';
        (void)!::write(ready[1], &status, 1);
        char c;
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char status = 0;
    ASSERT_EQ(::read(ready[0], &status, 1), 1);
    ASSERT_EQ(status, 'y');

    DecodingPort dp;
    bool opened = true;
    const double ms = millisecondsOf([&] { opened = dp.open(pty.slavePath()); });
    std::printf("[ figures ] held by another process: Start refused in %.2f ms\n", ms);
    EXPECT_FALSE(opened);
    EXPECT_LT(ms, 1000.0);

    ::close(release[1]);  // the other process lets go and ends
    int exitStatus = 0;
    ::waitpid(child, &exitStatus, 0);
    ::close(ready[0]);
    EXPECT_TRUE(dp.open(pty.slavePath()));
}

}  // namespace
