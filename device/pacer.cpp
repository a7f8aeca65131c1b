#include "device/pacer.h"

#include <algorithm>

namespace quellix::device {

Pacer::Pacer(long bitsPerSecond) {
    if (bitsPerSecond > 0) {
        byteTime_ = std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(10'000'000'000LL / bitsPerSecond));
        granule_ = std::chrono::milliseconds(1);
    }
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

std::string_view Pacer::due(Clock::time_point now) const {
    if (queue_.empty()) return {};
    const Chunk& head = queue_.front();
    const Clock::time_point from = start(head);
    if (now < from || now < lastWrite_ + granule_) return {};
    std::string_view rest(head.bytes);
    rest.remove_prefix(head.offset);
    if (byteTime_ == Clock::duration{}) return rest;
    const auto count = static_cast<std::size_t>((now - from) / byteTime_) + 1;
    return rest.substr(0, count);
}

void Pacer::sent(std::size_t count, Clock::time_point now) {
    if (queue_.empty() || count == 0) return;
    Chunk& head = queue_.front();
    lineFree_ = start(head) + static_cast<Clock::rep>(count) * byteTime_;
    lastWrite_ = now;
    head.offset += count;
    if (head.offset >= head.bytes.size()) queue_.pop_front();
}

std::optional<Clock::time_point> Pacer::next() const {
    if (queue_.empty()) return std::nullopt;
    return std::max(start(queue_.front()), lastWrite_ + granule_);
}

}  // namespace quellix::device
