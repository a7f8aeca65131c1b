// The window's field model on its own: what the decoder's thread writes, what
// the window's thread takes, and the read-error wait. Plain C++ with no
// window, so the thread-sanitizer build runs these too; the tests with two
// threads are the ones it is there for.
#include "core/fieldmodel.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/memorysource.h"
#include "tests/support/memorydisplay.h"

namespace quellix::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kLastLine = static_cast<std::size_t>(Field::LastLine);
constexpr auto kLength = static_cast<std::size_t>(Field::Length);
constexpr auto kHex = static_cast<std::size_t>(Field::Hex);
constexpr auto kReading = static_cast<std::size_t>(Field::Reading);
constexpr auto kVolts = static_cast<std::size_t>(Field::Volts);
constexpr auto kLevel = static_cast<std::size_t>(Field::Level);

// Polls pred until it holds or limit passes: a thread may take a while to get
// going on a busy machine, so the bound is generous and only a fault meets it.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Changes and refreshes, on one thread.

TEST(FieldModelChanges, OnlyTheFirstChangeAfterATakeSchedulesARefresh) {
    FieldModel model;
    int scheduled = 0;
    model.setChangeHook([&scheduled] { ++scheduled; });
    model.clearLine();
    for (int i = 0; i < 100; ++i) {
        model.appendLine('x');
    }
    model.setField(Field::Hex, "03FF");
    EXPECT_EQ(scheduled, 1);
    model.take();
    model.setField(Field::Reading, "1023");
    EXPECT_EQ(scheduled, 2);
}

// A window that takes changes and promises to come back while they keep
// coming is not asked again; once a take finds nothing, the next change asks
// again, so no change is ever left unshown.
TEST(FieldModelChanges, TakeAndWatchHandsTheSchedulingToTheWindowWhileChangesCome) {
    FieldModel model;
    int scheduled = 0;
    model.setChangeHook([&scheduled] { ++scheduled; });
    model.setField(Field::Hex, "03FF");
    EXPECT_EQ(scheduled, 1);
    EXPECT_TRUE(model.takeAndWatch().any());
    model.setField(Field::Hex, "0200");
    EXPECT_EQ(scheduled, 1);  // the window comes back by itself
    EXPECT_EQ(model.takeAndWatch().fields[kHex], "0200");
    EXPECT_FALSE(model.takeAndWatch().any());
    model.setField(Field::Hex, "0201");
    EXPECT_EQ(scheduled, 2);  // quiet again: the first change asks at once
}

TEST(FieldModelChanges, TakeGivesOnlyWhatChanged) {
    FieldModel model;
    model.setField(Field::Volts, "5");
    model.activateTerminal();
    FieldModel::Changes first = model.take();
    EXPECT_FALSE(first.line);
    EXPECT_EQ(first.fields[kVolts], "5");
    EXPECT_FALSE(first.fields[kLevel]);
    EXPECT_TRUE(first.activateTerminal);
    // Taken once, a change is gone.
    FieldModel::Changes second = model.take();
    EXPECT_FALSE(second.fields[kVolts]);
    EXPECT_FALSE(second.activateTerminal);
}

// The window knows a line completed by the length field in a take: a steady
// device repeats every text, and its lines must still show, or its figures
// would look stale. A pass with bytes but no CR completes nothing and carries
// no length.
TEST(FieldModelChanges, EveryCompletedLineCarriesItsLengthEvenWhenTheTextsRepeat) {
    FieldModel model;
    MemorySource first("000001,00:00:0003FFV\r");
    receive(first, model);
    EXPECT_EQ(model.takeAndWatch().fields[kLength], "20");
    for (int pass = 0; pass < 2; ++pass) {
        MemorySource same("000001,00:00:0003FFV\r");
        receive(same, model);
        EXPECT_EQ(model.takeAndWatch().fields[kLength], "20");
    }
    MemorySource partial("000002,00:00:");
    receive(partial, model);
    const FieldModel::Changes changes = model.takeAndWatch();
    EXPECT_TRUE(changes.line);
    EXPECT_FALSE(changes.fields[kLength]);
}

