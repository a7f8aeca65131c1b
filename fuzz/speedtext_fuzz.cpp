// Fuzzes the speed-text rule of the Start handler against a reference built
// here from the C library's own number readers: for any text, speedFromText
// must give what the reference gives.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "view/speedtext.h"

namespace {

bool allOf(const std::string& s, bool (*ok)(char)) {
    for (char c : s)
        if (!ok(c)) return false;
    return !s.empty();
}

bool decimalDigit(char c) { return c >= '0' && c <= '9'; }
bool hexDigit(char c) { return decimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Hexadecimal after one of its prefixes: digits only, the value within the
// positive 32-bit range.
std::int32_t referenceHex(const std::string& digits) {
    if (!allOf(digits, hexDigit)) return quellix::kDefaultSpeed;
    errno = 0;
    const unsigned long long v = std::strtoull(digits.c_str(), nullptr, 16);
    if (errno == ERANGE || v > INT32_MAX) return quellix::kDefaultSpeed;
    return static_cast<std::int32_t>(v);
}

// An optional sign, then decimal digits only, within the 32-bit range.
std::int32_t referenceDecimal(const std::string& text) {
    const std::size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (!allOf(text.substr(sign), decimalDigit)) return quellix::kDefaultSpeed;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return quellix::kDefaultSpeed;
    return static_cast<std::int32_t>(v);
}

std::int32_t reference(const std::string& text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return quellix::kDefaultSpeed;
    const std::string rest = text.substr(start);
    for (const char* prefix : {"0x", "0X", "$", "x", "X"}) {
        if (rest.rfind(prefix, 0) == 0) return referenceHex(rest.substr(std::char_traits<char>::length(prefix)));
    }
    return referenceDecimal(rest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::int32_t got = quellix::speedFromText(text);
    const std::int32_t want = reference(text);
    if (got != want) {
        std::fprintf(stderr, "speed text: got %d, the reference gives %d\n", got, want);
        std::abort();
    }
    return 0;
}
