// Paces outgoing bytes as a serial line of a given speed would: one byte every
// ten bit times (start bit, 8 data bits, stop bit). Pure bookkeeping over time
// points the caller passes in, so it needs no clock and no thread of its own.
//
// By default each queued chunk (a reply, or one part of a split reply) is
// handed over whole once its last byte would have crossed the line, as a USB
// serial adapter delivers what it has received. Trickling hands the bytes
// over as they cross the line instead, as a bare UART would.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace quellix::device {

using Clock = std::chrono::steady_clock;

class Pacer {
public:
    // bitsPerSecond 0 sends at full speed, without pacing.
    explicit Pacer(long bitsPerSecond, bool trickle = false);

    // Queues bytes that may leave from notBefore on, and not before the line
    // has been quiet for gap after the bytes queued ahead of them.
    void push(std::string bytes, Clock::time_point notBefore, Clock::duration gap = {});

    // The bytes that are due at now (empty when none); pass the number actually
    // written to sent().
    std::string_view due(Clock::time_point now) const;
    void sent(std::size_t count, Clock::time_point now);

    // When the next byte becomes due; empty when nothing is queued.
    std::optional<Clock::time_point> next() const;

    bool empty() const { return queue_.empty(); }
    std::size_t chunks() const { return queue_.size(); }
    void clear() { queue_.clear(); }
    // How long count bytes take on the line (zero at full speed).
    Clock::duration lineTime(std::size_t count) const;

private:
    struct Chunk {
        std::string bytes;
        Clock::time_point notBefore;
        Clock::duration gap;
        std::size_t offset = 0;
    };
    Clock::time_point start(const Chunk& c) const;

    std::string_view rest(const Chunk& c) const;

    long bitsPerSecond_ = 0;
    bool trickle_ = false;
    // Waking for every byte at high speeds would cost thousands of wake-ups a
    // second; bytes are grouped so the writer wakes at most once a millisecond.
    Clock::duration granule_{};
    Clock::time_point lineFree_{};
    Clock::time_point lastWrite_{};
    std::deque<Chunk> queue_;
};

}  // namespace quellix::device
