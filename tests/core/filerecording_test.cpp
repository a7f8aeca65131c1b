// A recording made from the window: every completed line becomes a row in
// the recorder's CSV, matched to the polls; a file that cannot be written
// starts nothing; a disk that fails or stalls ends the recording once, keeps
// every whole row written, and never makes the decoder's thread wait.
#include "core/filerecording.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/fieldmodel.h"
#include "core/memorysource.h"
#include "core/teedisplay.h"
#include "tests/support/csv.h"
#include "tests/support/filesizelimit.h"

namespace quellix::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string reply(const char* hex) { return std::string("000001,12:00:00") + hex + "V\r"; }

// The window's side of the path, and a folder for the files.
class FileRecordingTest : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/quellix-recording-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    void receive(const std::string& bytes) {
        MemorySource source(bytes);
        decoder_.receive(source, display_);
    }

    // The rows of a file (without the header, which must be the recorder's),
    // each split into its fields.
    static std::vector<std::vector<std::string>> rows(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        EXPECT_TRUE(all.empty() || all.back() == '\n') << "the file ends within a row";
        std::vector<std::string> lines(1);
        for (const char c : all) {
            if (c == '\n') {
                lines.emplace_back();
            } else {
                lines.back() += c;
            }
        }
        lines.pop_back();  // after the last newline
        EXPECT_FALSE(lines.empty());
        std::string header(csvHeader());
        header.pop_back();
        EXPECT_EQ(lines.front(), header);
        std::vector<std::vector<std::string>> result;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            result.push_back(csvFields(lines[i]));
            EXPECT_EQ(result.back().size(), 11u) << lines[i];
        }
        return result;
    }

    fs::path dir_;
    ReadingQueue queue_;
    ReadingFeed feed_{queue_};
    RecordingDisplay watch_{feed_};
    FieldModel fields_;
    TeeDisplay display_{fields_, watch_};
    LineDecoder decoder_;
};

// Columns: time, elapsed_s, poll, line, length, hex, reading, volts, level,
// status, away_s.
TEST_F(FileRecordingTest, EveryLineIsARowMatchedToItsPoll) {
    FileRecording recording;
    std::string error;
    ASSERT_TRUE(recording.start(path("r.csv"), feed_, {}, {}, error)) << error;
    EXPECT_TRUE(recording.running());
    for (const char* hex : {"0200", "03FF", "FF0B"}) {
        recording.pollSent();
        receive(reply(hex));
    }
    receive("short\r");
    recording.pollSent();  // never answered
    recording.stop();
    EXPECT_FALSE(recording.running());
    const auto r = rows(path("r.csv"));
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0][2], "1");
    EXPECT_EQ(r[0][3], "000001,12:00:000200V");
    EXPECT_EQ(r[1][5], "03FF");
    EXPECT_EQ(r[1][6], "1023");
    EXPECT_EQ(r[1][7], "5");
    EXPECT_EQ(r[1][8], "110.6");
    EXPECT_EQ(r[2][8], "1.224E4");
    EXPECT_EQ(r[2][9], "ok");
    EXPECT_EQ(r[3][4], "5");
    EXPECT_EQ(r[3][9], "no-reading");
    EXPECT_EQ(recording.rowsWritten(), 4u);
    EXPECT_EQ(recording.tally().polls, 0u);  // the recorder is gone with the recording
}

struct Unwritable {
    const char* name;
    const char* file;  // in the test's folder unless absolute
    const char* reason;
};
// Named in test listings and failures by its case, not as raw bytes.
void PrintTo(const Unwritable& c, std::ostream* os) { *os << c.name; }

class UnwritableFiles : public FileRecordingTest, public testing::WithParamInterface<Unwritable> {};

TEST_P(UnwritableFiles, SayWhyAndRecordNothing) {
    const Unwritable& c = GetParam();
    const std::string file = c.file[0] == '/' ? std::string(c.file) : path(c.file);
    if (std::string(c.name) == "AFolder") fs::create_directory(file);
    FileRecording recording;
    std::string error;
    bool told = false;
    EXPECT_FALSE(recording.start(
        file, feed_, [&told] { told = true; }, {}, error));
    EXPECT_EQ(error, "cannot write " + file + ": " + c.reason);
    EXPECT_FALSE(recording.running());
    EXPECT_FALSE(told);
    EXPECT_EQ(feed_.latestPoll(), 0u);
    recording.pollSent();  // nothing to record into
    receive(reply("0200"));
    recording.stop();
}

