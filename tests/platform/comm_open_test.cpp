// Opening ports: exclusive use, names through the port map, refusal of
// anything that is not a terminal, without creating or truncating anything,
// and the device opener that alone may open names that are not paths.
#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/comm.h"
#include "platform/commdevice.h"
#include "platform/lasterror.h"
#include "platform/portmap.h"
#include "platform/sysio.h"
#include "platform/ttydevice.h"
#include "tests/support/devroot.h"
#include "tests/support/pty.h"

using namespace quellix::comm;

namespace {

namespace fs = std::filesystem;
using quellix::test::PtyPair;

HANDLE openPort(const std::string& name) {
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
}

bool busyError(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION; }

// A scratch directory, removed with everything in it.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "quellix-open-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// Sets an environment variable for one test and puts back what was there.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> old;
    ScopedEnv(std::string n, const std::string& value) : name(std::move(n)) {
        if (const char* v = std::getenv(name.c_str())) old = v;
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old) {
            ::setenv(name.c_str(), old->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
};

TEST(Open, APortIsHeldByOneOpenerInThisProcess) {
    PtyPair pty;
    HANDLE first = openPort(pty.slavePath());
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = openPort(pty.slavePath());
    EXPECT_EQ(second, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(busyError(GetLastError())) << GetLastError();
    EXPECT_EQ(quellix::lasterror::cause(), EBUSY);  // not the lock's "try again"
    ASSERT_TRUE(CloseHandle(first));
    HANDLE third = openPort(pty.slavePath());
    EXPECT_NE(third, INVALID_HANDLE_VALUE);
    CloseHandle(third);
}

// Whatever the port holds must not leak into programs this one starts.
TEST(Open, ThePortsDescriptorIsClosedOnExec) {
    PtyPair pty;
    HANDLE port = openPort(pty.slavePath());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    int found = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        auto target = fs::read_symlink(entry.path(), error);
        int fd = std::stoi(entry.path().filename().string());
        if (error || target != pty.slavePath() || fd == pty.slave()) continue;
        ++found;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
    }
    EXPECT_EQ(found, 1);
    CloseHandle(port);
}

// The child reports through its exit status whether the open failed as busy.
int openInChild(const std::string& path) {
    pid_t child = ::fork();
    if (child == 0) {
        HANDLE h = openPort(path);
        ::_exit(h == INVALID_HANDLE_VALUE && busyError(GetLastError()) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Open, APortIsHeldAgainstOtherProcesses) {
    PtyPair pty;
    HANDLE port = openPort(pty.slavePath());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    EXPECT_EQ(openInChild(pty.slavePath()), 0);
    CloseHandle(port);
    EXPECT_EQ(openInChild(pty.slavePath()), 1);  // free now: the child's open succeeds
}

struct Refusal {
    const char* name;
    std::string (*path)(const TempDir&);
    DWORD error;
    int cause;  // what the system said, or would have said on trying
};

// Test names show the case, not the bytes of the record.
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

class Refused : public ::testing::TestWithParam<Refusal> {};

// What is there before stays exactly as it was, and nothing appears.
TEST_P(Refused, NothingButATerminalOpens) {
    TempDir dir;
    fs::path file = dir.path / "capture.bin";
    std::ofstream(file) << "keep me";
    fs::create_directory(dir.path / "folder");
    std::string path = GetParam().path(dir);
    auto before = fs::directory_iterator(dir.path);
    std::size_t entries = std::distance(before, fs::directory_iterator{});

    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(openPort(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), GetParam().error);
    EXPECT_EQ(quellix::lasterror::cause(), GetParam().cause);
    EXPECT_EQ(quellix::lasterror::openTarget(), path);
    EXPECT_EQ(fs::file_size(file), 7u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}),
              static_cast<std::ptrdiff_t>(entries));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        Refusal{"RegularFile", [](const TempDir& d) { return (d.path / "capture.bin").string(); }, ERROR_FILE_NOT_FOUND,
                ENOTTY},
        Refusal{"Directory", [](const TempDir& d) { return (d.path / "folder").string(); }, ERROR_ACCESS_DENIED,
                EISDIR},
        Refusal{"MissingPath", [](const TempDir& d) { return (d.path / "ttyUSB9").string(); }, ERROR_FILE_NOT_FOUND,
                ENOENT},
        Refusal{"CharacterDeviceThatIsNoTerminal", [](const TempDir&) { return std::string("/dev/null"); },
                ERROR_FILE_NOT_FOUND, ENOTTY},
        Refusal{"EmptyName", [](const TempDir&) { return std::string(); }, ERROR_FILE_NOT_FOUND, ENOENT},
        Refusal{"RelativeName", [](const TempDir&) { return std::string("ttyS0"); }, ERROR_FILE_NOT_FOUND, ENOENT},
        Refusal{"NoSuchPortNumber", [](const TempDir&) { return std::string("com10"); }, ERROR_FILE_NOT_FOUND, ENOENT},
        // The tests' virtual cable is theirs: the program alone does not know it.
        Refusal{"VirtualPortName", [](const TempDir&) { return std::string("vnull0a"); }, ERROR_FILE_NOT_FOUND,
                ENOENT}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(Open, PortNamesResolveThroughTheEnvironmentAndTheConfigFile) {
    PtyPair fromEnv, fromFile;
    TempDir config;
    fs::create_directory(config.path / "quellix");
    std::ofstream(config.path / "quellix" / "ports") << "# test ports\ncom2=" << fromFile.slavePath() << "\n";
    ScopedEnv ports("QUELLIX_PORTS", "com1=" + fromEnv.slavePath());
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path.string());

    for (const char* name : {"com1", "COM1", "\\\\.\\COM1"}) {
        HANDLE h = openPort(name);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
        // It is the environment's terminal that is now taken.
        EXPECT_EQ(openPort(fromEnv.slavePath()), INVALID_HANDLE_VALUE) << name;
        CloseHandle(h);
    }
    HANDLE h = openPort("Com2");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(openPort(fromFile.slavePath()), INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST(Open, OnlyExistingPortsAreOpened) {
    PtyPair pty;
    for (DWORD creation : {1u, 2u, 4u, 5u}) {  // CREATE_NEW, CREATE_ALWAYS, OPEN_ALWAYS, TRUNCATE_EXISTING
        HANDLE h = CreateFileA(pty.slavePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, creation,
                               FILE_FLAG_OVERLAPPED, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << creation;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

// With nothing mapping it, com1 is the first adapter present, looked for at
// each open: one plugged in after a first look is found at the next open.
TEST(Open, AnAdapterPluggedInLaterOpensAsCom1) {
    quellix::test::DeviceRoot dev;
    PtyPair pty;
    EXPECT_EQ(quellix::portmap::current("com1").source, quellix::portmap::Source::Default);  // looked, not opened
    const std::string link = dev.plug("usb-Silicon_Labs_CP2102_0001-if00-port0", pty.slavePath());
    HANDLE h = openPort("com1");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(quellix::lasterror::openTarget(), link);
    EXPECT_EQ(openPort(pty.slavePath()), INVALID_HANDLE_VALUE);  // it is this pty that is taken
    CloseHandle(h);
}

// An opener standing in for a device a program brings itself: "bench0" opens
// the terminal given, "held0" fails as a device in use, and any other name it
// turns down without saying why.
struct FakeOpener {
    static inline std::vector<std::string> asked;
    static inline std::string terminal;

    static std::unique_ptr<quellix::comm::Device> open(std::string_view name) {
        asked.emplace_back(name);
        if (name == "bench0") return quellix::comm::openTerminal(terminal);
        if (name == "held0") quellix::sysio::failFromErrno(EBUSY);
        return nullptr;
    }
};

class Opener : public ::testing::Test {
protected:
    void SetUp() override {
        FakeOpener::asked.clear();
        FakeOpener::terminal = pty.slavePath();
        previous = quellix::comm::setDeviceOpener(FakeOpener::open);
    }
    void TearDown() override { quellix::comm::setDeviceOpener(previous); }

    PtyPair pty;
    quellix::comm::DeviceOpener previous = nullptr;
};

// The program opens terminals only; nothing it links installs an opener.
TEST_F(Opener, NoneIsInstalledUntilSomeoneInstallsOne) {
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(quellix::comm::setDeviceOpener(previous), &FakeOpener::open);
    EXPECT_EQ(openPort("bench0"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(FakeOpener::asked.empty());
}

// A mapped port name reaches the opener as the name it is mapped to, and the
// device it opens works as a port.
TEST_F(Opener, OpensTheNamesThatAreNotPaths) {
    ScopedEnv ports("QUELLIX_PORTS", "com1=bench0");
    HANDLE h = openPort("com1");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FakeOpener::asked, std::vector<std::string>{"bench0"});
    OVERLAPPED record{};
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, "s", 1, &done, &record));
    EXPECT_EQ(pty.read(1), "s");
    EXPECT_EQ(openPort(pty.slavePath()), INVALID_HANDLE_VALUE);  // the terminal is held through it
    CloseHandle(h);
}

// A path goes to the terminal, never to the opener, so no opener can stand
// in for a device.
TEST_F(Opener, NeverSeesAPath) {
    HANDLE h = openPort(pty.slavePath());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(openPort("/dev/quellix-no-such-port"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(FakeOpener::asked.empty());
}

// What the opener reports is what the open reports; an opener that fails
// without a reason leaves the name unknown, never a failure that reads as
// success.
TEST_F(Opener, ItsFailureIsTheOpensFailure) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(openPort("held0"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(quellix::lasterror::cause(), EBUSY);
    EXPECT_EQ(openPort("other0"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(quellix::lasterror::cause(), ENOENT);
    EXPECT_EQ(quellix::lasterror::openTarget(), "other0");
    EXPECT_EQ((FakeOpener::asked), (std::vector<std::string>{"held0", "other0"}));
}

}  // namespace
