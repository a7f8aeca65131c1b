#include "core/decoder.h"

#include <utility>

namespace quellix {

namespace {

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
    DecodedLine decoded;
    decoded.text = line_;
    // A line cut at the bound keeps its true length, and never carries a
    // reading, even where that length is a reply's (a bound below 20).
    decoded.length = line_.size() + dropped;
    decoded.carriesReading = dropped == 0 && decoded.length == protocol::kReplyLength;
    if (decoded.carriesReading) {
        keptHex_.assign(line_, protocol::kHexOffset, protocol::kHexLength);
    }
    decoded.hex = keptHex_;
    decoded.reading = parseReading(keptHex_);
    decoded.volts = voltsOf(decoded.reading);
    decoded.level = levelOf(decoded.volts);
    display.lineCompleted(decoded);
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
