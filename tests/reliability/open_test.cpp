// Start on something that is not a free serial device: a regular file, a
// directory, a missing device, a named pipe, a device that is not a terminal,
// and a device another process holds. Each must fail at once, change nothing
// on disk, raise nothing, and leave the component ready for a good port.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/comm.h"
#include "serial/openerror.h"
#include "tests/reliability/harness.h"
#include "tests/support/devroot.h"
#include "tests/support/pty.h"
#include "tests/support/vnull.h"

using namespace quellix::comm;

namespace {

using namespace quellix::test;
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

using quellix::openerror::Reason;

struct Target {
    const char* title;
    std::string (*make)(const Scratch&);
    Reason reason;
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
    // The component says why, and of which device.
    EXPECT_EQ(quellix::openerror::reason(dp.port().lasterror()), GetParam().reason);
    EXPECT_EQ(dp.port().lasterror().path, path);

    quellix::test::PtyPair pty;  // and a real port opens right after
    EXPECT_TRUE(dp.open(pty.slavePath()));
    EXPECT_EQ(dp.port().lasterror().code, ERROR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Refused,
    ::testing::Values(
        Target{"RegularFile",
               [](const Scratch& s) {
                   const std::string p = (s / "capture.bin").string();
                   std::ofstream(p) << "000001,00:00:0003FFV\r";
                   return p;
               },
               Reason::NotSerial},
        Target{"Directory", [](const Scratch& s) { return (s / "").string(); }, Reason::NotSerial},
        Target{"MissingDevice", [](const Scratch& s) { return (s / "ttyUSB9").string(); }, Reason::Missing},
        Target{"NamedPipe",
               [](const Scratch& s) {
                   const std::string p = (s / "fifo").string();
                   ::mkfifo(p.c_str(), 0600);
                   return p;
               },
               Reason::NotSerial},
        Target{"DeviceThatIsNotATerminal", [](const Scratch&) { return std::string("/dev/null"); }, Reason::NotSerial},
        Target{"EmptyName", [](const Scratch&) { return std::string(); }, Reason::NoPort}),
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
    EXPECT_EQ(quellix::openerror::reason(dp.port().lasterror()), Reason::Busy);

    ::close(release[1]);  // the other process lets go and ends
    int exitStatus = 0;
    ::waitpid(child, &exitStatus, 0);
    ::close(ready[0]);
    EXPECT_TRUE(dp.open(pty.slavePath()));
}

// Held by another opener in this process: the port itself, or an end of the
// virtual pair.
TEST(HeldPort, StartFailsAsInUseWhileThisProcessHoldsIt) {
    quellix::test::vnull::install();
    quellix::test::PtyPair pty;
    for (const std::string& path : {pty.slavePath(), std::string("vnull7a")}) {
        HANDLE held = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << path;
        DecodingPort dp;
        EXPECT_FALSE(dp.open(path));
        EXPECT_EQ(quellix::openerror::reason(dp.port().lasterror()), Reason::Busy) << path;
        EXPECT_EQ(dp.port().lasterror().cause, EBUSY) << path;
        CloseHandle(held);
        EXPECT_TRUE(dp.open(path)) << path;
    }
}

// A device the user may not open. Root may open anything, so as root the
// open is made by a child that has become an ordinary user; otherwise the
// device's permission bits are taken away. The child reports what the
// component recorded through a pipe.
TEST(Permission, StartFailsAsPermissionDenied) {
    quellix::test::PtyPair pty;
    ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        char result[2] = {'s', 0};  // skipped: cannot become an ordinary user
        if (::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0)) {
            Trs232c port{nullptr};
            port.portname = pty.slavePath();
            const bool opened = port.open();
            const bool denied = quellix::openerror::reason(port.lasterror()) == Reason::Permission;
            result[0] = opened ? 'o' : denied ? 'd' : 'x';
            result[1] = static_cast<char>(port.lasterror().cause);
        }
        (void)!::write(report[1], result, sizeof result);
        ::_exit(0);
    }
    ::close(report[1]);
    char result[2] = {};
    const ssize_t got = ::read(report[0], result, sizeof result);
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    ASSERT_EQ(got, 2);
    if (result[0] == 's') GTEST_SKIP() << "cannot switch to an ordinary user here";
    EXPECT_EQ(result[0], 'd') << "cause " << int(result[1]);
    EXPECT_EQ(result[1], EACCES);
}

// The line settings refused by the device (the virtual pair stands in for a
// driver that cannot take them).
TEST(Settings, StartFailsAsSettingsRefused) {
    quellix::test::vnull::install();
    ASSERT_TRUE(quellix::test::vnull::rejectNextSetCommState("vnull8a"));
    DecodingPort dp;
    EXPECT_FALSE(dp.open("vnull8a"));
    EXPECT_EQ(quellix::openerror::reason(dp.port().lasterror()), Reason::Settings);
    EXPECT_EQ(dp.port().lasterror().path, "vnull8a");
    EXPECT_TRUE(dp.open("vnull8a"));
}

// com1 names the adapter udev links first; one pulled out while its link
// stays behind fails as a missing device, naming the link.
TEST(Adapter, StartOnAVanishedAdapterFailsAsMissing) {
    quellix::test::DeviceRoot dev;
    const std::string link = dev.plug("usb-FTDI_FT232R_USB_UART_A1-if00-port0", "/nonexistent/quellix-ttyUSB0");
    DecodingPort dp;
    EXPECT_FALSE(dp.open("com1"));
    EXPECT_EQ(quellix::openerror::reason(dp.port().lasterror()), Reason::Missing);
    EXPECT_EQ(dp.port().lasterror().path, link);
}

}  // namespace
