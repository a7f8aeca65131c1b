// The spool of rows not yet acknowledged, in a temporary folder: what a
// restart finds, a torn or damaged file, the limit on disk, a full disk,
// and the queue that keeps only a window of it in memory.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "publish/pendingqueue.h"
#include "publish/spool.h"
#include "tests/support/filesizelimit.h"

namespace quellix::publish {
namespace {

namespace fs = std::filesystem;

Message row(std::uint64_t n) {
    return Message{"lab/a/reading", R"({"poll":)" + std::to_string(n) + R"(,"line":"000001,00:00:000200V"})", false, 0};
}

// The poll a row() payload carries.
std::uint64_t pollOf(const Message& m) { return std::stoull(m.payload.substr(8)); }

std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint64_t> v;
    for (std::uint64_t n = from; n <= to; ++n) v.push_back(n);
    return v;
}

std::vector<fs::path> segmentFiles(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".seg") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

class SpoolTest : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/quellix-spool-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = fs::path(name) / "spool";  // made by the spool itself
    }
    void TearDown() override { fs::remove_all(dir_.parent_path()); }

    std::unique_ptr<Spool> open(std::uint64_t limit = 1 << 20, std::uint64_t segment = 0) {
        SpoolConfig c;
        c.dir = dir_;
        c.limitBytes = limit;
        c.segmentBytes = segment;
        c.say = [this](const std::string& text) { said_.push_back(text); };
        std::string error;
        std::unique_ptr<Spool> s = Spool::open(c, error);
        EXPECT_NE(s, nullptr) << error;
        return s;
    }

    // The polls of every message not yet read, read in order.
    static std::vector<std::uint64_t> readAll(Spool& s) {
        std::vector<std::uint64_t> polls;
        for (Message m; s.read(m);) {
            EXPECT_EQ(m.topic, "lab/a/reading");
            polls.push_back(pollOf(m));
        }
        return polls;
    }

    bool saidSomething(const std::string& part) const {
        return std::any_of(said_.begin(), said_.end(), [&](const auto& s) { return s.find(part) != s.npos; });
    }

    fs::path dir_;
    std::vector<std::string> said_;
};

// A restart finds what was not acknowledged, in order, and numbers new
// rows after it; what it read but did not see acknowledged comes again.
TEST_F(SpoolTest, RestartFindsTheUnacknowledgedInOrderBeforeNewRows) {
    {
        auto s = open();
        for (std::uint64_t n = 1; n <= 50; ++n) {
            Message m = row(n);
            m.retain = n == 15;
            ASSERT_EQ(s->append(m), n);
        }
        EXPECT_EQ(readAll(*s).size(), 50u);
        s->acknowledge(11);  // 1..10 taken by the broker; 11..50 read, not taken
    }
    {
        auto s = open();
        EXPECT_EQ(s->unread(), 40u);
        Message m;
        ASSERT_TRUE(s->read(m));
        EXPECT_EQ(m.seq, 11u);
        EXPECT_EQ(m.payload, row(11).payload);
        for (std::uint64_t n = 51; n <= 60; ++n) ASSERT_EQ(s->append(row(n)), n);
        ASSERT_TRUE(s->read(m) && s->read(m) && s->read(m) && s->read(m));
        EXPECT_EQ(m.seq, 15u);
        EXPECT_TRUE(m.retain);
        EXPECT_EQ(readAll(*s), range(16, 60));
    }
    auto s = open();
    EXPECT_EQ(readAll(*s), range(11, 60));
    s->acknowledge(61);
    s.reset();
    s = open();
    EXPECT_EQ(s->unread(), 0u);
    EXPECT_EQ(s->append(row(61)), 61u);
    EXPECT_TRUE(said_.empty()) << said_.front();
}

