#include "tests/reliability/soak_account.h"

#include <algorithm>
#include <sstream>

namespace quellix::test {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The fixed characters of a reply: "NNNNNN,hh:mm:ss" then four reading
// characters (any: the device may send faulty ones) and 'V'.
bool isReplyAt(std::string_view b, std::size_t i) {
    static constexpr std::string_view shape = "999999,99:99:99????V";
    for (std::size_t k = 0; k < shape.size(); ++k) {
        const char want = shape[k];
        const char got = b[i + k];
        if (want == '9' ? !isDigit(got) : want != '?' && got != want) return false;
    }
    return true;
}

std::uint32_t numberAt(std::string_view b, std::size_t i) {
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 6; ++k) n = n * 10 + static_cast<std::uint32_t>(b[i + k] - '0');
    return n;
}

// The hex bytes of one log line of the given direction, appended to out;
// false when the line is of another kind.
bool logBytes(const std::string& line, std::string_view direction, std::string& out) {
    std::istringstream in(line);
    std::string stamp, kind;
    std::size_t count = 0;
    if (!(in >> stamp >> kind) || kind != direction || !(in >> count)) return false;
    for (std::size_t k = 0; k < count; ++k) {
        std::string hex;
        if (!(in >> hex)) break;
        out += static_cast<char>(std::stoi(hex, nullptr, 16));
    }
    return true;
}

// Whether the reply at offset stands as a line of its own in what was handed
// out: a CR or the opening of the port just before it, and its own CR after.
bool arrivedIntact(const Received& r, std::size_t offset) {
    const std::size_t cr = offset + kReplyLength;
    if (cr >= r.bytes.size() || r.bytes[cr] != '\r') return false;
    if (offset == 0 || r.bytes[offset - 1] == '\r') return true;
    return std::binary_search(r.opens.begin(), r.opens.end(), offset);
}

// Whether a notification began inside the reply at offset or at its CR.
bool arrivedInPieces(const Received& r, std::size_t offset) {
    const auto next = std::upper_bound(r.starts.begin(), r.starts.end(), offset);
    return next != r.starts.end() && *next <= offset + kReplyLength;
}

// The numbers of the completed lines that are exactly one reply.
std::set<std::uint32_t> replyLines(const std::vector<std::string>& lines) {
    std::set<std::uint32_t> numbers;
    for (const std::string& line : lines) {
        if (line.size() != kReplyLength) continue;
        const auto found = findReplies(line);
        if (!found.empty()) numbers.insert(found.front().number);
    }
    return numbers;
}

}  // namespace

std::vector<Found> findReplies(std::string_view bytes) {
    std::vector<Found> found;
    for (std::size_t i = 0; i + kReplyLength <= bytes.size();) {
        if (isReplyAt(bytes, i)) {
            found.push_back({i, numberAt(bytes, i)});
            i += kReplyLength;
        } else {
            ++i;
        }
    }
    return found;
}

std::string sentBytes(const std::vector<std::string>& log) {
    std::string bytes;
    for (const std::string& line : log) logBytes(line, "tx", bytes);
    return bytes;
}

std::uint64_t pollsReceived(const std::vector<std::string>& log) {
    std::string bytes;
    for (const std::string& line : log) logBytes(line, "rx", bytes);
    return static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), 's'));
}

Tally& Tally::operator+=(const Tally& o) {
    sent += o.sent;
    arrived += o.arrived;
    intact += o.intact;
    delivered += o.delivered;
    damaged += o.damaged;
    split += o.split;
    decoded += o.decoded;
    lostInTransit += o.lostInTransit;
    lostIntact += o.lostIntact;
    foreign += o.foreign;
    return *this;
}

Tally account(std::string_view sent, const Received& received) {
    Tally t;
    std::set<std::uint32_t> sentNumbers;
    for (const Found& f : findReplies(sent)) sentNumbers.insert(f.number);
    const std::set<std::uint32_t> inLines = replyLines(received.lines);
    std::set<std::uint32_t> arrivedNumbers;
    for (const Found& f : findReplies(received.bytes)) {
        if (!sentNumbers.contains(f.number) || !arrivedNumbers.insert(f.number).second) continue;
        if (!arrivedIntact(received, f.offset)) {
            ++t.damaged;
            continue;
        }
        ++t.intact;
        if (arrivedInPieces(received, f.offset)) ++t.split;
        if (inLines.contains(f.number)) ++t.delivered;
    }
    t.sent = sentNumbers.size();
    t.arrived = arrivedNumbers.size();
    t.lostInTransit = t.sent - t.arrived;
    t.lostIntact = t.intact - t.delivered;
    t.decoded = received.readings;
    for (const std::string& line : received.lines) {
        if (line.size() != kReplyLength) continue;
        const auto found = findReplies(line);
        if (found.empty() || !sentNumbers.contains(found.front().number)) ++t.foreign;
    }
    return t;
}

}  // namespace quellix::test
