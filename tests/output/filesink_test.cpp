// The file sink: rows handed over by the threads that make them, written by
// a writer of its own. A file that stops taking rows never makes the row's
// thread wait, and every row that never reaches the file is counted; the
// CSV header follows the row format's rule, not the file's.
#include "output/filesink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/csv.h"

namespace quellix::test {
namespace {

namespace fs = std::filesystem;

class FileSinkTest : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/quellix-filesink-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Row reply(std::uint64_t poll) {
    Row row;
    row.poll = poll;
    row.line = std::string(100, 'x');
    row.volts = "2.5";
    return row;
}

// A reader that never reads fills the pipe: the writer waits in the system
// while a monitor's thread keeps handing rows over. The handing over never
// waits (a sink that waited would hang this test), the bound ends the file
// with the reason said once, and every row handed over is either written
// or counted as dropped.
TEST_F(FileSinkTest, AStalledFileNeverHoldsTheRowsThreadAndCountsWhatItDrops) {
    const std::string fifo = path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Output out;
    std::string error;
    ASSERT_TRUE(out.open(fifo, OutputMode::Replace, error)) << error;
    FileSink sink(out);
    std::atomic<int> told{0};
    FileSink::Options options;
    options.mostWaiting = 8;
    options.onFailure = [&told] { ++told; };
    ASSERT_TRUE(sink.start(options, error)) << error;
    constexpr std::uint64_t kRows = 3000;
    std::thread monitor([&sink] {
        for (std::uint64_t poll = 1; poll <= kRows; ++poll) {
            const Row row = reply(poll);
            const RowTexts texts = RowTexts::of(row);
            sink.take({"a", row, texts});
        }
    });
    monitor.join();
    EXPECT_TRUE(sink.failed());
    EXPECT_EQ(sink.error(), "cannot write " + fifo + ": the disk has not taken a row for too long");
    ::close(reader);  // the writer's blocked write fails now
    sink.close();
    EXPECT_EQ(told.load(), 1);
    EXPECT_GT(sink.dropped(), 0u);
    EXPECT_EQ(sink.rowsWritten() + sink.dropped(), kRows);
}

// Whether a header goes first is the CSV's rule on a file that starts
// empty; JSON lines have none, and carry the instrument's name when asked.
TEST_F(FileSinkTest, HeaderAndNamesFollowTheFormat) {
    struct Case {
        const char* what;
        Format format;
        bool names;
        std::string before;
        std::string begins;
    };
    const std::string header(csvHeader());
    for (const Case& c : {Case{"csv, new file", Format::Csv, false, "", header},
                          Case{"csv, added to", Format::Csv, false, "kept\n", "kept\n"},
                          Case{"jsonl, named", Format::Jsonl, true, "", "{\"name\":\"a\",\"time\":"},
                          Case{"jsonl, one instrument", Format::Jsonl, false, "", "{\"time\":"}}) {
        SCOPED_TRACE(c.what);
        const std::string file = path("rows");
        std::ofstream(file) << c.before;
        Output out;
        std::string error;
        ASSERT_TRUE(out.open(file, OutputMode::Append, error)) << error;
        {
            FileSink sink(out);
            FileSink::Options options;
            options.format = c.format;
            options.names = c.names;
            ASSERT_TRUE(sink.start(options, error)) << error;
            for (std::uint64_t poll = 1; poll <= 3; ++poll) {
                const Row row = reply(poll);
                const RowTexts texts = RowTexts::of(row);
                sink.take({"a", row, texts});
            }
            sink.close();
            EXPECT_EQ(sink.rowsWritten(), 3u);
            EXPECT_EQ(sink.dropped(), 0u);
        }
        const std::string text = readAll(file);
        EXPECT_EQ(text.rfind(c.begins, 0), 0u) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + std::count(c.begins.begin(), c.begins.end(), '\n'))
            << text;
        fs::remove(file);
    }
}

using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

// The poll numbers of a recorded CSV's rows, which must be whole and come
// after the header.
std::vector<std::uint64_t> pollsOf(const std::string& file) {
    const std::string text = readAll(file);
    EXPECT_EQ(text.rfind(csvHeader(), 0), 0u) << file << " begins without the header";
    EXPECT_TRUE(text.empty() || text.back() == '\n') << file << " ends in a row cut short";
    std::vector<std::uint64_t> polls;
    const std::vector<CsvRecord> records = csvRecords(text);
    for (std::size_t i = 1; i < records.size(); ++i) {
        EXPECT_EQ(records[i].size(), records[0].size()) << file << ": a row split or run together";
        polls.push_back(std::stoull(records[i].at(2)));
    }
    return polls;
}

std::size_t rowsIn(const std::string& file) {
    const std::string text = readAll(file);
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return lines > 0 ? lines - 1 : 0;
}

// Waits (polling, within a generous bound) until the file holds n rows.
bool waitForRows(const std::string& file, std::size_t n) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (rowsIn(file) < n) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A monitor's thread handing rows over at about a thousand a second until
// told to stop; made() is how many it handed over.
class Monitor {
public:
    explicit Monitor(FileSink& sink)
        : thread_([this, &sink] {
              for (std::uint64_t poll = 1; !stop_.load(); ++poll) {
                  const Row row = reply(poll);
                  const RowTexts texts = RowTexts::of(row);
                  sink.take({"a", row, texts});
                  made_.store(poll);
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    ~Monitor() { stop(); }
    void stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    std::uint64_t made() const { return made_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> made_{0};
    std::thread thread_;
};

// logrotate moves the file away and asks for a reopen (SIGHUP counts into
// the same kind of counter) while rows keep coming: the rows before the
// change are in the moved file, those after in a new one under the old
// name, which begins with the header; together every row once, in order.
TEST_F(FileSinkTest, AFileMovedAwayAndReopenedByNameWhileRowsFlow) {
    const std::string file = path("rows.csv");
    const std::string moved = path("rows.csv.1");
    std::atomic<unsigned> reopen{0};
    Output out;
    Output::Switching switching;
    switching.reopen = &reopen;
    std::string error;
    ASSERT_TRUE(out.open(file, OutputMode::New, switching, error)) << error;
    FileSink sink(out);
    ASSERT_TRUE(sink.start({}, error)) << error;
    Monitor monitor(sink);
    ASSERT_TRUE(waitForRows(file, 50));
    fs::rename(file, moved);
    ++reopen;
    ASSERT_TRUE(waitForRows(file, 50)) << "no new file after the request";
    monitor.stop();
    sink.close();
    EXPECT_EQ(sink.name(), file);
    std::vector<std::uint64_t> polls = pollsOf(moved);
    const std::size_t before = polls.size();
    const std::vector<std::uint64_t> after = pollsOf(file);
    polls.insert(polls.end(), after.begin(), after.end());
    EXPECT_GE(before, 50u);
    EXPECT_EQ(sink.dropped(), 0u);
    EXPECT_EQ(sink.rowsWritten(), monitor.made());
    ASSERT_EQ(polls.size(), monitor.made());
    for (std::size_t i = 0; i < polls.size(); ++i) ASSERT_EQ(polls[i], i + 1) << "row " << i;
}

// A moment on the local clock, whatever the machine's time zone.
Clock::time_point local(int year, int month, int day, int hour, int minute) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&fields));
}

// Rotated while a monitor's thread hands rows over as fast as it can: by
// size, and by the date each row carries (a second apart from ten minutes
// before midnight, the first file's date from the injected clock). Each
// file begins with the header; together they hold every row once, in
// order, each in the file of its date.
TEST_F(FileSinkTest, RotatedBySizeAndByTheRowsDateWhileRowsFlow) {
    struct Case {
        const char* what;
        Rotation rotation;
        const char* pattern;
    };
    constexpr std::uint64_t kRows = 2000;
    const Clock::time_point start = local(2026, 12, 18, 23, 50);
    for (const Case& c : {Case{"8k", {RotationPeriod::None, 8192}, "rows.csv"},
                          Case{"daily", {RotationPeriod::Daily, 0}, "rows-{date}.csv"}}) {
        SCOPED_TRACE(c.what);
        Output out;
        Output::Switching switching;
        switching.rotation = c.rotation;
        switching.clock = [start] { return start; };
        std::string error;
        ASSERT_TRUE(out.open(path(c.pattern), OutputMode::New, switching, error)) << error;
        FileSink sink(out);
        ASSERT_TRUE(sink.start({}, error)) << error;
        std::thread monitor([&sink, start] {
            for (std::uint64_t poll = 1; poll <= kRows; ++poll) {
                Row row = reply(poll);
                row.wall = start + std::chrono::seconds(poll);
                const RowTexts texts = RowTexts::of(row);
                sink.take({"a", row, texts});
            }
        });
        monitor.join();
        sink.close();
        EXPECT_EQ(sink.dropped(), 0u);
        std::vector<std::string> files;
        if (c.rotation.period == RotationPeriod::Daily) {
            files = {path("rows-2026-12-18.csv"), path("rows-2026-12-19.csv")};
        } else {
            for (unsigned i = 0; fs::exists(path(rotatedName(c.pattern, "", i).c_str())); ++i)
                files.push_back(path(rotatedName(c.pattern, "", i).c_str()));
            EXPECT_GT(files.size(), 20u);
        }
        std::vector<std::uint64_t> polls;
        for (const std::string& file : files) {
            const std::vector<std::uint64_t> in = pollsOf(file);
            if (c.rotation.maxBytes > 0) {
                EXPECT_LE(fs::file_size(file), c.rotation.maxBytes) << file;
            }
            polls.insert(polls.end(), in.begin(), in.end());
            // The first file's rows are those stamped before midnight.
            if (c.rotation.period == RotationPeriod::Daily && file == files.front()) {
                EXPECT_EQ(in.size(), 599u);
            }
            fs::remove(file);
        }
        ASSERT_EQ(polls.size(), kRows);
        for (std::size_t i = 0; i < polls.size(); ++i) ASSERT_EQ(polls[i], i + 1) << "row " << i;
        EXPECT_TRUE(fs::is_empty(dir_));
    }
}

}  // namespace
}  // namespace quellix::test
