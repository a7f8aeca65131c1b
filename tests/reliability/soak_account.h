// The bookkeeping of the soak run: which replies the device sent, which of
// them reached the component, which arrived whole within one receive
// notification, and which of those the decoder completed as a line.
//
// A reply is recognised by its shape, 20 bytes "NNNNNN,hh:mm:ss" + four
// reading characters + 'V', and named by its number, so a reply is followed
// from the device's log through the received bytes to the decoded lines
// whatever faults surround it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::soak {

inline constexpr std::size_t kReplyLength = 20;

struct Found {
    std::size_t offset;
    std::uint32_t number;
};

// Every reply in bytes, in order; a reply that overlaps another is not
// looked for (replies never overlap on the wire).
std::vector<Found> findReplies(std::string_view bytes);

// The bytes of every "tx" line of the simulator's log, in order.
std::string sentBytes(const std::vector<std::string>& log);
// How many poll bytes the simulator's log says it received.
std::uint64_t pollsReceived(const std::vector<std::string>& log);

// The bytes the component handed out, with the offsets at which each receive
// notification began, and the lines the decoder completed.
struct Received {
    std::string bytes;
    std::vector<std::size_t> starts;
    std::vector<std::string> lines;
    std::uint64_t readings = 0;  // completed lines that carried a reading
};

struct Tally {
    std::uint64_t sent = 0;       // replies the device wrote
    std::uint64_t arrived = 0;    // of them, found in the bytes the component handed out
    std::uint64_t whole = 0;      // of them, all 20 bytes and the CR in one notification
    std::uint64_t delivered = 0;  // of the whole ones, part of a completed line
    std::uint64_t split = 0;      // arrived across notifications: first part dropped by design
    std::uint64_t decoded = 0;    // completed lines with a reading
    std::uint64_t lostInTransit = 0;  // sent, never handed out by the component
    std::uint64_t lostWhole = 0;      // arrived whole, yet in no completed line
    std::uint64_t foreign = 0;        // 20-byte lines that are no reply this device sent

    Tally& operator+=(const Tally& o);
};

Tally account(std::string_view sent, const Received& received);

}  // namespace quellix::soak