// Reading a field neither takes its change nor depends on one: it gives what
// the last write left, before and after the window took it.
TEST(FieldModelChanges, FieldGivesTheTextNowWhetherOrNotTaken) {
    FieldModel model;
    EXPECT_EQ(model.field(Field::Reading), "");
    MemorySource reply("000001,00:00:0003FFV\r");
    receive(reply, model);
    EXPECT_EQ(model.field(Field::Reading), "1023");
    EXPECT_EQ(model.field(Field::LastLine), "000001,00:00:0003FFV");
    EXPECT_EQ(model.take().fields[kReading], "1023");  // still there to take
    model.setField(Field::Reading, "0");
    EXPECT_EQ(model.field(Field::Reading), "0");
    EXPECT_EQ(model.field(Field::Hex), "03FF");  // untouched since
}

// ---------------------------------------------------------------------------
// The line field.

TEST(FieldModelLine, IsAZeroTerminatedByteText) {
    FieldModel model;
    for (const std::uint8_t b : {std::uint8_t{'A'}, std::uint8_t{0}, std::uint8_t{0xFF}, std::uint8_t{'\n'}}) {
        model.appendLine(b);
    }
    std::string line;
    model.line(line);
    EXPECT_EQ(line, "A\xFF\n");
    model.clearLine();
    model.line(line);
    EXPECT_TRUE(line.empty());
    EXPECT_EQ(model.take().line, "");
}

TEST(FieldModelLine, UserTextReplacesTheLineWithoutARefresh) {
    FieldModel model;
    int scheduled = 0;
    model.setChangeHook([&scheduled] { ++scheduled; });
    model.setLineFromUser("typed");
    EXPECT_EQ(scheduled, 0);
    model.appendLine('!');
    std::string line;
    model.line(line);
    EXPECT_EQ(line, "typed!");
}

// ---------------------------------------------------------------------------
// The read-error wait.

TEST(FieldModelReadError, WaitsForTheAnswer) {
    FieldModel model;
    std::atomic<int> asked{0};
    model.setReadErrorHook([&asked] { ++asked; });
    std::atomic<bool> returned{false};
    std::thread decoder([&] {
        model.readError();
        returned = true;
    });
    EXPECT_TRUE(eventually([&] { return model.readErrorWaiting(); }));
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(returned);
    model.dismissReadError();
    decoder.join();
    EXPECT_EQ(asked.load(), 1);
    EXPECT_FALSE(model.readErrorWaiting());
}

TEST(FieldModelReadError, ReleaseLetsAWaitingDecoderGoAndStopsFurtherWaits) {
    FieldModel model;
    std::atomic<int> errors{0};
    std::thread decoder([&] {
        model.readError();
        ++errors;
        // While released, later errors do not wait at all.
        model.readError();
        ++errors;
    });
    EXPECT_TRUE(eventually([&] { return model.readErrorWaiting(); }));
    model.release();
    decoder.join();
    EXPECT_EQ(errors.load(), 2);
    model.unrelease();
    std::thread again([&] { model.readError(); });
    EXPECT_TRUE(eventually([&] { return model.readErrorWaiting(); }));
    model.dismissReadError();
    again.join();
}

// However the close and the read error meet (the release before the decoder
// asks, while it calls the hook, or while it waits), the decoder goes on and
// nobody is left waiting for a message that no one will answer.
TEST(FieldModelReadError, ReleaseLetsTheDecoderGoWhateverTheTiming) {
    FieldModel model;
    std::atomic<int> asked{0};
    model.setReadErrorHook([&asked] { ++asked; });
    constexpr int kRounds = 150;
    for (int round = 0; round < kRounds; ++round) {
        model.unrelease();
        std::atomic<bool> returned{false};
        std::thread decoder([&] {
            model.readError();
            returned = true;
        });
        if (round % 3 == 1) {
            std::this_thread::yield();
        } else if (round % 3 == 2) {
            EXPECT_TRUE(eventually([&] { return model.readErrorWaiting(); })) << "round " << round;
        }
        model.release();
        decoder.join();
        EXPECT_TRUE(returned);
        EXPECT_FALSE(model.readErrorWaiting());
    }
    // Every third round waited for certain; the others may have come too late.
    EXPECT_GE(asked.load(), kRounds / 3);
}

