// The one-line live status on a terminal: elapsed time, replies, missing
// polls, the last level and replies a second, redrawn in place. Safe to use
// from several threads.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/replyledger.h"

namespace quellix::logtool {

// The text of the status, without any terminal control:
// "00:12:34  replies 7523  missing 2  last 14.1 dBm  10.0/s".
std::string statusText(std::chrono::steady_clock::duration elapsed, const Tally& tally, std::optional<double> rate);

class StatusLine {
public:
    using Clock = std::chrono::steady_clock;
    // No more often than this: a terminal redrawn more often only flickers.
    static constexpr Clock::duration kEvery = std::chrono::milliseconds(250);
    // Replies a second are counted over this much of the recent past.
    static constexpr Clock::duration kRateWindow = std::chrono::seconds(5);

    // Draws on fd when enabled (standard error is a terminal); otherwise
    // does nothing at all.
    StatusLine(int fd, bool enabled) : fd_(fd), enabled_(enabled) {}

    // Redraws if the last drawing is old enough.
    void show(Clock::time_point now, Clock::duration elapsed, const Tally& tally);
    // The same for several instruments, a line each, by name.
    void show(Clock::time_point now, Clock::duration elapsed, const std::vector<std::pair<std::string, Tally>>& all);
    // Erases the line, so other text can be written to the terminal.
    void clear();
    // Runs write with the line erased and nothing drawn meanwhile: rows
    // written by the port's monitor thread may share the terminal.
    template <class F>
    void besideLine(F write) {
        std::lock_guard lock(mutex_);
        eraseLocked();
        write();
    }
    // When the next drawing is due; nothing when disabled.
    std::optional<Clock::time_point> nextDue() const;
    bool enabled() const { return enabled_; }

private:
    using Samples = std::deque<std::pair<Clock::time_point, std::uint64_t>>;
    static std::optional<double> rate(Samples& samples, Clock::time_point now, std::uint64_t replies);
    void eraseLocked();
    void put(const std::string& text) const;

    mutable std::mutex mutex_;
    int fd_;
    bool enabled_;
    bool shown_ = false;
    std::optional<Clock::time_point> last_;
    std::vector<Samples> samples_;  // one for each instrument
    std::size_t lines_ = 1;         // drawn last time
};

}  // namespace quellix::logtool
