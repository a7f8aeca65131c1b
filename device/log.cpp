/*
 * Formats bursts and events as text lines and passes each to the sink; without a sink nothing is
 * written.
 */
#include "device/log.h"

#include <cstdio>

namespace quellix::device {

Log::Log(LogSink sink, Clock::time_point origin, bool epoch) : sink_(std::move(sink)), origin_(origin) {
    if (!epoch) return;
    // Wall-clock time now minus the time elapsed since origin gives origin's own wall-clock time,
    // which stamp() then adds to every offset.
    const auto sinceOrigin = Clock::now() - origin;
    originSinceEpoch_ = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch() - sinceOrigin);
}

std::string Log::stamp(Clock::time_point at) const {
    // 104211 microseconds past origin prints as 0.104211; the padding to six digits keeps 5
    // microseconds from reading as 0.5.
    const auto us = (std::chrono::duration_cast<std::chrono::microseconds>(at - origin_) + originSinceEpoch_).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(us / 1000000),
                  static_cast<long long>(us % 1000000));
    return text;
}

void Log::bytes(std::string_view direction, const std::uint8_t* data, std::size_t size, Clock::time_point at) const {
    if (!sink_) return;
    std::string line = stamp(at) + ' ' + std::string(direction) + ' ' + std::to_string(size);
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        // Holds a space, two digits and the terminating NUL.
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned>(data[i]));
        line += hex;
        text += data[i] >= 0x20 && data[i] < 0x7F ? static_cast<char>(data[i]) : '.';
    }
    sink_(line + " |" + text + '|');
}

void Log::event(std::string_view what, Clock::time_point at) const {
    if (sink_) sink_(stamp(at) + " ev " + std::string(what));
}

}  // namespace quellix::device
