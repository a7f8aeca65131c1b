// The path of the completed lines: the decoder writes the window's model and
// the recording display as one, each completed line reaches the queue as
// values (none for a line that is not 20 bytes long, whatever the fields
// still show), the queue is bounded, and a recorder may be attached and
// detached while the decoder runs on another thread.
#include "core/readingfeed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/fieldmodel.h"
#include "core/memorysource.h"
#include "core/teedisplay.h"

namespace quellix::test {
namespace {

// The window's side of the path, as the window wires it.
struct Path {
    ReadingQueue queue;
    ReadingFeed feed{queue};
    RecordingDisplay watch{feed};
    FieldModel fields;
    TeeDisplay display{fields, watch};
    LineDecoder decoder;

    explicit Path(std::size_t capacity = ReadingQueue::kCapacity) : queue(capacity) {}

    void receive(const std::string& bytes) {
        MemorySource source(bytes);
        decoder.receive(source, display);
    }
};

std::string reply(const char* hex) { return std::string("000001,12:00:00") + hex + "V\r"; }

TEST(ReadingFeed, EveryCompletedLineArrivesAsValues) {
    Path path;
    // A 20-byte line, then a short one in the same pass: the window's hex
    // field keeps 03FF for it, but it carries no reading.
    path.receive(reply("0200") + reply("03FF") + "short\r");
    std::vector<Reading> readings;
    EXPECT_EQ(path.queue.take(readings), 0u);
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_EQ(readings[0].reading, 0x0200);
    EXPECT_EQ(readings[0].level, levelOf(voltsOf(0x0200)));
    EXPECT_EQ(readings[1].reading, 0x03FF);
    EXPECT_EQ(readings[1].volts, 5.0F);
    EXPECT_EQ(readings[2].length, 5u);
    EXPECT_FALSE(readings[2].reading.has_value());
    EXPECT_EQ(path.fields.field(Field::Hex), "03FF");
    EXPECT_EQ(path.fields.field(Field::Length), "5");
    EXPECT_LE(readings[0].at.mono, readings[2].at.mono);
    path.queue.take(readings);
    EXPECT_TRUE(readings.empty());
}

TEST(ReadingQueue, DropsAndCountsBeyondItsCapacity) {
    ReadingQueue queue(3);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(queue.push(Reading{{}, static_cast<std::size_t>(i), {}, 0.0F, 0.0F}), i < 3);
    std::vector<Reading> readings;
    EXPECT_EQ(queue.take(readings), 2u);
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_EQ(readings[2].length, 2u);
    EXPECT_TRUE(queue.push(Reading{}));
    EXPECT_EQ(queue.take(readings), 0u);
    EXPECT_EQ(readings.size(), 1u);
}

// The monitor decodes while the window attaches recorders, polls, takes the
// queue and detaches again; no line is lost to the queue, and a recorder
// detached can be finished and destroyed at once.
TEST(ReadingFeed, RecordersComeAndGoWhileLinesArrive) {
    Path path;
    constexpr int kPasses = 400;
    std::atomic<bool> done{false};
    std::thread monitor([&] {
        for (int i = 0; i < kPasses; ++i) path.receive(reply(i % 2 == 0 ? "0200" : "0300"));
        done = true;
    });
    std::size_t taken = 0;
    std::uint64_t recorded = 0;
    std::vector<Reading> readings;
    while (!done) {
        auto recorder = std::make_unique<SharedReplyLedger>(Stamp::now());
        recorder->setSink([&recorded](const Row& row) { recorded += row.reading ? 1 : 0; });
        path.feed.attach(recorder.get());
        recorder->pollSent();
        path.queue.take(readings);
        taken += readings.size();
        path.feed.attach(nullptr);
        recorder->finish();
    }
    monitor.join();
    path.queue.take(readings);
    taken += readings.size();
    EXPECT_EQ(taken, static_cast<std::size_t>(kPasses));
    EXPECT_LE(recorded, static_cast<std::uint64_t>(kPasses));
    EXPECT_EQ(path.feed.latestPoll(), 0u);

    // How many lines met an attached recorder is up to the threads' timing;
    // one attached after all that gets the next line, as one row.
    std::uint64_t last = 0;
    auto recorder = std::make_unique<SharedReplyLedger>(Stamp::now());
    recorder->setSink([&last](const Row& row) { last += row.reading ? 1 : 0; });
    path.feed.attach(recorder.get());
    recorder->pollSent();
    path.receive(reply("03FF"));
    path.feed.attach(nullptr);
    recorder->finish();
    EXPECT_EQ(last, 1u);
}

}  // namespace
}  // namespace quellix::test
