// Paces outgoing bytes as a serial line of a given speed would, and hands
// them to the client as the chosen receiving hardware would. Pure
// bookkeeping over time points the caller passes in, so it needs no clock and
// no thread of its own, and the same time points always give the same
// hand-overs.
//
// The line: bytes cross one every ten bit times (start bit, 8 data bits, stop
// bit), back to back, each queued chunk (a reply, or one part of a split
// reply) no earlier than its own start time and its gap allow.
//
// The hand-over (Delivery):
//
// * Adapter, the default: a USB serial adapter with a latency timer. The chip
//   holds what has crossed and hands it over when its timer expires, or at
//   once when it holds a full USB packet's worth (62 data bytes). Such chips
//   send a packet at every expiry of the timer even with nothing to say (it
//   then carries only their status), and every packet sent restarts the
//   timer; a full data packet, sent before the timer ran out, restarts it
//   early. So the timer is modelled as a grid of expiries latency apart that
//   runs on while the line is idle, shifted only by a full packet. This is
//   what makes replies straddle expiries at their line time divided by the
//   latency (a 21-byte reply at 19200 bit/s, 11 ms, comes in two pieces about
//   two times in three); a timer started by the first byte of a reply would
//   deliver every short reply whole, which real adapters do not. The grid
//   starts at the clock's epoch: its phase to the replies is as arbitrary as
//   a real chip's, yet fixed for given time points.
// * Trickle: a bare UART: bytes as they cross, grouped so that hand-overs
//   come at most once a millisecond.
// * Whole: each chunk at once when its last byte has crossed, kinder than
//   any real hardware.
//
// At full speed (no pacing) every chunk is handed over whole at its start.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace quellix::device {

using Clock = std::chrono::steady_clock;

enum class Delivery {
    Adapter,  // what has crossed, at each expiry of the latency timer or per full packet
    Trickle,  // byte by byte as the bytes cross
    Whole,    // each reply (or part of a split reply) once its last byte has crossed
};

// The adapter's latency timer: 16 ms unless configured, 1 to 255 ms.
constexpr int defaultLatencyMs = 16;
constexpr int minLatencyMs = 1;
constexpr int maxLatencyMs = 255;
// The data bytes of one USB packet (64 bytes less two of modem status).
constexpr std::size_t adapterPacketBytes = 62;

class Pacer {
public:
    // bitsPerSecond 0 sends at full speed, without pacing. The latency counts
    // for Adapter delivery only; below a millisecond it throws
    // std::invalid_argument.
    explicit Pacer(long bitsPerSecond, Delivery delivery = Delivery::Adapter,
                   std::chrono::milliseconds latency = std::chrono::milliseconds(defaultLatencyMs));

    // Queues bytes that may leave from notBefore on, and not before the line
    // has been quiet for gap after the bytes queued ahead of them.
    void push(std::string bytes, Clock::time_point notBefore, Clock::duration gap = {});

    // Hands over everything due by now, then returns the oldest hand-over not
    // yet written (empty when none): one hand-over per write, so what a
    // client would get as one piece is written at once. Pass the number of
    // bytes actually written to sent(). Time points must not go backwards.
    std::string_view due(Clock::time_point now);
    void sent(std::size_t count);

    // When due() next has bytes: a time already past while a hand-over waits
    // to be written; empty when nothing is queued.
    std::optional<Clock::time_point> next() const;

    bool empty() const { return line_.empty() && ready_.empty(); }
    // Chunks not yet wholly written.
    std::size_t chunks() const { return line_.size() + readyEnds_; }
    void clear();
    // How long count bytes take on the line (zero at full speed).
    Clock::duration lineTime(std::size_t count) const;

private:
    struct Chunk {
        std::string bytes;
        Clock::time_point notBefore;
        Clock::duration gap;
        std::optional<Clock::time_point> start;  // when its first byte began to cross, once known
        std::size_t handed = 0;
    };
    struct HandOver {
        std::string bytes;
        Clock::time_point at;
        std::size_t ends = 0;  // chunks whose last byte it carries
        std::size_t written = 0;
    };
    struct Step {
        Clock::time_point at;
        std::size_t count;
    };

    template <class Visit>
    void walk(Visit visit) const;
    Clock::time_point startOfHead() const;
    std::optional<Clock::time_point> crossing(std::size_t n) const;
    std::size_t crossedBy(Clock::time_point t) const;
    std::size_t crossedOf(std::size_t size, Clock::time_point start, Clock::time_point t) const;
    Clock::time_point nextExpiry(Clock::time_point after) const;
    std::optional<Step> nextHandOver() const;
    void handOver(const Step& step);

    long bitsPerSecond_ = 0;
    Delivery delivery_ = Delivery::Adapter;
    Clock::duration latency_{};
    // Waking for every byte or packet at high speeds would cost thousands of
    // wake-ups a second; the writer is woken at most once a millisecond and
    // then writes every hand-over that has come due.
    Clock::duration granule_{};
    std::deque<Chunk> line_;      // not yet wholly handed over
    std::deque<HandOver> ready_;  // handed over, not yet wholly written
    std::size_t readyEnds_ = 0;
    Clock::time_point lineFree_{};   // when the last wholly handed-over chunk finished crossing
    Clock::time_point timerFrom_{};  // the adapter timer's last restart
    std::optional<Clock::time_point> lastHandOver_;
    std::optional<Clock::time_point> lastWake_;
};

}  // namespace quellix::device
