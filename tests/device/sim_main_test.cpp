// The quellix-sim program as a user runs it: exit statuses, the port map on
// standard output, the link, the log file and clean ends on signals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

// posix_spawn takes the environment as an argument, and POSIX leaves the declaration of environ to
// the program.
extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The program running with its standard output and error in pipes.
class Program {
public:
    explicit Program(std::vector<std::string> args) {
        // Inserted before any pointer is taken, because the insertion moves the strings. The
        // pointers in argv refer to the strings of args, which must stay unchanged until the spawn
        // is done.
        args.insert(args.begin(), QUELLIX_SIM);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2], err[2];
        // O_CLOEXEC closes the original pipe ends in the program when it starts. The copies that
        // dup2 makes at 1 and 2 do not inherit the flag and stay open.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        // Only the read ends are kept. Had the write ends stayed open here, reading would never
        // reach end of file after the program exits.
        out_ = out[0];
        err_ = err[0];
    }
    ~Program() {
        // Skips a program that was never started or has already been waited for. A pid of -1 would
        // make kill address every process it may signal, and a pid already waited for may belong
        // to another process by now.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }
    // A copy would close the same descriptors and kill the same process a second time.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // One line of standard output, waiting up to the limit.
    std::string outLine(std::chrono::milliseconds limit = 5s) {
        std::string line;
        char c = 0;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // Short waits of 50 ms let the loop check the limit even when the program prints
            // nothing.
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            // Reading byte by byte leaves the next line in the pipe for the next call. At end of
            // file or at the limit, whatever has arrived is returned, possibly nothing.
            if (::read(out_, &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        return line;
    }

    // Waits for the end (killing the program after the limit); the exit
    // status, or -1 when it did not exit by itself.
    int exitStatus(std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            // The pid is kept here, so the killing is left to the destructor.
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(10ms);
        }
        // The process has been waited for and its pid may be reused, so the destructor must not
        // touch it.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Reads to end of file and so blocks while the program holds its standard error open; call it
    // after exitStatus.
    std::string errText() {
        std::string text;
        char buffer[512];
        ssize_t n = 0;
        while ((n = ::read(err_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

    void signal(int number) const { ::kill(pid_, number); }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

class SimProgram : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/quellix-sim-main-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(SimProgram, BadOptionsExitWithStatus2AndSayWhy) {
    // Only the first row names its type; the others are converted to the type deduced from it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus"},
                                                 {"--speed", "x"},
                                                 {"stray"},
                                                 {"--latency", "300"},
                                                 {"--trickle", "--whole"}}) {
        Program program(args);
        EXPECT_EQ(program.exitStatus(), 2) << args[0];
        const std::string err = program.errText();
        // Finding the prefix at position 0, with the search limited to that position, is a
        // starts-with test.
        EXPECT_EQ(err.rfind("quellix-sim: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2)
            << "one line saying why, one pointing at --help: " << err;
        EXPECT_NE(err.find("--help"), std::string::npos) << err;
    }
}

TEST_F(SimProgram, HelpExitsWith0) {
    Program program({"--help"});
    EXPECT_EQ(program.outLine().rfind("Usage: quellix-sim", 0), 0u);
    EXPECT_EQ(program.exitStatus(), 0);
}

TEST_F(SimProgram, PrintsThePortMapServesAndCleansUpOnEachSignal) {
    // Both rounds use the same link path, so the second also starts from what the first left
    // behind.
    for (const int sig : {SIGTERM, SIGINT}) {
        const fs::path link = dir_ / "com1";
        const fs::path log = dir_ / "sim.log";
        Program program({"--link", link, "--print-ports", "--com", "com2", "--full-speed", "--log", log});
        // The first line maps the name given with --com to the link, and the second is the slave
        // path. Reading them also waits for the program: the link has to exist by the time they
        // are printed, or the checks below would fail.
        EXPECT_EQ(program.outLine(), "com2=" + link.string());
        const std::string slave = program.outLine();
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), slave);

        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test.
        const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "s", 1), 1);
        // Twenty characters and the CR. The reply may arrive in pieces, so the loop reads until
        // all 21 bytes are there.
        char reply[21];
        std::size_t got = 0;
        while (got < sizeof reply) {
            const ssize_t n = ::read(fd, reply + got, sizeof reply - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        // The comparison stops before the time, which depends on how long the program has been
        // running.
        EXPECT_EQ(std::string(reply, got).substr(0, 7), "000001,");

        program.signal(sig);
        // Status 0 means the program caught the signal and ended by itself; death by the signal
        // would give -1.
        EXPECT_EQ(program.exitStatus(), 0) << program.errText();
        // symlink_status looks at the link itself. Following it would also report nothing for a
        // link left dangling after its terminal had gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "signal " << sig;
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(" rx 1 73 |s|\n"), std::string::npos) << text;
    }
}

TEST_F(SimProgram, ALinkPathInTheWayIsAClearErrorAndLeftAlone) {
    const fs::path path = dir_ / "com1";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the program starts.
    std::ofstream(path) << "keep";
    Program program({"--link", path, "--quiet"});
    EXPECT_EQ(program.exitStatus(), 1);
    EXPECT_NE(program.errText().find("is not a symbolic link"), std::string::npos);
    // The four bytes of "keep" show that the file was neither emptied nor replaced by a link.
    EXPECT_EQ(fs::file_size(path), 4u);
}

}  // namespace
