#include "tests/reliability/soak_account.h"

#include <algorithm>
#include <sstream>

namespace quellix::soak {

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

// Whether the reply at offset and its CR were all handed out by one
// receive notification.
bool arrivedWhole(const Received& r, std::size_t offset) {
    const std::size_t cr = offset + kReplyLength;
    if (cr >= r.bytes.size() || r.bytes[cr] != '\r') return false;
    const auto next = std::upper_bound(r.starts.begin(), r.starts.end(), offset);
    return next == r.starts.end() || *next > cr;
}

std::set<std::uint32_t> numbersIn(const std::vector<std::string>& lines) {
    std::set<std::uint32_t> numbers;
    for (const std::string& line : lines)
        for (const Found& f : findReplies(line)) numbers.insert(f.number);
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
    whole += o.whole;
    delivered += o.delivered;
    split += o.split;
    decoded += o.decoded;
    lostInTransit += o.lostInTransit;
    lostWhole += o.lostWhole;
    foreign += o.foreign;
    return *this;
}

Tally account(std::string_view sent, const Received& received) {
    Tally t;
    std::set<std::uint32_t> sentNumbers;
    for (const Found& f : findReplies(sent)) sentNumbers.insert(f.number);
    const std::set<std::uint32_t> inLines = numbersIn(received.lines);
    std::set<std::uint32_t> arrivedNumbers;
    for (const Found& f : findReplies(received.bytes)) {
        if (!sentNumbers.contains(f.number) || !arrivedNumbers.insert(f.number).second) continue;
        if (!arrivedWhole(received, f.offset)) {
            ++t.split;
            continue;
        }
        ++t.whole;
        if (inLines.contains(f.number)) ++t.delivered;
    }
    t.sent = sentNumbers.size();
    t.arrived = arrivedNumbers.size();
    t.lostInTransit = t.sent - t.arrived;
    t.lostWhole = t.whole - t.delivered;
    t.decoded = received.readings;
    for (const std::string& line : received.lines) {
        if (line.size() != kReplyLength) continue;
        const auto found = findReplies(line);
        if (found.empty() || !sentNumbers.contains(found.front().number)) ++t.foreign;
    }
    return t;
}

}  // namespace quellix::soak
