#include "view/speedtext.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace quellix {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

int digitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value < base ? value : -1;
}

// The magnitude of an unsigned run of digits that makes up all of text, as
// long as it stays at or below limit; nothing for an empty run, any other
// character, or a larger value. The limit check runs per digit, so a long run
// of digits cannot overflow.
std::optional<std::uint32_t> magnitude(std::string_view text, int base, std::uint32_t limit) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        const int digit = digitValue(c, base);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (value > limit) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// Length of the hexadecimal prefix that starts text, or 0 when there is none.
std::size_t hexPrefix(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) {
        return 2;
    }
    if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) {
        return 1;
    }
    return 0;
}

constexpr std::uint32_t kMaxPositive = std::numeric_limits<std::int32_t>::max();

std::optional<std::int32_t> parseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto value = magnitude(text, 10, negative ? kMaxPositive + 1u : kMaxPositive);
    if (!value) {
        return std::nullopt;
    }
    // Negating in 64 bits keeps -2147483648 exact.
    const std::int64_t wide = negative ? -static_cast<std::int64_t>(*value) : *value;
    return static_cast<std::int32_t>(wide);
}

}  // namespace

std::int32_t speedFromText(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    // "0x10" must be read as hexadecimal, not as the decimal 0 followed by junk.
    if (const std::size_t prefix = hexPrefix(text); prefix != 0) {
        const auto value = magnitude(text.substr(prefix), 16, kMaxPositive);
        return value ? static_cast<std::int32_t>(*value) : kDefaultSpeed;
    }
    return parseDecimal(text).value_or(kDefaultSpeed);
}

}  // namespace quellix
