#include "tools/log/statusline.h"

#include <algorithm>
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

std::optional<double> StatusLine::rate(Samples& samples, Clock::time_point now, std::uint64_t replies) {
    samples.emplace_back(now, replies);
    while (samples.size() > 2 && now - samples[1].first >= kRateWindow) samples.pop_front();
    const auto span = std::chrono::duration<double>(now - samples.front().first).count();
    if (span < 0.5) return std::nullopt;
    return static_cast<double>(replies - samples.front().second) / span;
}

void StatusLine::show(Clock::time_point now, Clock::duration elapsed, const Tally& tally) {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    if (last_ && now - *last_ < kEvery) return;
    last_ = now;
    samples_.resize(1);
    put(std::string(kErase) + statusText(elapsed, tally, rate(samples_[0], now, tally.replies)));
    shown_ = true;
    lines_ = 1;
}

// The lines go down from where the cursor is, which is then taken back to
// the first, so a row written beside them starts there and erasing to the
// end of the screen takes them all away.
void StatusLine::show(Clock::time_point now, Clock::duration elapsed,
                      const std::vector<std::pair<std::string, Tally>>& all) {
    if (!enabled_ || all.empty()) return;
    std::lock_guard lock(mutex_);
    if (last_ && now - *last_ < kEvery) return;
    last_ = now;
    samples_.resize(all.size());
    std::size_t width = 0;
    for (const auto& [name, tally] : all) width = std::max(width, name.size());
    std::string text = "\r\033[J";
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0) text += '\n';
        const auto& [name, tally] = all[i];
        text += name;
        text.append(width - name.size() + 2, ' ');
        text += statusText(elapsed, tally, rate(samples_[i], now, tally.replies));
    }
    if (all.size() > 1) text += "\033[" + std::to_string(all.size() - 1) + "A";
    text += '\r';
    put(text);
    shown_ = true;
    lines_ = all.size();
}

void StatusLine::clear() {
    std::lock_guard lock(mutex_);
    eraseLocked();
}

void StatusLine::eraseLocked() {
    if (!enabled_ || !shown_) return;
    put(lines_ > 1 ? std::string("\r\033[J") : std::string(kErase));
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
