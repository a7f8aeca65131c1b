// What the reliability tests share: the component running the reading
// decoder on every receive notification, as the window runs it, with a
// display the test thread can read while the monitor writes it; counters of
// what the process holds; and the time limits and sizes, which the
// environment can change.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/decoder.h"
#include "core/fieldmodel.h"
#include "serial/rs232c.h"

namespace quellix::test {

using namespace std::chrono_literals;

// Sanitizers make every step slower and keep freed memory in quarantine, so
// the long loops are shorter there and memory is not compared.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// A whole number from the environment, or fallback.
inline long envNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value > 0 ? value : fallback;
}

// The display of a decoding port: the window's own field model, which the
// decoder writes on the monitor thread while the test reads it on its own,
// seen through a counter of what the tests ask about. Every call goes on to
// the model, which keeps the fields and the line; the counter keeps only its
// tallies and the recent lines, under a lock of its own.
class CountingDisplay final : public Display {
public:
    explicit CountingDisplay(FieldModel& model) : model_(model) {}

    void clearLine() override;
    void appendLine(std::uint8_t b) override;
    void line(std::string& out) const override;
    void lineCompleted(const DecodedLine& line) override;
    void passEnded() override;
    void readError() override;

    std::string field(Field f) const { return model_.field(f); }
    // The completed lines, in order: all of them up to kKeptLines, the most
    // recent ones after that.
    std::vector<std::string> lines() const;
    std::size_t lineCount() const;  // every completed line so far
    std::size_t notifications() const;
    std::size_t readErrors() const;
    std::size_t longestLineField() const;  // the longest the line field grew

private:
    FieldModel& model_;
    mutable std::mutex mutex_;
    static constexpr std::size_t kKeptLines = 1000;
    std::vector<std::string> lines_;
    std::size_t lineCount_ = 0;
    std::size_t notifications_ = 0;
    std::size_t readErrors_ = 0;
    std::size_t lineField_ = 0;  // bytes in the line field now
    std::size_t longest_ = 0;
};

// The component with the window's stored settings, decoding every receive
// notification into its display, as the window's receive handler does.
class DecodingPort {
public:
    DecodingPort();
    ~DecodingPort();
    DecodingPort(const DecodingPort&) = delete;
    DecodingPort& operator=(const DecodingPort&) = delete;

    Trs232c& port() { return port_; }
    CountingDisplay& display() { return display_; }
    bool open(const std::string& path);
    // Failed waits of the monitor running now (0 when none has run a
    // notification yet).
    unsigned failedWaits();
    // Bytes the decoder has taken from the component so far.
    std::uint64_t bytesTaken() const;

private:
    FieldModel model_;
    CountingDisplay display_{model_};
    LineDecoder decoder_;
    Trs232c port_;
    std::atomic<std::uint64_t> taken_{0};
    std::atomic<TObject*> monitor_{nullptr};
};

// Polls pred until it holds or limit passes.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Milliseconds taken by f.
template <class F>
double millisecondsOf(F f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace quellix::test
