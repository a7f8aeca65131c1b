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

}  // namespace quellix
