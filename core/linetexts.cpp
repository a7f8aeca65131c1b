/*
 * Formats a completed line's figures once, in the constructor, so that each lookup only returns a
 * view.
 */
#include "core/linetexts.h"

#include <charconv>

namespace quellix {

namespace {

// Writes no terminating zero, so the returned count marks the end: 1023 gives 4.
template <std::size_t N, typename Integer>
std::size_t writeDecimal(std::array<char, N>& out, Integer value) {
    return static_cast<std::size_t>(std::to_chars(out.data(), out.data() + out.size(), value).ptr - out.data());
}

}  // namespace

LineTexts::LineTexts(const DecodedLine& line, char separator)
    : text_(line.text),
      hex_(line.hex),
      lengthSize_(writeDecimal(length_, line.length)),
      readingSize_(writeDecimal(reading_, line.reading)),
      volts_(formatGeneral(line.volts, separator)),
      level_(formatFixed(line.level, separator)) {}

}  // namespace quellix
