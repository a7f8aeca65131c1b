// A recording's files in turn: what --rotate's text means, what each file is
// called, where the local day and hour end, and an output that gives way to
// the next file by size and by the rows' own dates (the first file's date
// from an injected clock), each new file with the header, no row split or
// lost across the change. On every system.
#include "output/rotation.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "output/output.h"

namespace quellix::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

// A moment on the local clock, whatever the machine's time zone.
Clock::time_point local(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&fields));
}

TEST(Rotation, ParsesPeriodsSizesAndBoth) {
    struct Case {
        const char* text;
        bool good;
        Rotation rotation;
    };
    constexpr std::uint64_t kMiB = 1024 * 1024;
    for (const Case& c : {
             Case{"daily", true, {RotationPeriod::Daily, 0}},
             Case{"hourly", true, {RotationPeriod::Hourly, 0}},
             Case{"100M", true, {RotationPeriod::None, 100 * kMiB}},
             Case{"1k", true, {RotationPeriod::None, 1024}},
             Case{"4096", true, {RotationPeriod::None, 4096}},
             Case{"2G", true, {RotationPeriod::None, 2048 * kMiB}},
             Case{"daily,100M", true, {RotationPeriod::Daily, 100 * kMiB}},
             Case{"64k,hourly", true, {RotationPeriod::Hourly, 64 * 1024}},
             Case{"", false, {}},
             Case{"weekly", false, {}},
             Case{"0", false, {}},
             Case{"512", false, {}},  // below the header's room
             Case{"10X", false, {}},
             Case{"1.5M", false, {}},
             Case{"-5M", false, {}},
             Case{"M", false, {}},
             Case{"daily,hourly", false, {}},
             Case{"1M,2M", false, {}},
             Case{"daily,", false, {}},
             Case{",daily", false, {}},
             Case{"daily,1M,2M", false, {}},
             Case{"99999999999G", false, {}},
         }) {
        SCOPED_TRACE(c.text);
        Rotation parsed{RotationPeriod::Daily, 7};
        ASSERT_EQ(parseRotation(c.text, parsed), c.good);
        // A refused text leaves what was there.
        const Rotation before{RotationPeriod::Daily, 7};
        EXPECT_EQ(parsed, c.good ? c.rotation : before);
    }
}

TEST(Rotation, NamesTheDateAndTheIndexBeforeTheExtension) {
    struct Case {
        const char* pattern;
        const char* stamp;
        unsigned index;
        const char* name;
    };
    for (const Case& c : {
             Case{"rows.csv", "", 0, "rows.csv"},
             Case{"rows.csv", "", 2, "rows.2.csv"},
             Case{"rows", "", 1, "rows.1"},
             Case{".rows", "", 1, ".rows.1"},
             Case{"/var/lib.d/rows", "", 1, "/var/lib.d/rows.1"},
             Case{"C:\\lab.d\\rows", "", 3, "C:\\lab.d\\rows.3"},
             Case{"b-{date}.csv", "2026-12-18", 0, "b-2026-12-18.csv"},
             Case{"{date}/b-{date}.csv", "2026-12-18T14", 1, "2026-12-18T14/b-2026-12-18T14.1.csv"},
             Case{"b.tar.gz", "", 1, "b.tar.1.gz"},
         }) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(rotatedName(c.pattern, c.stamp, c.index), c.name);
    }
}

TEST(Rotation, APeriodEndsWhereTheNextLocalDayOrHourBegins) {
    struct Case {
        RotationPeriod period;
        Clock::time_point at;
        const char* stamp;
        Clock::time_point end;
    };
    for (const Case& c : {
             Case{RotationPeriod::Daily, local(2026, 12, 18, 0, 0), "2026-12-18", local(2026, 12, 19, 0, 0)},
             Case{RotationPeriod::Daily, local(2026, 12, 18, 23, 59, 59), "2026-12-18", local(2026, 12, 19, 0, 0)},
             Case{RotationPeriod::Daily, local(2026, 12, 31, 23, 30), "2026-12-31", local(2027, 1, 1, 0, 0)},
             Case{RotationPeriod::Daily, local(2028, 2, 28, 12, 0), "2028-02-28", local(2028, 2, 29, 0, 0)},
             Case{RotationPeriod::Hourly, local(2026, 12, 18, 14, 30), "2026-12-18T14", local(2026, 12, 18, 15, 0)},
             Case{RotationPeriod::Hourly, local(2026, 12, 18, 23, 0), "2026-12-18T23", local(2026, 12, 19, 0, 0)},
         }) {
        SCOPED_TRACE(c.stamp);
        const Period p = periodOf(c.period, c.at);
        EXPECT_EQ(p.stamp, c.stamp);
        EXPECT_EQ(p.end, c.end);
    }
    const Period none = periodOf(RotationPeriod::None, local(2026, 12, 18, 12, 0));
    EXPECT_EQ(none.stamp, "");
    EXPECT_EQ(none.end, Clock::time_point::max());
}

class RotatingOutput : public testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        for (int tries = 0; tries < 100 && dir_.empty(); ++tries) {
            const fs::path name = fs::temp_directory_path() / ("quellix-rotation-" + std::to_string(random()));
            if (fs::create_directory(name)) dir_ = name;
        }
        ASSERT_FALSE(dir_.empty()) << "cannot make a folder for the test";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The rows of a file after its header, which it must begin with.
    static std::vector<std::string> rowsOf(const std::string& file) {
        const std::string text = read(file);
        EXPECT_EQ(text.rfind(kHeader, 0), 0u) << file << " begins without the header";
        std::vector<std::string> rows;
        std::istringstream lines(text.substr(std::min(text.size(), kHeader.size())));
        for (std::string line; std::getline(lines, line);) rows.push_back(line);
        EXPECT_TRUE(text.empty() || text.back() == '\n') << file << " ends in a row cut short";
        return rows;
    }

    static inline const std::string kHeader = "time,row\n";
    fs::path dir_;
};

