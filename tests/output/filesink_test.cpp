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
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace quellix::test
