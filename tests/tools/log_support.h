// What the recorder's tests, and its soak, share: the simulated device with
// its log kept, and a recorded CSV read back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "device/simulator.h"
#include "tests/support/csv.h"

namespace quellix::test {

// One CSV row by column name.
using CsvRow = std::map<std::string, std::string>;

// The rows of a recorded CSV, split by the tests' one CSV reader
// (tests/support/csv.h); the header must be the recorder's. Throws
// std::runtime_error when the text is not such a CSV.
std::vector<CsvRow> readCsv(std::string_view text);

std::string readFile(const std::string& path);

// A reply the device sent, as found in its log.
struct SentReply {
    std::uint32_t number;  // the poll it answers, as the device counted
    std::string line;      // its 20 bytes
    // The device had already read the next poll when it wrote the reply's
    // end (its thread was kept waiting on a busy machine): to the recorder
    // the reply may look like the next poll's, and where the next reply was
    // dropped nothing tells the two apart.
    bool afterNextPoll = false;
};

// The simulator's log, kept line by line from its serving thread.
class DeviceLog {
public:
    device::LogSink sink();
    std::vector<std::string> lines() const;

    std::vector<SentReply> replies() const;
    std::uint64_t count(std::string_view event) const;  // "ev EVENT" lines
    std::uint64_t pollsReceived() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The number in the first six bytes of a reply line (an escaped one too,
// when it begins with the reply).
std::uint32_t replyNumber(std::string_view line);

// quellix-log run as a user runs it: its standard output and error in files
// of dir (or standard error on errFd), the environment given plus no user
// configuration, the C locale and the system's PATH. Killed if still running
// when it goes.
class LogProcess {
public:
    LogProcess(const std::string& program, const std::filesystem::path& dir, std::vector<std::string> args,
               std::vector<std::string> env, int errFd = -1);
    ~LogProcess();
    LogProcess(const LogProcess&) = delete;
    LogProcess& operator=(const LogProcess&) = delete;

    // The exit status once it ends by itself within the limit; -1 otherwise.
    int exitStatus(std::chrono::milliseconds limit);
    void signal(int number) const;
    void kill();
    std::string out() const;
    std::string err() const;

private:
    pid_t pid_ = -1;
    std::filesystem::path out_, err_;
};

}  // namespace quellix::test
