// The bookkeeping of the soak run: which replies the device sent, which of
// them reached the component intact (however many notifications carried
// their bytes), and which of those the decoder completed as a line.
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

namespace quellix::test {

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
// notification began and at which each opening of the port began, and the
// lines the decoder completed.
struct Received {
    std::string bytes;
    std::vector<std::size_t> starts;
    std::vector<std::size_t> opens;
    std::vector<std::string> lines;
    std::uint64_t readings = 0;  // completed lines that carried a reading
};

struct Tally {
    std::uint64_t sent = 0;           // replies the device wrote
    std::uint64_t arrived = 0;        // of them, found in the bytes the component handed out
    std::uint64_t intact = 0;         // of them, a line of their own: a CR (or the opening) before, a CR after
    std::uint64_t delivered = 0;      // of the intact ones, completed as exactly that line
    std::uint64_t damaged = 0;        // arrived with bytes in front or without their CR: no reading by design
    std::uint64_t split = 0;          // intact ones whose bytes came in more than one notification
    std::uint64_t decoded = 0;        // completed lines with a reading
    std::uint64_t lostInTransit = 0;  // sent, never handed out by the component
    std::uint64_t lostIntact = 0;     // arrived intact, yet not completed as a line
    std::uint64_t foreign = 0;        // 20-byte lines that are no reply this device sent

    Tally& operator+=(const Tally& o);
};

Tally account(std::string_view sent, const Received& received);

}  // namespace quellix::test
