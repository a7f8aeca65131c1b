#include "device/pacer.h"

#include <algorithm>
#include <cstdint>

namespace quellix::device {

namespace {

constexpr std::int64_t nsPerByteBit = 10'000'000'000;  // ten bits a byte, in ns per bit/s

}  // namespace

Pacer::Pacer(long bitsPerSecond, bool trickle) : bitsPerSecond_(std::max(bitsPerSecond, 0L)), trickle_(trickle) {
    if (bitsPerSecond_ > 0 && trickle) granule_ = std::chrono::milliseconds(1);
}

Clock::duration Pacer::lineTime(std::size_t count) const {
    if (bitsPerSecond_ == 0) return {};
    // Whole byte counts, not a rounded time per byte, so long runs do not drift.
    const auto ns = (static_cast<std::int64_t>(count) * nsPerByteBit + bitsPerSecond_ - 1) / bitsPerSecond_;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns));
}

void Pacer::push(std::string bytes, Clock::time_point notBefore, Clock::duration gap) {
    if (bytes.empty()) return;
    queue_.push_back(Chunk{std::move(bytes), notBefore, gap});
}

Clock::time_point Pacer::start(const Chunk& c) const {
    // A chunk's gap only counts once, before its first byte.
    const Clock::duration gap = c.offset == 0 ? c.gap : Clock::duration{};
    return std::max(c.notBefore, lineFree_ + gap);
}

std::string_view Pacer::rest(const Chunk& c) const {
    std::string_view bytes(c.bytes);
    bytes.remove_prefix(c.offset);
    return bytes;
}

std::string_view Pacer::due(Clock::time_point now) const {
    if (queue_.empty()) return {};
    const Chunk& head = queue_.front();
    const std::optional<Clock::time_point> at = next();
    if (now < *at) return {};
    if (bitsPerSecond_ == 0 || !trickle_) return rest(head);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start(head)).count();
    const auto count = static_cast<std::size_t>(ns / (nsPerByteBit / bitsPerSecond_)) + 1;
    return rest(head).substr(0, count);
}

void Pacer::sent(std::size_t count, Clock::time_point now) {
    if (queue_.empty() || count == 0) return;
    Chunk& head = queue_.front();
    lineFree_ = start(head) + lineTime(count);
    lastWrite_ = now;
    head.offset += count;
    if (head.offset >= head.bytes.size()) queue_.pop_front();
}

std::optional<Clock::time_point> Pacer::next() const {
    if (queue_.empty()) return std::nullopt;
    const Chunk& head = queue_.front();
    if (!trickle_) return start(head) + lineTime(rest(head).size());
    return std::max(start(head), lastWrite_ + granule_);
}

}  // namespace quellix::device