// Rows of 40 bytes into files of 1 kB: each file as full as a whole row
// more allows, every row whole in one file, in order. A recorder started
// again (files kept) goes on in the last file, never an earlier one; a row
// larger than a file goes alone into a file of its own.
TEST_F(RotatingOutput, BySizeEveryFileWholeAndUnderTheLimit) {
    constexpr std::size_t kLimit = 1024;
    Output::Switching switching;
    switching.rotation.maxBytes = kLimit;
    const auto rowText = [](int n) {
        std::string row = "row " + std::to_string(n) + ",";
        return row + std::string(39 - row.size(), 'x') + "\n";
    };
    int next = 0;
    for (int run = 0; run < 2; ++run) {
        Output out;
        std::string error;
        ASSERT_TRUE(out.open(path("rows.csv"), OutputMode::Append, switching, error)) << error;
        ASSERT_TRUE(out.begin(kHeader, error)) << error;
        for (int i = 0; i < 60; ++i, ++next) ASSERT_TRUE(out.writeRow(rowText(next), Clock::now(), error)) << error;
    }
    {
        Output out;
        std::string error;
        ASSERT_TRUE(out.open(path("rows.csv"), OutputMode::Append, switching, error)) << error;
        ASSERT_TRUE(out.begin(kHeader, error)) << error;
        ASSERT_TRUE(out.writeRow(std::string(2000, 'L') + "\n", Clock::now(), error)) << error;
        ASSERT_TRUE(out.writeRow(rowText(next), Clock::now(), error)) << error;
    }
    // 25 rows of 40 bytes and the header fill 1009 of 1024 bytes: the
    // second run goes on in the third file, the big row has the sixth.
    const std::vector<std::size_t> expected = {25, 25, 25, 25, 20, 1, 1};
    std::vector<std::string> all;
    for (unsigned index = 0; index < expected.size(); ++index) {
        const std::string file = path(rotatedName("rows.csv", "", index));
        SCOPED_TRACE(file);
        const std::vector<std::string> rows = rowsOf(file);
        EXPECT_EQ(rows.size(), expected[index]);
        if (index != 5) {
            EXPECT_LE(fs::file_size(file), kLimit);
        }
        all.insert(all.end(), rows.begin(), rows.end());
    }
    EXPECT_FALSE(fs::exists(path(rotatedName("rows.csv", "", 7))));
    ASSERT_EQ(all.size(), 122u);
    for (int n = 0; n < 120; ++n) EXPECT_EQ(all[static_cast<std::size_t>(n)], rowText(n).substr(0, 39));
    EXPECT_EQ(all[120].size(), 2000u);
    EXPECT_EQ(all[121], rowText(120).substr(0, 39));
}

// The first file is named by the injected clock, each later one by its
// rows' own times: a row stamped in a new day or hour begins its file. A
// row stamped before the file now open (a gap, stamped when the device went
// away) stays in it: a file let go is not taken up again.
TEST_F(RotatingOutput, ByTheRowsDatesFromAnInjectedClock) {
    struct Case {
        const char* what;
        RotationPeriod period;
        Clock::time_point start;
        std::vector<std::pair<const char*, int>> files;  // name, rows
    };
    for (const Case& c : {
             Case{"daily over midnight",
                  RotationPeriod::Daily,
                  local(2026, 12, 18, 23, 59),
                  {{"b-2026-12-18.csv", 3}, {"b-2026-12-19.csv", 7}}},
             Case{"daily over the year's end",
                  RotationPeriod::Daily,
                  local(2026, 12, 31, 23, 59),
                  {{"b-2026-12-31.csv", 3}, {"b-2027-01-01.csv", 7}}},
             Case{"hourly",
                  RotationPeriod::Hourly,
                  local(2026, 12, 18, 13, 59),
                  {{"b-2026-12-18T13.csv", 3}, {"b-2026-12-18T14.csv", 7}}},
         }) {
        SCOPED_TRACE(c.what);
        Output::Switching switching;
        switching.rotation.period = c.period;
        switching.clock = [&c] { return c.start; };
        {
            Output out;
            std::string error;
            ASSERT_TRUE(out.open(path("b-{date}.csv"), OutputMode::New, switching, error)) << error;
            EXPECT_EQ(out.name(), path(c.files.front().first));
            ASSERT_TRUE(out.begin(kHeader, error)) << error;
            // Every 20 s from the start: the fourth row is the next period's.
            for (int i = 0; i < 9; ++i) {
                const std::string row = "row " + std::to_string(i) + "\n";
                ASSERT_TRUE(out.writeRow(row, c.start + i * 20s, error)) << error;
            }
            ASSERT_TRUE(out.writeRow("late gap\n", c.start + 10s, error)) << error;
            EXPECT_EQ(out.name(), path(c.files.back().first));
        }
        int row = 0;
        for (const auto& [name, count] : c.files) {
            const std::vector<std::string> rows = rowsOf(path(name));
            ASSERT_EQ(rows.size(), static_cast<std::size_t>(count)) << name;
            for (int i = 0; i < count - (name == c.files.back().first ? 1 : 0); ++i, ++row)
                EXPECT_EQ(rows[static_cast<std::size_t>(i)], "row " + std::to_string(row)) << name;
            fs::remove(path(name));
        }
        EXPECT_EQ(row, 9);
        EXPECT_TRUE(fs::is_empty(dir_));
    }
}

}  // namespace
}  // namespace quellix::test
