// The reading decoder: turns the device's CR-terminated reply lines into the
// converter reading, volts and dBm level, written to a set of display fields.
//
// It talks to two narrow interfaces only, so that the serial component and the
// window can stand behind them, and so can an in-memory source and display in
// tests, tools and benchmarks.
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "protocol/protocol.h"

namespace quellix {

// Where the decoder takes its bytes from (the open serial component).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Bytes waiting; negative when the source is not open.
    virtual std::int32_t inqueuecount() = 0;
    // Takes one byte; false on failure, and then b is left as it was.
    virtual bool readchar(std::uint8_t& b) = 0;
};

// A completed line, as the decoder hands it on: once, with its figures
// worked out once. The views point into the decoder's storage and are good
// for the call that receives them.
struct DecodedLine {
    std::string_view text;   // the line's bytes as held (at most the decoder's bound)
    std::size_t length = 0;  // the true length, however many bytes were held
    // The hex field the window shows: this line's own when it carries a
    // reading; otherwise the last reply's of the same notification, or empty.
    std::string_view hex;
    // The line is itself a reply with a reading: exactly 20 bytes, none cut.
    bool carriesReading = false;
    // The figures of the hex field above (0, 0 and -82.48 for an empty one).
    std::int32_t reading = 0;
    float volts = 0.0F;
    float level = 0.0F;
};

// The result fields a completed line fills, besides the line field itself.
enum class Field { LastLine, Length, Hex, Reading, Volts, Level };

// Where the decoder writes (the window's fields, a recorder, or an in-memory
// stand-in). The line being assembled lives only in the display's line
// field, a zero-terminated 8-bit text: the decoder reads it back from there.
class Display {
public:
    virtual ~Display() = default;
    virtual void clearLine() = 0;
    // Appends one byte to the line field; a zero byte leaves the field unchanged.
    virtual void appendLine(std::uint8_t b) = 0;
    // Replaces out with the whole text of the line field (reusing out's storage).
    virtual void line(std::string& out) const = 0;
    // A line completed; the decoder empties the line field right after.
    virtual void lineCompleted(const DecodedLine& line) = 0;
    // The notification is over: the window names its terminal box the
    // active control here.
    virtual void passEnded() = 0;
    // Shows the modal message "データ読込みエラー" and returns once it is dismissed.
    virtual void readError() = 0;
};

// The receive handler for a port: drains the source one byte at a time,
// assembles lines in the display's line field and writes the result fields
// for each CR. Runs once per receive notification, always on one thread at a
// time.
//
// A serial adapter hands a reply over in pieces on its own timer, so one
// notification may carry any part of a line: the line being assembled stays
// in the line field from one notification to the next and completes at its
// CR however many notifications brought it. Two rules keep that sound:
//  - A partial line that has had no new byte for longer than the quiet gap is
//    the leftover of a reply that will never finish (a cut cable, a device
//    reset, text typed into the field): the next notification drops it
//    before it takes any byte. The gap is far longer than any adapter holds
//    bytes back (USB chips at most about 255 ms), and far shorter than a
//    human notices.
//  - The line held is bounded: bytes beyond the bound are counted, not kept,
//    so a device streaming without CR cannot make the line, or anything that
//    copies it, grow. Such a line still completes at its CR with its true
//    length, and carries no reading.
class LineDecoder {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr Clock::duration kQuietGap = std::chrono::milliseconds(500);
    static constexpr std::size_t kMaxLine = 4096;

    // now is read twice a notification; tests pass a clock of their own.
    explicit LineDecoder(Now now = Clock::now, Clock::duration quietGap = kQuietGap, std::size_t maxLine = kMaxLine);

    void receive(ByteSource& source, Display& display);

    // The same pass for a caller that knows the source's and the display's
    // own types. Where those are final, the compiler calls, and can inline,
    // their per-byte functions directly instead of through the interfaces,
    // which in a flood is much of the decoder's time.
    template <std::derived_from<ByteSource> Source, std::derived_from<Display> Sink>
    void receiveTyped(Source& source, Sink& display);

    // Empties the line field and forgets the line: a new measurement starts
    // with nothing of the last one. Not while a notification runs.
    void reset(Display& display);

private:
    // The parts of a pass outside its byte loop, out of line, so that each
    // instance of the typed form carries the loop alone.
    void startPass(Display& display);
    void endPass(std::size_t held, std::size_t dropped, bool tookBytes);
    void completeLine(Display& display, std::size_t dropped);

    Now now_;
    Clock::duration quietGap_;
    std::size_t maxLine_;
    bool heard_ = false;            // a byte has arrived since the last reset
    Clock::time_point lastByte_{};  // when the last pass that took bytes ended
    std::size_t held_ = 0;          // bytes this decoder put in the line field
    std::size_t dropped_ = 0;       // bytes of the line beyond the bound
    // Storage kept from pass to pass, so that a line completed allocates
    // nothing: the copy of the line field, and the hex digits of the pass's
    // last reply (a pass starts with none).
    std::string line_;
    std::string keptHex_;
};

template <std::derived_from<ByteSource> Source, std::derived_from<Display> Sink>
void LineDecoder::receiveTyped(Source& source, Sink& display) {
    startPass(display);
    // Locals rather than members, so that the compiler can keep them in
    // registers across the calls of the loop.
    std::size_t held = held_;
    std::size_t dropped = dropped_;
    const std::size_t bound = maxLine_;
    bool tookBytes = false;
    for (;;) {
        const std::int32_t waiting = source.inqueuecount();
        if (waiting == 0) {
            break;
        }
        if (waiting < 0) {
            // The source is not open: every read would fail, so say so once
            // and stop rather than loop on the error.
            display.readError();
            break;
        }
        std::uint8_t byte = 0;
        if (!source.readchar(byte)) {
            // Nothing was read, so nothing is appended and no line completes.
            display.readError();
            continue;
        }
        tookBytes = true;
        if (byte == protocol::kCarriageReturn) {
            completeLine(display, dropped);
            held = 0;
            dropped = 0;
        } else if (byte == 0) {
            // The line field is zero-terminated text: a zero byte adds nothing.
        } else if (held < bound) {
            display.appendLine(byte);
            ++held;
        } else {
            ++dropped;
        }
    }
    display.passEnded();
    endPass(held, dropped, tookBytes);
}

// One notification's worth of decoding with nothing carried over: the line
// field is cleared first and the whole source is one stream. For a capture
// read at once (the offline decoder) and for the fuzzers.
void receive(ByteSource& source, Display& display);

// The steps from a line's hex field to its figures, shared with tools and
// tests that need the same numbers without a display.

// Reads the field as a hexadecimal number: digits 0-9, A-F and a-f, most
// significant first, up to the first character that is not one; an empty
// field or one that starts with another character gives 0. The field is at
// most four characters, so the result never exceeds 0xFFFF.
std::int32_t parseReading(std::string_view hexField);

// The reading in volts: the 32-bit product reading * 5 divided by 1023 in
// extended precision, then held in single precision (1023 is 5 V).
float voltsOf(std::int32_t reading);

// The level in dBm: the single-precision volts divided by 0.0259, less 82.48,
// in extended precision with both constants held as extended values, then
// held in single precision.
float levelOf(float volts);

}  // namespace quellix