// The end of the last segment torn by a crash mid-write, or left with
// zeros or a changed byte: the damaged record is cut off, never read, and
// new records follow the whole ones.
TEST_F(SpoolTest, TornEndIsCutOffNeverSent) {
    struct Case {
        const char* what;
        int whole;  // records left whole of five
        void (*damage)(const fs::path& segment, std::uintmax_t lastRecordAt);
    };
    const Case cases[] = {
        {"cut in the header", 4, [](const fs::path& f, std::uintmax_t at) { fs::resize_file(f, at + 10); }},
        {"cut in the payload", 4, [](const fs::path& f, std::uintmax_t) { fs::resize_file(f, fs::file_size(f) - 3); }},
        {"zeros after it", 5, [](const fs::path& f, std::uintmax_t) { fs::resize_file(f, fs::file_size(f) + 64); }},
        {"a byte changed", 4,
         [](const fs::path& f, std::uintmax_t) {
             std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
             io.seekp(static_cast<std::streamoff>(fs::file_size(f) - 2));
             io.put('#');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_);
        said_.clear();
        std::uintmax_t lastAt = 0;
        {
            auto s = open();
            for (std::uint64_t n = 1; n <= 5; ++n) {
                if (n == 5) lastAt = fs::file_size(segmentFiles(dir_).back());
                s->append(row(n));
            }
        }
        c.damage(segmentFiles(dir_).back(), lastAt);
        {
            auto s = open();
            EXPECT_TRUE(saidSomething("torn record")) << (said_.empty() ? "" : said_.front());
            EXPECT_EQ(s->append(row(100)), static_cast<std::uint64_t>(c.whole + 1));
        }
        said_.clear();
        auto s = open();
        EXPECT_TRUE(said_.empty()) << said_.front();
        std::vector<std::uint64_t> expected = range(1, static_cast<std::uint64_t>(c.whole));
        expected.push_back(100);
        EXPECT_EQ(readAll(*s), expected);
        EXPECT_EQ(s->dropped(), 0u);
    }
}

// Damage inside an older segment: the rest of that segment is lost and
// counted, and reading goes on with the next one.
TEST_F(SpoolTest, DamagedOlderSegmentIsSkippedAndCounted) {
    {
        auto s = open(1 << 20, 1024);
        for (std::uint64_t n = 1; n <= 200; ++n) s->append(row(n));
    }
    const std::vector<fs::path> files = segmentFiles(dir_);
    ASSERT_GE(files.size(), 4u);
    {
        std::fstream io(files[1], std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(static_cast<std::streamoff>(fs::file_size(files[1]) / 2));
        io.put('#');
    }
    auto s = open(1 << 20, 1024);
    const std::vector<std::uint64_t> polls = readAll(*s);
    EXPECT_TRUE(saidSomething("damaged"));
    EXPECT_GT(s->dropped(), 0u);
    EXPECT_EQ(polls.size() + s->dropped(), 200u);
    EXPECT_TRUE(std::is_sorted(polls.begin(), polls.end()));
    EXPECT_EQ(polls.back(), 200u);
    // The first segment is whole, and the next after the damaged one too.
    const std::uint64_t secondFirst = std::stoull(files[1].stem().string());
    const std::uint64_t thirdFirst = std::stoull(files[2].stem().string());
    EXPECT_EQ(std::vector<std::uint64_t>(polls.begin(), polls.begin() + static_cast<long>(secondFirst - 1)),
              range(1, secondFirst - 1));
    EXPECT_NE(std::find(polls.begin(), polls.end(), thirdFirst), polls.end());
}

// Segments wholly acknowledged are deleted; the one written to stays.
TEST_F(SpoolTest, AcknowledgedSegmentsAreDeleted) {
    auto s = open(1 << 20, 2048);
    for (std::uint64_t n = 1; n <= 300; ++n) s->append(row(n));
    ASSERT_EQ(readAll(*s).size(), 300u);
    const std::size_t before = segmentFiles(dir_).size();
    ASSERT_GE(before, 5u);
    s->acknowledge(151);
    const std::vector<fs::path> left = segmentFiles(dir_);
    EXPECT_LT(left.size(), before);
    // The oldest left still holds row 151; the one after it does not.
    EXPECT_LE(std::stoull(left[0].stem().string()), 151u);
    EXPECT_GT(std::stoull(left[1].stem().string()), 151u);
    EXPECT_EQ(s->segments(), left.size());
    s->acknowledge(301);
    EXPECT_EQ(segmentFiles(dir_).size(), 1u);
    std::uintmax_t onDisk = 0;
    for (const fs::path& f : segmentFiles(dir_)) onDisk += fs::file_size(f);
    EXPECT_EQ(s->bytes(), onDisk);
}

// Beyond the limit the oldest segments go: their rows not yet read are
// counted, the newest are kept in order, and the disk holds no more than
// the limit.
TEST_F(SpoolTest, BeyondTheLimitTheOldestGoCounted) {
    constexpr std::uint64_t kLimit = 16 * 1024;
    auto s = open(kLimit, 2048);
    for (std::uint64_t n = 1; n <= 1000; ++n) {
        s->append(row(n));
        while (s->dropBeyondLimit()) {}
        ASSERT_LE(s->bytes(), kLimit);
    }
    std::uintmax_t onDisk = 0;
    for (const fs::path& f : segmentFiles(dir_)) onDisk += fs::file_size(f);
    EXPECT_EQ(onDisk, s->bytes());
    const std::uint64_t dropped = s->dropped();
    EXPECT_GT(dropped, 500u);
    EXPECT_EQ(readAll(*s), range(dropped + 1, 1000));
}

TEST_F(SpoolTest, OneProgramAtATime) {
    auto first = open();
    SpoolConfig c;
    c.dir = dir_;
    std::string error;
    EXPECT_EQ(Spool::open(c, error), nullptr);
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    first.reset();
    EXPECT_NE(Spool::open(c, error), nullptr) << error;
}

// A damaged position file: everything kept is sent again, a repeat rather
// than a loss.
TEST_F(SpoolTest, DamagedPositionSendsEverythingKeptAgain) {
    {
        auto s = open();
        for (std::uint64_t n = 1; n <= 10; ++n) s->append(row(n));
        readAll(*s);
        s->acknowledge(6);
    }
    std::ofstream(dir_ / "acked", std::ios::binary | std::ios::trunc) << "garbage garbage!";
    auto s = open();
    EXPECT_TRUE(saidSomething("damaged"));
    EXPECT_EQ(readAll(*s), range(1, 10));
}

// A write the disk refuses is undone whole: said once, the row counted,
// and writing goes on once there is room, with no torn record left.
TEST_F(SpoolTest, FullDiskIsSaidAndWritingGoesOnWhenThereIsRoom) {
    auto s = open(1 << 20, 1 << 20);
    for (std::uint64_t n = 1; n <= 5; ++n) s->append(row(n));
    const std::uintmax_t size = fs::file_size(segmentFiles(dir_).back());
    const std::uintmax_t record = size / 5;
    {
        quellix::test::FileSizeLimit full(size + record + record / 2);
        EXPECT_EQ(s->append(row(6)), 6u);
        EXPECT_EQ(s->append(row(7)), std::nullopt);  // half of it would fit
        EXPECT_EQ(s->append(row(8)), std::nullopt);
    }
    EXPECT_EQ(fs::file_size(segmentFiles(dir_).back()), size + record);
    EXPECT_EQ(std::count_if(said_.begin(), said_.end(),
                            [](const auto& t) { return t.find("cannot write the spool") != t.npos; }),
              1);
    EXPECT_EQ(s->append(row(9)), 7u);
    EXPECT_TRUE(saidSomething("written again"));
    s.reset();
    said_.clear();
    s = open(1 << 20, 1 << 20);
    EXPECT_TRUE(said_.empty()) << said_.front();
    EXPECT_EQ(readAll(*s), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 9}));
}

