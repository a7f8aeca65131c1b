#include "core/numfmt.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/uint128.h"
#include "platform/userlocale.h"

namespace quellix {

namespace {

using u128 = uint128;

// A float's magnitude as an exact binary fraction: mantissa * 2^exponent.
struct Binary {
    std::uint32_t mantissa;
    int exponent;
};

Binary binaryOf(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const auto fraction = bits & 0x7FFFFFu;
    const auto biased = static_cast<int>((bits >> 23) & 0xFFu);
    if (biased == 0) {
        return {fraction, -149};
    }
    return {fraction | 0x800000u, biased - 150};
}

int bitLength(u128 x) {
    const auto high = static_cast<std::uint64_t>(x >> 64);
    if (high != 0) {
        return 128 - std::countl_zero(high);
    }
    return 64 - std::countl_zero(static_cast<std::uint64_t>(x));
}

constexpr int kMaxPower5 = 55;  // 5^55 is the largest power of five below 2^128.

constexpr std::array<u128, kMaxPower5 + 1> powersOf5() {
    std::array<u128, kMaxPower5 + 1> table{};
    table[0] = 1;
    for (std::size_t i = 1; i < table.size(); ++i) {
        table[i] = table[i - 1] * 5;
    }
    return table;
}

constexpr auto kPow5 = powersOf5();

constexpr std::array<std::uint64_t, 20> powersOf10() {
    std::array<std::uint64_t, 20> table{};
    table[0] = 1;
    for (std::size_t i = 1; i < table.size(); ++i) {
        table[i] = table[i - 1] * 10;
    }
    return table;
}

constexpr auto kPow10 = powersOf10();

// The magnitude times 10^scale, split into its integer part and whether the
// fraction dropped is at least one half.
struct Scaled {
    u128 whole;
    bool roundUp;
};

Scaled divideByPowerOf2(u128 num, int shift) {
    if (shift >= 128) {
        // num < 2^128, so the quotient is zero and it reaches a half only
        // when the shift is exactly 128 and the top bit is set.
        return {0, shift == 128 && (num >> 127) != 0};
    }
    const u128 rest = num & ((u128{1} << shift) - 1);
    return {num >> shift, rest >= (u128{1} << (shift - 1))};
}

Scaled divide(u128 num, u128 den) {
    if ((num >> 64) == 0 && (den >> 64) == 0) {
        // Most figures fit in 64 bits, where division is much cheaper.
        const auto n = static_cast<std::uint64_t>(num);
        const auto d = static_cast<std::uint64_t>(den);
        return {n / d, n % d >= d - n % d};
    }
    const u128 rest = num % den;
    return {num / den, rest >= den - rest};
}

// mantissa * 2^exponent * 10^scale, exactly; empty when an intermediate
// value would not fit in 128 bits.
std::optional<Scaled> scale(Binary b, int scale10) {
    if (scale10 > kMaxPower5 || -scale10 > kMaxPower5) {
        return std::nullopt;
    }
    u128 num = b.mantissa;
    u128 den = 1;
    if (scale10 >= 0) {
        if (bitLength(num) + bitLength(kPow5[scale10]) > 128) {
            return std::nullopt;
        }
        num *= kPow5[scale10];
    } else {
        den = kPow5[-scale10];
    }
    const int shift = b.exponent + scale10;
    if (shift >= 0) {
        if (bitLength(num) + shift > 128) {
            return std::nullopt;
        }
        return divide(num << shift, den);
    }
    if (den == 1) {
        return divideByPowerOf2(num, -shift);
    }
    if (bitLength(den) - shift > 128) {
        return std::nullopt;
    }
    return divide(num, den << -shift);
}

// floor(log10(2^e)) for the binary exponents a float can have.
int decimalExponentOfPowerOf2(int e) { return (e * 78913) >> 18; }

// Turns a digit string with its decimal exponent (value = 0.d1d2... * 10^point)
// into `precision` digits rounded half away from zero.
detail::Decimal roundDigits(std::string_view digits, int point, int precision) {
    std::uint64_t kept = 0;
    for (int i = 0; i < precision; ++i) {
        const auto at = static_cast<std::size_t>(i);
        kept = kept * 10 + (at < digits.size() ? static_cast<std::uint64_t>(digits[at] - '0') : 0);
    }
    const auto next = static_cast<std::size_t>(precision);
    if (next < digits.size() && digits[next] >= '5') {
        ++kept;
    }
    int exponent = point - precision;
    if (kept == kPow10[static_cast<std::size_t>(precision)]) {
        kept /= 10;
        ++exponent;
    }
    return {kept, exponent};
}

}  // namespace

namespace detail {

std::optional<Decimal> roundFast(float value, int precision) {
    const Binary b = binaryOf(value);
    const int top = b.exponent + bitLength(b.mantissa) - 1;
    // The magnitude's decimal exponent is this estimate or one more.
    int exponent = decimalExponentOfPowerOf2(top);
    const auto limit = kPow10[static_cast<std::size_t>(precision)];
    for (int attempt = 0; attempt < 2; ++attempt, ++exponent) {
        const int scale10 = precision - 1 - exponent;
        const auto scaled = scale(b, scale10);
        if (!scaled) {
            return std::nullopt;
        }
        if (scaled->whole >= limit) {
            continue;
        }
        auto digits = static_cast<std::uint64_t>(scaled->whole) + (scaled->roundUp ? 1 : 0);
        int shift = -scale10;
        if (digits == limit) {
            digits /= 10;
            ++shift;
        }
        return Decimal{digits, shift};
    }
    return std::nullopt;
}

Decimal roundExact(float value, int precision) {
    // A float's exact value has at most 112 significant decimal digits, and a
    // conversion asked for more digits than that writes them all and rounds
    // nothing.
    std::array<char, 160> text{};
    std::snprintf(text.data(), text.size(), "%.120e", std::fabs(static_cast<double>(value)));
    const std::string_view all(text.data());
    const auto e = all.find('e');
    std::string digits;
    digits.reserve(e);
    for (char c : all.substr(0, e)) {
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
        }
    }
    const int exponent = std::atoi(all.data() + e + 1);
    return roundDigits(digits, exponent + 1, precision);
}

}  // namespace detail

