// The reply lines of the simulated device, and the faults it can put in them.
//
// A good line is 20 bytes and CR:
//     000042,00:01:23 03FF V      (without the blanks)
//     bytes  1..6   reply number, decimal, from 000001, wrapping after 999999
//     byte   7      ','
//     bytes  8..15  time since the device started, hh:mm:ss (hours wrap at 100)
//     bytes 16..19  the reading, four upper-case hexadecimal digits
//     byte   20     'V'
#pragma once

#include <cstdint>
#include <string>

#include "protocol/protocol.h"

namespace quellix::device {

inline constexpr std::uint8_t pollByte = protocol::kPollByte;
inline constexpr std::size_t lineLength = protocol::kReplyLength;

// Faults the device produces on demand; the defaults produce clean replies.
struct Faults {
    std::size_t splitAt = 0;  // 0: whole replies; else bytes sent before the pause
    int splitPauseMs = 50;
    bool crlf = false;                // LF after every CR
    std::size_t garbage = 0;          // junk bytes after every reply (never CR)
    std::size_t length = lineLength;  // bytes before CR; other than 20 carries no reading
    bool lowercase = false;           // reading in lower-case hexadecimal
    bool badHex = false;              // third digit of the reading replaced by 'G'
    std::uint64_t dropEvery = 0;      // no reply to every Nth poll (0: never)
    double dropRate = 0.0;            // or to polls chosen at random with the seed
    std::uint64_t hangupAfter = 0;    // hang up after every N replies (0: never)
    int hangupPauseMs = 1000;         // how long the line stays down
};

// The line for poll number n (0 for the first) without its CR, with the
// length, case and hex faults applied.
std::string formatLine(std::uint64_t n, std::int64_t elapsedMs, std::uint16_t reading, const Faults& faults);

// What follows the line: CR, LF if asked for, and the junk bytes.
std::string lineEnd(std::uint64_t n, std::uint64_t seed, const Faults& faults);

// Whether poll number n goes unanswered.
bool dropped(std::uint64_t n, std::uint64_t seed, const Faults& faults);

}  // namespace quellix::device