// ---------------------------------------------------------------------------
// The decoder's thread and the window's thread at once.

TEST(FieldModelThreads, ConcurrentWritesAndTakesLoseNothing) {
    FieldModel model;
    constexpr std::size_t kBytes = 20000;
    std::thread writer([&model] {
        for (std::size_t i = 0; i < kBytes; ++i) {
            model.appendLine('a');
        }
    });
    std::size_t lastSeen = 0;
    while (lastSeen < kBytes) {
        if (auto changes = model.take(); changes.line) {
            EXPECT_GE(changes.line->size(), lastSeen);
            lastSeen = changes.line->size();
        }
        std::this_thread::yield();
    }
    writer.join();
    EXPECT_EQ(lastSeen, kBytes);
}

// The window's side as the window runs it: asleep until the change hook asks
// for a refresh; then it takes with takeAndWatch and, while takes find
// something, comes back by itself after its refresh period without being
// asked. What it took is merged into what it shows.
class WindowSide {
public:
    explicit WindowSide(FieldModel& model) : model_(model) {
        model_.setChangeHook([this] {
            ++asked_;
            {
                std::lock_guard lock(mutex_);
                requested_ = true;
            }
            wake_.notify_one();
        });
        model_.setReadErrorHook([this] {
            {
                std::lock_guard lock(mutex_);
                errorShown_ = true;
            }
            wake_.notify_one();
        });
    }

