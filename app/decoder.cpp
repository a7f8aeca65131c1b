#include "app/decoder.h"

#include <array>
#include <charconv>
#include <utility>

#include "app/numfmt.h"

namespace quellix {

namespace {

constexpr std::uint8_t kCarriageReturn = 0x0D;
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

// What the line held across notifications amounts to, besides its bytes in
// the display's line field. A pass works on its own copy, which the compiler
// can keep in registers across the display's calls, and hands it back at the
// end.
struct Held {
    std::size_t count;    // bytes put in the line field
    std::size_t dropped;  // bytes beyond the bound
    std::size_t bound;
};

// What one notification works with. The line itself is only borrowed from the
// display's line field each time a line completes; `line` merely keeps the
// storage for that copy across the lines of a notification.
struct Pass {
    ByteSource& source;
    Display& display;
    Held held;
    std::string line;
    std::string keptHex;
    bool tookBytes = false;
};

void completeLine(Pass& pass) {
    Display& display = pass.display;
    display.line(pass.line);
    display.setField(Field::LastLine, pass.line);
    // A line cut at the bound keeps its true length, which is never 20.
    const std::size_t length = pass.line.size() + pass.held.dropped;
    if (length == kReplyLength) {
        pass.keptHex.assign(pass.line, kHexOffset, kHexLength);
    }
    writeDecimal(display, Field::Length, length);
    display.setField(Field::Hex, pass.keptHex);
    const std::int32_t reading = parseReading(pass.keptHex);
    const float volts = voltsOf(reading);
    const float level = levelOf(volts);
    writeDecimal(display, Field::Reading, reading);
    const char separator = decimalSeparator();
    display.setField(Field::Volts, formatGeneral(volts, separator).view());
    display.setField(Field::Level, formatFixed(level, separator).view());
    display.clearLine();
    pass.held.count = 0;
    pass.held.dropped = 0;
}

void appendByte(Pass& pass, std::uint8_t byte) {
    // The line field is zero-terminated text: a zero byte adds nothing.
    if (byte == 0) {
        return;
    }
    if (pass.held.count >= pass.held.bound) {
        ++pass.held.dropped;
        return;
    }
    pass.display.appendLine(byte);
    ++pass.held.count;
}

// Takes the next byte and acts on it. A failed read is reported and skipped:
// nothing was read, so nothing is appended and no line is completed.
void takeByte(Pass& pass) {
    std::uint8_t byte = 0;
    if (!pass.source.readchar(byte)) {
        pass.display.readError();
        return;
    }
    pass.tookBytes = true;
    if (byte == kCarriageReturn) {
        completeLine(pass);
    } else {
        appendByte(pass, byte);
    }
}

void drain(Pass& pass) {
    for (;;) {
        const std::int32_t waiting = pass.source.inqueuecount();
        if (waiting == 0) {
            break;
        }
        if (waiting < 0) {
            // The source is not open: every read would fail, so say so once
            // and stop rather than loop on the error.
            pass.display.readError();
            break;
        }
        takeByte(pass);
    }
    pass.display.activateTerminal();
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

void LineDecoder::receive(ByteSource& source, Display& display) {
    if (!heard_ || now_() - lastByte_ > quietGap_) {
        display.clearLine();
        held_ = 0;
        dropped_ = 0;
    }
    Pass pass{source, display, Held{held_, dropped_, maxLine_}, {}, {}};
    drain(pass);
    held_ = pass.held.count;
    dropped_ = pass.held.dropped;
    if (pass.tookBytes) {
        heard_ = true;
        lastByte_ = now_();
    }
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
