/*
 * Reads back what a test run leaves behind: CSV text becomes rows keyed by column name, and the
 * simulated device's log lines become replies and counts. The sink appends lines under a mutex,
 * and the queries work on the copy that lines() takes under the same mutex, so they can run while
 * the device is still logging. A child process is spawned with its output sent to files, then
 * polled, signalled or killed through one stored pid, where -1 means there is no child to reap.
 */
#include "tests/tools/log_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "output/rows.h"
#include "tests/reliability/soak_account.h"

namespace quellix::test {

std::vector<CsvRow> readCsv(std::string_view text) {
    const std::vector<std::string> names = csvFields(csvHeader());
    const std::vector<CsvRecord> records = csvRecords(text);
    if (records.empty() || records.front() != names) {
        throw std::runtime_error("not the recorder's header: " + std::string(text.substr(0, text.find('\n'))));
    }
    std::vector<CsvRow> rows;
    // Record 0 is the header, so r is also the data row's number in the error text: the first row
    // after the header is row 1.
    for (std::size_t r = 1; r < records.size(); ++r) {
        const CsvRecord& fields = records[r];
        if (fields.size() != names.size()) {
            throw std::runtime_error("row " + std::to_string(r) + " has " + std::to_string(fields.size()) +
                                     " fields, not " + std::to_string(names.size()));
        }
        CsvRow row;
        for (std::size_t i = 0; i < names.size(); ++i) row[names[i]] = fields[i];
        rows.push_back(std::move(row));
    }
    return rows;
}

// Binary mode keeps the bytes as written; a file that can't be opened gives an empty string, not
// an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

device::LogSink DeviceLog::sink() {
    // The lambda holds this object's address, so the log must outlive whatever keeps the sink.
    return [this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    };
}

std::vector<std::string> DeviceLog::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

namespace {

// The bytes of one "rx" or "tx" log line, or nothing for another kind.
std::optional<std::string> logBytes(const std::string& line, std::string_view direction) {
    std::istringstream in(line);
    std::string stamp, kind;
    std::size_t count = 0;
    if (!(in >> stamp >> kind) || kind != direction || !(in >> count)) return std::nullopt;
    std::string bytes;
    // Stops after count bytes, so text after them is not parsed as hex. With "T rx 1 73" the count
    // is 1 and hex 73 becomes the byte 's'.
    for (std::string hex; bytes.size() < count && in >> hex;) bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
    return bytes;
}

}  // namespace

std::vector<SentReply> DeviceLog::replies() const {
    // The bytes sent, and how many polls the device had read by the end of
    // each write.
    std::string sent;
    std::vector<std::pair<std::size_t, std::uint64_t>> writes;  // end offset, polls read
    std::uint64_t polls = 0;
    for (const std::string& line : lines()) {
        if (const auto rx = logBytes(line, "rx"))
            polls += static_cast<std::uint64_t>(std::count(rx->begin(), rx->end(), 's'));
        if (const auto tx = logBytes(line, "tx")) {
            sent += *tx;
            writes.emplace_back(sent.size(), polls);
        }
    }
    std::vector<SentReply> out;
    for (const test::Found& f : test::findReplies(sent)) {
        const std::size_t end = f.offset + 21;  // just past its CR
        // Offsets in writes never decrease, so this finds the first write reaching the reply's
        // end, the one that carried its CR. For reply 3 at offset 42, end is 63; with writes (42,
        // 2) and (63, 4) it picks the second, and 4 polls read is more than 3, so the reply is
        // late.
        const auto write = std::lower_bound(writes.begin(), writes.end(), std::make_pair(end, std::uint64_t{0}));
        const bool late = write != writes.end() && write->second > f.number;
        out.push_back({f.number, sent.substr(f.offset, 20), late});
    }
    return out;
}

std::uint64_t DeviceLog::count(std::string_view event) const {
    std::uint64_t n = 0;
    const std::string mark = " ev " + std::string(event);
    for (const std::string& line : lines()) n += line.find(mark) != std::string::npos ? 1 : 0;
    return n;
}

std::uint64_t DeviceLog::pollsReceived() const { return test::pollsReceived(lines()); }

// Gives 123 for "000123,...", and 0 if any of the first six characters is not a digit. A shorter
// line gives the number its digits make.
std::uint32_t replyNumber(std::string_view line) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < 6 && i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        n = n * 10 + static_cast<std::uint32_t>(line[i] - '0');
    }
    return n;
}

LogProcess::LogProcess(const std::string& program, const std::filesystem::path& dir, std::vector<std::string> args,
                       std::vector<std::string> env, int errFd)
    : out_(dir / "stdout"), err_(dir / "stderr") {
    // Inserted before any pointer is taken, since growing the vector can move its strings. The
    // argv and envp pointers refer into args and env, which live until the spawn returns.
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    env.insert(env.end(), {"XDG_CONFIG_HOME=" + dir.string(), "LC_ALL=C", "PATH=/usr/bin:/bin"});
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // The child gets only this environment, not the test's own, and program is used as a path
    // without a PATH search.
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

LogProcess::~LogProcess() {
    // The check matters because a pid of -1 would address every process the test may signal.
    if (pid_ > 0) kill();
}

int LogProcess::exitStatus(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        // The pid is kept on a timeout, so the caller can wait again and the destructor still ends
        // the child.
        if (std::chrono::steady_clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The child is reaped here and its pid may be reused, so the destructor must not signal it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void LogProcess::signal(int number) const { ::kill(pid_, number); }

void LogProcess::kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string LogProcess::out() const { return readFile(out_.string()); }

std::string LogProcess::err() const { return readFile(err_.string()); }

}  // namespace quellix::test
