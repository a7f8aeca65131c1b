// Reply lines as the simulated device formats them, clean and with faults,
// checked through the project's own decoder where the reading matters.
#include "device/reply.h"

#include "core/decoder.h"
#include "core/memorysource.h"
#include "tests/support/memorydisplay.h"

#include <gtest/gtest.h>

namespace {

using quellix::Field;
using quellix::device::Faults;
using quellix::device::formatLine;

// What the decoder makes of one line followed by CR, as one notification.
quellix::MemoryDisplay decode(const std::string& line) {
    // formatLine returns a line without its end, as the expected strings below show, so the CR is
    // added here.
    quellix::MemorySource source(line + '\r');
    quellix::MemoryDisplay display;
    quellix::receive(source, display);
    return display;
}

// Reply numbers are counted from 0 but printed from 1, so 41 appears as 000042. The time 3'723'456
// ms is 1 h 2 min 3 s and 456 ms, and the milliseconds are dropped. No separator stands between
// the time and the four hex digits, so the length is 6 + 1 + 8 + 4 + 1 = 20.
TEST(ReplyLine, CarriesNumberTimeAndReadingWhereTheDecoderLooks) {
    const std::string line = formatLine(41, 3'723'456, 0x03FF, Faults{});
    EXPECT_EQ(line, "000042,01:02:0303FFV");
    const auto shown = decode(line);
    EXPECT_EQ(shown.field(Field::Length), "20");
    EXPECT_EQ(shown.field(Field::Hex), "03FF");
    EXPECT_EQ(shown.field(Field::Reading), "1023");
    EXPECT_EQ(shown.field(Field::Level), "110.6");
}

// Reply 999'999 would print as 1'000'000, which six digits cannot hold, so it starts again at
// 000000. In the same way 100 hours and 5 seconds shows as 00:00:05.
TEST(ReplyLine, NumberAndHoursWrap) {
    EXPECT_EQ(formatLine(999'999, 100LL * 3600 * 1000 + 5000, 0, Faults{}), "000000,00:00:050000V");
}

struct FaultCase {
    const char* name;
    Faults faults;
    std::uint16_t reading;
    std::string line;
    // Compared as text with the display's fields, so hex keeps the letter case of the line while
    // decoded is decimal.
    std::string length, hex, decoded;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// Takes a plain function pointer, which a lambda without captures converts to, so a table row can
// change one fault and leave the others at their defaults.
Faults with(void (*set)(Faults&)) {
    Faults f;
    set(f);
    return f;
}

class ReplyFault : public testing::TestWithParam<FaultCase> {};

TEST_P(ReplyFault, ShapesTheLineAndWhatTheDecoderReads) {
    const FaultCase& c = GetParam();
    // Number 0 and time 0 fix the start of each line at 000001,00:00:00, which leaves the reading
    // and the fault as the only differences between rows.
    const std::string line = formatLine(0, 0, c.reading, c.faults);
    EXPECT_EQ(line, c.line);
    const auto shown = decode(line);
    EXPECT_EQ(shown.field(Field::Length), c.length);
    EXPECT_EQ(shown.field(Field::Hex), c.hex);
    EXPECT_EQ(shown.field(Field::Reading), c.decoded);
}

// A bad digit ends the reading early: 0AGC gives 0x0A, or 10. Length 19 cuts off the V and 23 pads
// with dashes; either way the decoder still reports the length but leaves the hex empty and the
// reading 0.
INSTANTIATE_TEST_SUITE_P(
    Faults, ReplyFault,
    testing::Values(
        FaultCase{"clean", Faults{}, 0x0ABC, "000001,00:00:000ABCV", "20", "0ABC", "2748"},
        FaultCase{"lowercase", with([](Faults& f) { f.lowercase = true; }), 0x0ABC, "000001,00:00:000abcV", "20",
                  "0abc", "2748"},
        FaultCase{"bad_hex", with([](Faults& f) { f.badHex = true; }), 0x0ABC, "000001,00:00:000AGCV", "20", "0AGC",
                  "10"},
        FaultCase{"short", with([](Faults& f) { f.length = 19; }), 0x0ABC, "000001,00:00:000ABC", "19", "", "0"},
        FaultCase{"long", with([](Faults& f) { f.length = 23; }), 0x0ABC, "000001,00:00:000ABCV---", "23", "", "0"},
        FaultCase{"empty", with([](Faults& f) { f.length = 0; }), 0x0ABC, "", "0", "", "0"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ReplyEnd, CrOptionallyLfThenJunkThatNeverEndsALine) {
    Faults f;
    EXPECT_EQ(quellix::device::lineEnd(0, 1, f), "\r");
    f.crlf = true;
    EXPECT_EQ(quellix::device::lineEnd(0, 1, f), "\r\n");
    f.garbage = 50;
    const std::string end = quellix::device::lineEnd(3, 1, f);
    // CR and LF plus 50 bytes of junk.
    ASSERT_EQ(end.size(), 52u);
    EXPECT_EQ(end.substr(0, 2), "\r\n");
    // The search starts at index 1 to pass over the real CR at index 0. A second CR in the junk
    // would make the receiver see an extra line.
    EXPECT_EQ(end.find('\r', 1), std::string::npos);
    EXPECT_EQ(end, quellix::device::lineEnd(3, 1, f)) << "junk depends on the seed and reply only";
    EXPECT_NE(end, quellix::device::lineEnd(4, 1, f));
}

TEST(ReplyDrop, EveryNthAndByRate) {
    Faults every;
    // With n counted from 0, every third reply means n = 2 and n = 5.
    every.dropEvery = 3;
    std::string pattern;
    for (std::uint64_t n = 0; n < 7; ++n) pattern += quellix::device::dropped(n, 1, every) ? 'x' : '.';
    EXPECT_EQ(pattern, "..x..x.");

    Faults rate;
    rate.dropRate = 0.25;
    int drops = 0;
    for (std::uint64_t n = 0; n < 4000; ++n) drops += quellix::device::dropped(n, 9, rate) ? 1 : 0;
    // A rate of 0.25 over 4000 replies should drop about 1000. The margin of 200 is some seven
    // standard deviations, so an even spread of drops stays well inside it.
    EXPECT_GT(drops, 800);
    EXPECT_LT(drops, 1200);
    rate.dropRate = 1.0;
    EXPECT_TRUE(quellix::device::dropped(12345, 9, rate));
}

}  // namespace
