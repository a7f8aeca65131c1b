#include "tools/log/statusline.h"

#include <cstdio>

#include "platform/waiting.h"

namespace quellix::logtool {

namespace {

// Carriage return and "erase to the end of the line".
constexpr std::string_view kErase = "\r\033[K";

}  // namespace

std::string statusText(std::chrono::steady_clock::duration elapsed, const Tally& tally, std::optional<double> rate) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    // The rate has a full stop like every figure of the recorder: snprintf
    // follows the C locale, which this program never changes.
    char figure[32] = "-";
    if (rate) std::snprintf(figure, sizeof figure, "%.1f", *rate);
    char text[192];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld  replies %llu  missing %llu  last %s dBm  %s/s",
                  static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60),
                  static_cast<unsigned long long>(tally.replies), static_cast<unsigned long long>(tally.missing),
                  tally.lastLevel.empty() ? "-" : tally.lastLevel.c_str(), figure);
    std::string out = text;
    if (tally.gaps > 0) out += "  gaps " + std::to_string(tally.gaps);
    return out;
}

std::optional<double> StatusLine::rate(Clock::time_point now, std::uint64_t replies) {
    samples_.emplace_back(now, replies);
    while (samples_.size() > 2 && now - samples_[1].first >= kRateWindow) samples_.pop_front();
    const auto span = std::chrono::duration<double>(now - samples_.front().first).count();
    if (span < 0.5) return std::nullopt;
    return static_cast<double>(replies - samples_.front().second) / span;
}

void StatusLine::show(Clock::time_point now, Clock::duration elapsed, const Tally& tally) {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    if (last_ && now - *last_ < kEvery) return;
    last_ = now;
    put(std::string(kErase) + statusText(elapsed, tally, rate(now, tally.replies)));
    shown_ = true;
}

void StatusLine::clear() {
    std::lock_guard lock(mutex_);
    eraseLocked();
}

void StatusLine::eraseLocked() {
    if (!enabled_ || !shown_) return;
    put(std::string(kErase));
    shown_ = false;
    // The next show() draws at once, so the line is not missing for long.
    last_.reset();
}

std::optional<StatusLine::Clock::time_point> StatusLine::nextDue() const {
    if (!enabled_) return std::nullopt;
    std::lock_guard lock(mutex_);
    // Once a second is enough to keep the clock going while nothing happens.
    return last_ ? *last_ + std::chrono::seconds(1) : Clock::now();
}

void StatusLine::put(const std::string& text) const { writeTerminal(fd_, text); }

}  // namespace quellix::logtool