INSTANTIATE_TEST_SUITE_P(Files, UnwritableFiles,
                         testing::Values(Unwritable{"AMissingFolder", "missing/r.csv", "No such file or directory"},
                                         Unwritable{"AFolder", "folder", "Is a directory"},
                                         Unwritable{"AFullDisk", "/dev/full", "No space left on device"}),
                         [](const testing::TestParamInfo<Unwritable>& p) { return std::string(p.param.name); });

template <class Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST_F(FileRecordingTest, AFailingDiskEndsTheRecordingAndKeepsTheWholeRows) {
    constexpr rlim_t kLimit = 1000;
    FileSizeLimit limit(kLimit);
    FileRecording recording;
    std::string error;
    std::atomic<int> told{0};
    ASSERT_TRUE(recording.start(
        path("r.csv"), feed_, [&told] { ++told; }, {}, error))
        << error;
    for (int i = 0; i < 40; ++i) {
        recording.pollSent();
        receive(reply("0200"));
    }
    ASSERT_TRUE(waitFor([&] { return told.load() > 0; }));
    EXPECT_TRUE(recording.failed());
    EXPECT_EQ(recording.error(), "cannot write " + path("r.csv") + ": File too large");
    recording.pollSent();
    receive(reply("0300"));  // after the failure: neither waits nor writes
    recording.stop();
    EXPECT_EQ(told.load(), 1);
    const auto r = rows(path("r.csv"));
    EXPECT_GE(r.size(), 3u);
    EXPECT_EQ(r.size(), recording.rowsWritten());
    EXPECT_LT(fs::file_size(path("r.csv")), kLimit);
    EXPECT_EQ(r.back()[2], std::to_string(r.size()));
}

// A reader that stops reading fills the pipe: the writer waits in the
// system, the rows pile up to the bound, and the recording ends there while
// the rows keep being offered without a wait. When the reader goes, the
// writer's blocked write fails instead of ending the program.
TEST_F(FileRecordingTest, AStalledReaderOverflowsTheQueueWithoutWaiting) {
    const std::string fifo = path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    RowFileWriter writer;
    std::string error;
    std::atomic<int> told{0};
    ASSERT_TRUE(writer.open(
        fifo, OutputMode::Replace, [&told] { ++told; }, error, 8))
        << error;
    Row row;
    row.line = std::string(100, 'x');
    for (int i = 0; i < 3000; ++i) writer.push(row);
    EXPECT_TRUE(writer.failed());
    EXPECT_EQ(writer.error(), "cannot write " + fifo + ": the disk has not taken a row for too long");
    EXPECT_LT(writer.rowsWritten(), 3000u);
    ::close(reader);
    writer.close();
    EXPECT_EQ(told.load(), 1);
}

// The decoder runs on its own thread, as the port's monitor does, while this
// thread polls, settles and ends the recording in the middle of the lines.
TEST_F(FileRecordingTest, EndsWhileTheMonitorDecodes) {
    FileRecording recording;
    std::string error;
    ASSERT_TRUE(recording.start(path("r.csv"), feed_, {}, {}, error)) << error;
    std::atomic<bool> done{false};
    std::thread monitor([&] {
        for (int i = 0; i < 300; ++i) receive(reply("0200"));
        done = true;
    });
    for (int i = 0; i < 50 && !done; ++i) {
        recording.pollSent();
        recording.tick();
        std::this_thread::sleep_for(1ms);
    }
    recording.stop();
    monitor.join();
    const auto r = rows(path("r.csv"));
    EXPECT_EQ(r.size(), recording.rowsWritten());
    std::vector<Reading> readings;
    queue_.take(readings);
    EXPECT_EQ(readings.size(), 300u);
}

}  // namespace
}  // namespace quellix::test
