// The simulator's log: one line per burst of bytes received or sent and per
// event, each starting with the seconds since the simulator started.
//
//     0.104211 rx 1 73 |s|
//     0.109870 tx 21 30 30 30 30 30 31 2C ... 0D |000001,00:00:00 0200V.|
//     1.250003 ev drop 12
//
// rx/tx: the byte count, each byte as two upper-case hex digits, then the
// bytes between bars with anything outside printable ASCII shown as '.'.
// ev: a word naming the event, then its details.
//
// With the epoch stamp the seconds count from 1970 on the system's clock
// instead, so the lines can be set beside another program's wall-clock times
// (a subscriber's receipt of what a reply became, say).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "device/pacer.h"

namespace quellix::device {

using LogSink = std::function<void(const std::string& line)>;

class Log {
public:
    // epoch: stamp each line with the system clock's seconds since 1970 as
    // they were at that instant (taken from this clock, which never jumps,
    // and the system clock's reading now), rather than since origin.
    Log(LogSink sink, Clock::time_point origin, bool epoch = false);

    void bytes(std::string_view direction, const std::uint8_t* data, std::size_t size, Clock::time_point at) const;
    void event(std::string_view what, Clock::time_point at) const;
    bool enabled() const { return static_cast<bool>(sink_); }

private:
    std::string stamp(Clock::time_point at) const;

    LogSink sink_;
    Clock::time_point origin_;
    std::chrono::microseconds originSinceEpoch_{0};  // zero: stamps count from origin
};

}  // namespace quellix::device
