// The reading decoder: turns the device's CR-terminated reply lines into the
// converter reading, volts and dBm level, written to a set of display fields.
//
// It talks to two narrow interfaces only, so that the serial component and the
// window can stand behind them, and so can an in-memory source and display in
// tests, tools and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// The result fields a completed line writes, besides the line field itself.
enum class Field { LastLine, Length, Hex, Reading, Volts, Level };

// Where the decoder writes (the window's fields, or an in-memory stand-in).
// The line being assembled lives only in the display's line field, a
// zero-terminated 8-bit text: the decoder reads it back from there.
class Display {
public:
    virtual ~Display() = default;
    virtual void clearLine() = 0;
    // Appends one byte to the line field; a zero byte leaves the field unchanged.
    virtual void appendLine(std::uint8_t b) = 0;
    // Replaces out with the whole text of the line field (reusing out's storage).
    virtual void line(std::string& out) const = 0;
    virtual void setField(Field f, std::string_view text) = 0;
    // Names the terminal box the window's active control.
    virtual void activateTerminal() = 0;
    // Shows the modal message "データ読込みエラー" and returns once it is dismissed.
    virtual void readError() = 0;
};

// The receive handler: drains the source one byte at a time, assembles lines
// in the display's line field and writes the result fields for each CR. Runs
// once per receive notification; it keeps no state between calls.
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