    // Serves the model until stop() and until nothing is left to take: no
    // request outstanding and no promise to come back.
    void run() {
        bool watching = false;
        for (;;) {
            bool answer = false;
            {
                std::unique_lock lock(mutex_);
                const auto woken = [this] { return requested_ || errorShown_ || stopping_; };
                if (watching) {
                    wake_.wait_for(lock, 1ms, woken);
                } else {
                    wake_.wait(lock, woken);
                }
                if (stopping_ && !requested_ && !errorShown_ && !watching) return;
                requested_ = false;
                answer = std::exchange(errorShown_, false);
            }
            // The user answers the message the window shows for a read error.
            if (answer && model_.readErrorWaiting()) {
                ++answered_;
                model_.dismissReadError();
            }
            FieldModel::Changes changes = model_.takeAndWatch();
            ++takes_;
            watching = changes.any();
            show(changes);
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
    }

    // Only after run() has returned.
    const std::array<std::string, FieldModel::kFieldCount>& fields() const { return fields_; }
    const std::string& line() const { return line_; }
    // Every last line and hex field shown at some moment.
    const std::vector<std::string>& lastLines() const { return lastLines_; }
    const std::vector<std::string>& hexFields() const { return hexFields_; }
    int asked() const { return asked_; }
    int takes() const { return takes_; }
    int answered() const { return answered_; }

private:
    void show(const FieldModel::Changes& changes) {
        if (changes.line) line_ = *changes.line;
        for (std::size_t i = 0; i < changes.fields.size(); ++i) {
            if (changes.fields[i]) fields_[i] = *changes.fields[i];
        }
        if (changes.fields[kLastLine]) lastLines_.push_back(fields_[kLastLine]);
        if (changes.fields[kHex]) hexFields_.push_back(fields_[kHex]);
    }

    FieldModel& model_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
    bool errorShown_ = false;
    bool stopping_ = false;
    std::atomic<int> asked_{0};
    int takes_ = 0;
    int answered_ = 0;
    std::string line_;
    std::array<std::string, FieldModel::kFieldCount> fields_;
    std::vector<std::string> lastLines_;
    std::vector<std::string> hexFields_;
};

const std::string kLineA = "000001,12:00:0003FFV";
const std::string kLineB = "000002,12:00:000200V";
const std::string kLast = "000003,12:00:00FFFFV";

// Notification n of a stream: a few whole replies, ending at a CR.
std::string notification(int n) {
    std::string bytes;
    for (int i = 0; i < 3; ++i) {
        bytes += ((n + i) % 2 == 0 ? kLineA : kLineB) + "\r";
    }
    return bytes;
}

// What the window must show once the decoder is done: the figures of the last
// reply, decoded on its own.
std::array<std::string, FieldModel::kFieldCount> figuresOf(const std::string& bytes) {
    MemorySource source(bytes);
    MemoryDisplay display;
    receive(source, display);
    std::array<std::string, FieldModel::kFieldCount> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = display.field(static_cast<Field>(i));
    return fields;
}

// The decoder streams replies into the model while the window takes them as
// it does: every text the window sees is one a reply wrote (never torn), the
// refresh requests stay coalesced, and when the stream ends the window shows
// its last reply, whichever way the last change and the last take met.
TEST(FieldModelThreads, TheWindowEndsShowingTheLastReplyWhateverTheInterleaving) {
    FieldModel model;
    WindowSide window(model);
    std::thread windowThread([&window] { window.run(); });
    constexpr int kNotifications = 400;
    std::thread decoder([&model] {
        LineDecoder lines;
        for (int n = 0; n < kNotifications; ++n) {
            MemorySource source(notification(n));
            lines.receive(source, model);
            // Notifications come apart, as a port raises them, so the
            // window's takes fall among them and between their writes; now
            // and then the device is quiet for longer than the window's
            // period, so the window goes idle and must be asked again.
            if (n % 4 == 0) std::this_thread::sleep_for(100us);
            if (n % 50 == 0) std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(5ms);
        MemorySource last(kLast + "\r");
        lines.receive(last, model);
    });
    decoder.join();
    window.stop();
    windowThread.join();

    EXPECT_EQ(window.fields(), figuresOf(kLast + "\r"));
    EXPECT_EQ(window.line(), "");
    for (const std::string& shown : window.lastLines()) {
        EXPECT_TRUE(shown == kLineA || shown == kLineB || shown == kLast) << shown;
    }
    for (const std::string& shown : window.hexFields()) {
        EXPECT_TRUE(shown == "03FF" || shown == "0200" || shown == "FFFF") << shown;
    }
    // A request is made only when no refresh is pending, and only a take
    // ends a pending one.
    EXPECT_GE(window.asked(), 1);
    EXPECT_LE(window.asked(), window.takes() + 1);
}

// Hands out replies and fails every seventh read, as a port that loses its
// device now and then does.
class FailingSource final : public ByteSource {
public:
    explicit FailingSource(std::string bytes) : bytes_(std::move(bytes)) {}
    std::int32_t inqueuecount() override { return static_cast<std::int32_t>(bytes_.size() - next_); }
    bool readchar(std::uint8_t& b) override {
        if (++reads_ % 7 == 0) {
            ++failures_;
            return false;
        }
        b = static_cast<std::uint8_t>(bytes_[next_++]);
        return true;
    }
    int failures() const { return failures_; }

private:
    std::string bytes_;
    std::size_t next_ = 0;
    int reads_ = 0;
    int failures_ = 0;
};

// Read errors on the decoder's thread are answered from the window's thread
// while it keeps taking changes: each one holds the decoder until the answer,
// none is lost, and the decoder gets through the whole stream.
TEST(FieldModelThreads, ReadErrorsAreAnsweredFromTheWindowWhileItTakes) {
    FieldModel model;
    WindowSide window(model);
    std::thread windowThread([&window] { window.run(); });
    int failures = 0;
    std::thread decoder([&model, &failures] {
        LineDecoder lines;
        for (int n = 0; n < 40; ++n) {
            FailingSource source(notification(n));
            lines.receive(source, model);
            failures += source.failures();
        }
    });
    decoder.join();
    window.stop();
    windowThread.join();
    EXPECT_GT(failures, 0);
    EXPECT_EQ(window.answered(), failures);
    EXPECT_FALSE(model.readErrorWaiting());
}

}  // namespace
}  // namespace quellix::test