// Hands out everything the queue has, acknowledging each as it goes, and
// gives the polls in the order they went; memory never holds more than the
// window.
std::vector<std::uint64_t> drain(PendingQueue& q) {
    std::vector<std::uint64_t> polls;
    int mid = 0;
    while (Message* m = q.next(100)) {
        polls.push_back(pollOf(*m));
        q.handed(++mid);
        EXPECT_TRUE(q.acknowledged(mid));
        EXPECT_LE(q.held(), PendingQueue::kSpoolWindow);
    }
    return polls;
}

// An outage long beyond the memory window, and a restart in the middle of
// it with rows handed out but not acknowledged (one acknowledged out of
// order): after it, every row not acknowledged comes first, in order, then
// the new ones.
TEST_F(SpoolTest, QueueOverSpoolRestartMidOutageKeepsOrder) {
    {
        PendingQueue q(10, open());
        for (std::uint64_t n = 1; n <= 3000; ++n) {
            q.push(row(n));
            ASSERT_LE(q.held(), PendingQueue::kSpoolWindow);
        }
        EXPECT_EQ(q.size(), 3000u);
        EXPECT_EQ(q.dropped(), 0u);  // the spool's limit, not the memory bound
        for (int mid = 1; mid <= 100; ++mid) {
            ASSERT_NE(q.next(100), nullptr);
            q.handed(mid);
        }
        for (int mid = 1; mid <= 49; ++mid) EXPECT_TRUE(q.acknowledged(mid));
        EXPECT_TRUE(q.acknowledged(51));
    }
    PendingQueue q(10, open());
    EXPECT_EQ(q.size(), 2951u);
    for (std::uint64_t n = 3001; n <= 3100; ++n) q.push(row(n));
    // 51 was taken, but after 50, which was not: it comes again, once.
    EXPECT_EQ(drain(q), range(50, 3100));
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.acknowledgedCount(), 3051u);
}

