#include "device/pacer.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace quellix::device {

namespace {

constexpr std::int64_t nsPerByteBit = 10'000'000'000;  // ten bits a byte, in ns per bit/s

}  // namespace

Pacer::Pacer(long bitsPerSecond, Delivery delivery, std::chrono::milliseconds latency)
    : bitsPerSecond_(std::max(bitsPerSecond, 0L)), delivery_(delivery), latency_(latency) {
    if (delivery == Delivery::Adapter && latency < std::chrono::milliseconds(minLatencyMs)) {
        throw std::invalid_argument("the adapter's latency timer needs at least a millisecond");
    }
    // Without pacing there is no line to model: every chunk leaves whole.
    if (bitsPerSecond_ == 0) delivery_ = Delivery::Whole;
    if (bitsPerSecond_ > 0) granule_ = std::chrono::milliseconds(1);
}

Clock::duration Pacer::lineTime(std::size_t count) const {
    if (bitsPerSecond_ == 0) return {};
    // Whole byte counts, not a rounded time per byte, so long runs do not drift.
    const auto ns = (static_cast<std::int64_t>(count) * nsPerByteBit + bitsPerSecond_ - 1) / bitsPerSecond_;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns));
}

void Pacer::push(std::string bytes, Clock::time_point notBefore, Clock::duration gap) {
    if (bytes.empty()) return;
    line_.push_back(Chunk{std::move(bytes), notBefore, gap, std::nullopt, 0});
}

void Pacer::clear() {
    line_.clear();
    ready_.clear();
    readyEnds_ = 0;
    lastWake_.reset();
}

// Calls visit(chunk, start) for the queued chunks in line order, each with
// the time its first byte begins to cross, until visit returns false.
template <class Visit>
void Pacer::walk(Visit visit) const {
    Clock::time_point free = lineFree_;
    for (const Chunk& c : line_) {
        // A chunk's gap only counts once, before its first byte.
        const Clock::time_point start = c.start ? *c.start : std::max(c.notBefore, free + c.gap);
        if (!visit(c, start)) return;
        free = start + lineTime(c.bytes.size());
    }
}

Clock::time_point Pacer::startOfHead() const {
    Clock::time_point start{};
    walk([&](const Chunk&, Clock::time_point s) {
        start = s;
        return false;
    });
    return start;
}

// When the nth byte not yet handed over (from 1) has crossed the line;
// empty when fewer are queued.
std::optional<Clock::time_point> Pacer::crossing(std::size_t n) const {
    std::optional<Clock::time_point> at;
    walk([&](const Chunk& c, Clock::time_point start) {
        const std::size_t left = c.bytes.size() - c.handed;
        if (n <= left) {
            at = start + lineTime(c.handed + n);
            return false;
        }
        n -= left;
        return true;
    });
    return at;
}

// How many of a chunk's size bytes, starting at start, have crossed by t.
std::size_t Pacer::crossedOf(std::size_t size, Clock::time_point start, Clock::time_point t) const {
    if (t < start) return 0;
    const Clock::duration took = t - start;
    if (took >= lineTime(size)) return size;
    // Below the whole chunk's line time the product stays far from overflowing.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(took).count();
    return static_cast<std::size_t>(ns * bitsPerSecond_ / nsPerByteBit);
}

// How many bytes not yet handed over have crossed by t.
std::size_t Pacer::crossedBy(Clock::time_point t) const {
    std::size_t count = 0;
    walk([&](const Chunk& c, Clock::time_point start) {
        const std::size_t crossed = std::max(crossedOf(c.bytes.size(), start, t), c.handed);
        count += crossed - c.handed;
        return crossed == c.bytes.size();
    });
    return count;
}

// The adapter timer's first expiry at or after the given time, counting on
// from its last restart: expiries while nothing was held changed nothing.
Clock::time_point Pacer::nextExpiry(Clock::time_point after) const {
    const Clock::duration::rep since = (after - timerFrom_).count();
    const Clock::duration::rep period = latency_.count();
    const Clock::duration::rep periods =
        since <= 0 ? 1 : std::max<Clock::duration::rep>((since + period - 1) / period, 1);
    return timerFrom_ + Clock::duration(periods * period);
}

// The next hand-over that carries bytes: when, and how many.
std::optional<Pacer::Step> Pacer::nextHandOver() const {
    const std::optional<Clock::time_point> first = crossing(1);
    if (!first) return std::nullopt;
    switch (delivery_) {
    case Delivery::Whole: {
        const std::size_t left = line_.front().bytes.size() - line_.front().handed;
        return Step{*crossing(left), left};
    }
    case Delivery::Trickle: {
        const Clock::time_point at = lastHandOver_ ? std::max(*first, *lastHandOver_ + granule_) : *first;
        return Step{at, crossedBy(at)};
    }
    case Delivery::Adapter: break;
    }
    const Clock::time_point expiry = nextExpiry(*first);
    if (const auto full = crossing(adapterPacketBytes); full && *full <= expiry) return Step{*full, adapterPacketBytes};
    return Step{expiry, crossedBy(expiry)};
}

void Pacer::handOver(const Step& step) {
    HandOver h{{}, step.at, 0, 0};
    for (std::size_t n = step.count; n > 0 && !line_.empty();) {
        Chunk& c = line_.front();
        if (!c.start) c.start = startOfHead();
        const std::size_t take = std::min(n, c.bytes.size() - c.handed);
        h.bytes.append(c.bytes, c.handed, take);
        c.handed += take;
        n -= take;
        if (c.handed == c.bytes.size()) {
            lineFree_ = *c.start + lineTime(c.bytes.size());
            line_.pop_front();
            ++h.ends;
        }
    }
    // Every packet the adapter sends restarts its timer.
    timerFrom_ = step.at;
    lastHandOver_ = step.at;
    readyEnds_ += h.ends;
    ready_.push_back(std::move(h));
}

std::string_view Pacer::due(Clock::time_point now) {
    // A hand-over is only named when it carries bytes; were one ever to carry
    // none, the count check still keeps this loop from running forever.
    for (auto step = nextHandOver(); step && step->count > 0 && step->at <= now; step = nextHandOver()) handOver(*step);
    if (ready_.empty()) return {};
    lastWake_ = lastWake_ ? std::max(*lastWake_, now) : now;
    const HandOver& h = ready_.front();
    return std::string_view(h.bytes).substr(h.written);
}

void Pacer::sent(std::size_t count) {
    if (ready_.empty() || count == 0) return;
    HandOver& h = ready_.front();
    h.written = std::min(h.written + count, h.bytes.size());
    if (h.written < h.bytes.size()) return;
    readyEnds_ -= h.ends;
    ready_.pop_front();
}

std::optional<Clock::time_point> Pacer::next() const {
    if (!ready_.empty()) return ready_.front().at;
    const std::optional<Step> step = nextHandOver();
    if (!step) return std::nullopt;
    if (lastWake_ && granule_ > Clock::duration::zero()) return std::max(step->at, *lastWake_ + granule_);
    return step->at;
}

}  // namespace quellix::device
