#include "app/decoder.h"

#include <array>
#include <charconv>
#include <utility>

#include "app/numfmt.h"

namespace quellix {

namespace {

// A reply that carries a reading is 20 bytes long, with the four hex digits
// in bytes 16 to 19.
constexpr std::size_t kReplyLength = 20;
constexpr std::size_t kHexOffset = 15;
constexpr std::size_t kHexLength = 4;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

template <typename Integer>
void writeDecimal(Display& display, Field field, Integer value) {
    std::array<char, 24> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    display.setField(field, std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
}

}  // namespace

std::int32_t parseReading(std::string_view hexField) {
    // Unsigned arithmetic keeps even an over-long field defined; the callers
    // pass four characters at most.
    std::uint32_t value = 0;
    for (char c : hexField) {
        const int digit = hexDigit(c);
        if (digit < 0) {
            break;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(value);
}

float voltsOf(std::int32_t reading) {
    // A 32-bit product, wrapping as 32-bit arithmetic does; for the readings a
    // four-digit field can carry it is exact.
    const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(reading) * 5u);
    return static_cast<float>(static_cast<long double>(product) / 1023.0L);
}

float levelOf(float volts) { return static_cast<float>(static_cast<long double>(volts) / 0.0259L - 82.48L); }

LineDecoder::LineDecoder(Now now, Clock::duration quietGap, std::size_t maxLine)
    : now_(std::move(now)), quietGap_(quietGap), maxLine_(maxLine) {}

void LineDecoder::receive(ByteSource& source, Display& display) { receiveTyped(source, display); }

void LineDecoder::startPass(Display& display) {
    if (!heard_ || now_() - lastByte_ > quietGap_) {
        display.clearLine();
        held_ = 0;
        dropped_ = 0;
    }
    keptHex_.clear();
}

void LineDecoder::endPass(std::size_t held, std::size_t dropped, bool tookBytes) {
    held_ = held;
    dropped_ = dropped;
    if (tookBytes) {
        heard_ = true;
        lastByte_ = now_();
    }
}

void LineDecoder::completeLine(Display& display, std::size_t dropped) {
    display.line(line_);
    display.setField(Field::LastLine, line_);
    // A line cut at the bound keeps its true length, and never carries a
    // reading, even where that length is a reply's (a bound below 20).
    const std::size_t length = line_.size() + dropped;
    if (dropped == 0 && length == kReplyLength) {
        keptHex_.assign(line_, kHexOffset, kHexLength);
    }
    writeDecimal(display, Field::Length, length);
    display.setField(Field::Hex, keptHex_);
    const std::int32_t reading = parseReading(keptHex_);
    const float volts = voltsOf(reading);
    const float level = levelOf(volts);
    writeDecimal(display, Field::Reading, reading);
    const char separator = decimalSeparator();
    display.setField(Field::Volts, formatGeneral(volts, separator).view());
    display.setField(Field::Level, formatFixed(level, separator).view());
    display.clearLine();
}

void LineDecoder::reset(Display& display) {
    display.clearLine();
    heard_ = false;
    held_ = 0;
    dropped_ = 0;
}

void receive(ByteSource& source, Display& display) {
    LineDecoder decoder;
    decoder.receive(source, display);
}

}  // namespace quellix