namespace {

detail::Decimal roundSignificant(float value, int precision) {
    if (auto fast = detail::roundFast(value, precision)) {
        return *fast;
    }
    return detail::roundExact(value, precision);
}

// Writes text into a NumberText one piece at a time.
class Writer {
public:
    explicit Writer(NumberText& out) : out_(out) {}
    void put(char c) { out_.chars[out_.size++] = c; }
    // Whole runs at once: a character stored one at a time may alias the
    // size, which would then be reloaded and stored again for each one.
    void put(std::string_view s) {
        std::memcpy(out_.chars.data() + out_.size, s.data(), s.size());
        out_.size += s.size();
    }
    void zeros(int count) {
        const auto n = static_cast<std::size_t>(count);
        std::memset(out_.chars.data() + out_.size, '0', n);
        out_.size += n;
    }
    void integer(int value) {
        std::array<char, 12> buf{};
        std::size_t n = 0;
        do {
            buf[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0) {
            put(buf[--n]);
        }
    }

private:
    NumberText& out_;
};

// The significant digits of a rounded value with trailing zeros dropped.
struct Digits {
    std::array<char, 20> chars{};
    int count = 0;
    int exponent = 0;  // value = d1.d2d3... * 10^exponent

    std::string_view view(int from, int to) const { return {chars.data() + from, static_cast<std::size_t>(to - from)}; }
};

// The two decimal digits of every value below 100, so that digits are
// written a pair for each division.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> table{};
    for (std::size_t i = 0; i < 100; ++i) {
        table[2 * i] = static_cast<char>('0' + i / 10);
        table[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return table;
}();

// Writes the `count` lowest decimal digits of value, most significant first,
// so that the last one lands just before end.
void writeDigits(char* end, std::uint64_t value, int count) {
    for (; count >= 2; count -= 2) {
        const auto pair = static_cast<std::size_t>(value % 100) * 2;
        value /= 100;
        end -= 2;
        end[0] = kDigitPairs[pair];
        end[1] = kDigitPairs[pair + 1];
    }
    if (count == 1) {
        end[-1] = static_cast<char>('0' + value % 10);
    }
}

Digits digitsOf(detail::Decimal d, int precision) {
    Digits out;
    out.exponent = d.exponent + precision - 1;
    // The low eight digits and the rest are two independent chains of
    // divisions, which the processor runs side by side.
    constexpr int kLow = 8;
    char* const end = out.chars.data() + precision;
    if (precision > kLow) {
        writeDigits(end, d.digits % kPow10[kLow], kLow);
        writeDigits(end - kLow, d.digits / kPow10[kLow], precision - kLow);
    } else {
        writeDigits(end, d.digits, precision);
    }
    out.count = precision;
    while (out.count > 1 && out.chars[static_cast<std::size_t>(out.count - 1)] == '0') {
        --out.count;
    }
    return out;
}

void writeExponentForm(Writer& w, const Digits& d, char separator) {
    w.put(d.chars[0]);
    if (d.count > 1) {
        w.put(separator);
        w.put(d.view(1, d.count));
    }
    w.put('E');
    if (d.exponent < 0) {
        w.put('-');
    }
    w.integer(std::abs(d.exponent));
}

void writePlainForm(Writer& w, const Digits& d, char separator) {
    if (d.exponent < 0) {
        w.put('0');
        w.put(separator);
        w.zeros(-d.exponent - 1);
        w.put(d.view(0, d.count));
        return;
    }
    const int whole = d.exponent + 1;
    if (d.count <= whole) {
        w.put(d.view(0, d.count));
        w.zeros(whole - d.count);
        return;
    }
    w.put(d.view(0, whole));
    w.put(separator);
    w.put(d.view(whole, d.count));
}

// Not-a-number and the infinities never come out of the reading scale, but a
// format must still say something definite for them.
bool writeNonFinite(Writer& w, float value) {
    if (std::isnan(value)) {
        w.put("NAN");
        return true;
    }
    if (std::isinf(value)) {
        w.put(value < 0 ? "-INF" : "INF");
        return true;
    }
    return false;
}

constexpr int kGeneralPrecision = 15;
constexpr int kFixedPrecision = 4;

// One decimal place, for magnitudes below 1000 (never more than 4 digits).
void writeOneDecimal(Writer& w, float value, char separator) {
    const auto scaled = scale(binaryOf(value), 1);
    // A magnitude below 1000 times ten always fits the integer arithmetic.
    const auto tenths = static_cast<std::uint64_t>(scaled->whole) + (scaled->roundUp ? 1 : 0);
    if (tenths != 0 && std::signbit(value)) {
        w.put('-');
    }
    w.integer(static_cast<int>(tenths / 10));
    w.put(separator);
    w.put(static_cast<char>('0' + tenths % 10));
}

}  // namespace

NumberText formatGeneral(float value, char separator) {
    NumberText out;
    Writer w(out);
    if (writeNonFinite(w, value)) {
        return out;
    }
    if (value == 0.0f) {
        w.put('0');
        return out;
    }
    if (value < 0) {
        w.put('-');
    }
    const Digits d = digitsOf(roundSignificant(value, kGeneralPrecision), kGeneralPrecision);
    if (d.exponent >= -4 && d.exponent < 15) {
        writePlainForm(w, d, separator);
    } else {
        writeExponentForm(w, d, separator);
    }
    return out;
}

NumberText formatFixed(float value, char separator) {
    NumberText out;
    Writer w(out);
    if (writeNonFinite(w, value)) {
        return out;
    }
    if (std::fabs(value) < 1000.0f) {
        writeOneDecimal(w, value, separator);
        return out;
    }
    // From 1000 up the 4 significant digits reach the units or beyond, and
    // the decimal shown is always 0.
    if (value < 0) {
        w.put('-');
    }
    const Digits d = digitsOf(roundSignificant(value, kFixedPrecision), kFixedPrecision);
    if (d.exponent >= 4) {
        writeExponentForm(w, d, separator);
        return out;
    }
    writePlainForm(w, d, separator);
    w.put(separator);
    w.put('0');
    return out;
}

namespace {

std::atomic<char> separatorInUse{'.'};

}  // namespace

NumberText formatGeneral(float value) { return formatGeneral(value, decimalSeparator()); }

NumberText formatFixed(float value) { return formatFixed(value, decimalSeparator()); }

void reloadDecimalSeparator() { separatorInUse.store(userDecimalSeparator(), std::memory_order_relaxed); }

char decimalSeparator() noexcept { return separatorInUse.load(std::memory_order_relaxed); }

}  // namespace quellix