// Beyond the spool's limit the oldest waiting rows go, counted, but never
// one the library already has; the count adds up at every moment.
TEST_F(SpoolTest, QueueOverSpoolDropsTheOldestWaitingNeverTheLibrarys) {
    PendingQueue q(10, open(8 * 1024, 1024));
    for (std::uint64_t n = 1; n <= 5; ++n) q.push(row(n));
    ASSERT_EQ(pollOf(*q.next(100)), 1u);
    q.handed(1);
    ASSERT_EQ(pollOf(*q.next(100)), 2u);
    q.handed(2);
    for (std::uint64_t n = 6; n <= 2000; ++n) {
        q.push(row(n));
        ASSERT_EQ(q.size() + q.dropped(), n);
    }
    EXPECT_GT(q.dropped(), 1000u);
    EXPECT_TRUE(q.acknowledged(2));
    EXPECT_TRUE(q.acknowledged(1));
    const std::uint64_t dropped = q.dropped();
    const std::vector<std::uint64_t> rest = drain(q);
    EXPECT_EQ(rest, range(2000 - rest.size() + 1, 2000));
    EXPECT_EQ(rest.size() + dropped + 2, 2000u);
}

// A broker that keeps up costs the disk nothing; a row held in memory
// alone past the wait goes to disk at once; a stop writes what memory held
// alone, so the next run has it.
TEST_F(SpoolTest, QueueWritesOnlyWhatTheBrokerDidNotTakeInTime) {
    {
        std::shared_ptr<Spool> spool = open();
        PendingQueue q(10, spool, std::chrono::hours(1));
        for (std::uint64_t n = 1; n <= 10; ++n) q.push(row(n));
        for (int mid = 1; mid <= 5; ++mid) {
            ASSERT_EQ(pollOf(*q.next(100)), static_cast<std::uint64_t>(mid));
            q.handed(mid);
            ASSERT_TRUE(q.acknowledged(mid));
        }
        EXPECT_EQ(spool->bytes(), 0u);
        EXPECT_EQ(q.size(), 5u);
    }
    {
        std::shared_ptr<Spool> spool = open();
        EXPECT_EQ(spool->unread(), 5u);
        PendingQueue q(10, spool, std::chrono::milliseconds(0));
        const std::uint64_t before = spool->bytes();
        q.push(row(11));
        EXPECT_GT(spool->bytes(), before);
        EXPECT_EQ(drain(q), range(6, 11));
    }
    auto s = open();
    EXPECT_EQ(s->unread(), 0u);
}

// A full disk: rows wait in memory alone up to the window, beyond it the
// newest are dropped and counted; once there is room, what waited goes to
// disk in order.
TEST_F(SpoolTest, QueueKeepsRowsInMemoryWhileTheDiskIsFull) {
    std::shared_ptr<Spool> spool = open(1 << 20, 1 << 20);
    {
        PendingQueue q(10, spool, std::chrono::milliseconds(0));
        {
            quellix::test::FileSizeLimit full(0);
            for (std::uint64_t n = 1; n <= PendingQueue::kSpoolWindow + 5; ++n) q.push(row(n));
            EXPECT_EQ(spool->bytes(), 0u);
            EXPECT_EQ(q.size(), PendingQueue::kSpoolWindow);
            EXPECT_EQ(q.dropped(), 5u);
        }
        EXPECT_TRUE(saidSomething("cannot write the spool"));
        q.push(row(2000));
        EXPECT_TRUE(saidSomething("written again"));
    }
    spool.reset();
    auto s = open(1 << 20, 1 << 20);
    std::vector<std::uint64_t> expected = range(1, PendingQueue::kSpoolWindow);
    expected.push_back(2000);
    EXPECT_EQ(readAll(*s), expected);
}

}  // namespace
}  // namespace quellix::publish
