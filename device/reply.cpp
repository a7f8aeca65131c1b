#include "device/reply.h"

#include "device/signal.h"

#include <cstdio>
#include <string_view>

namespace quellix::device {
namespace {

// Junk is printable so a log or terminal shows it plainly; CR is left out so
// junk never ends a line by itself (it lengthens the next one instead).
constexpr std::string_view junk = "#*?!@~%&+=<>^|";

std::string readingField(std::uint16_t reading, const Faults& faults) {
    char hex[8];
    std::snprintf(hex, sizeof hex, faults.lowercase ? "%04x" : "%04X", static_cast<unsigned>(reading));
    std::string field(hex, 4);
    if (faults.badHex) field[2] = 'G';
    return field;
}

std::string timeField(std::int64_t elapsedMs) {
    const std::int64_t s = elapsedMs < 0 ? 0 : elapsedMs / 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(s / 3600 % 100), static_cast<int>(s / 60 % 60),
                  static_cast<int>(s % 60));
    return std::string(text, 8);
}

}  // namespace

std::string formatLine(std::uint64_t n, std::int64_t elapsedMs, std::uint16_t reading, const Faults& faults) {
    char number[16];
    std::snprintf(number, sizeof number, "%06u", static_cast<unsigned>((n + 1) % 1000000));
    std::string line = std::string(number, 6) + ',' + timeField(elapsedMs) + readingField(reading, faults) + 'V';
    // A wrong length cuts the line short or pads it, so it keeps its familiar start.
    line.resize(faults.length, '-');
    return line;
}

std::string lineEnd(std::uint64_t n, std::uint64_t seed, const Faults& faults) {
    std::string end = faults.crlf ? "\r\n" : "\r";
    for (std::size_t i = 0; i < faults.garbage; ++i) {
        end += junk[mix(seed ^ 0x6A756E6Bull, n * 1024 + i) % junk.size()];
    }
    return end;
}

bool dropped(std::uint64_t n, std::uint64_t seed, const Faults& faults) {
    if (faults.dropEvery != 0 && (n + 1) % faults.dropEvery == 0) return true;
    if (faults.dropRate <= 0.0) return false;
    // The top 53 bits give a uniform fraction in [0, 1).
    const double u = static_cast<double>(mix(seed ^ 0x64726F70ull, n) >> 11) * 0x1.0p-53;
    return u < faults.dropRate;
}

}  // namespace quellix::device
