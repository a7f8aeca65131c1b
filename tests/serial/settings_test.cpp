// The component's settings: defaults, the flow view, how they become the
// port's line settings, time-outs and event mask, and the stored-settings list.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "serial/portsettings.h"
#include "serial/rs232c.h"

using namespace quellix::comm;

namespace ps = quellix::portsettings;

namespace {

// A record as a port might report it, with a marker in every field the
// settings may leave alone, so "unchanged" is visible.
DCB portrecord() {
    // Zero-initialising leaves the whole flags word at 0, so a bit found set later came from the
    // code under test. 7 and 9 are no valid parity or stop-bit codes (those run 0 to 4 and 0 to
    // 2), so they can't be mistaken for a written value.
    DCB d{};
    d.DCBlength = sizeof d;
    d.BaudRate = 1200;
    d.Parity = 7;
    d.StopBits = 9;
    d.ByteSize = 5;
    d.XonLim = 500;
    d.XoffLim = 600;
    d.XonChar = 'a';
    d.XoffChar = 'b';
    d.ErrorChar = 'c';
    d.EofChar = 'd';
    d.EvtChar = 'e';
    return d;
}

TEST(Settings, NewComponentAsksForTheDefaults) {
    Trs232c port(nullptr);
    DCB d = portrecord();
    ps::buildlinesettings(d, port);
    EXPECT_EQ(d.BaudRate, 9600u);
    EXPECT_EQ(d.ByteSize, 8);
    EXPECT_EQ(d.StopBits, ONESTOPBIT);
    EXPECT_EQ(d.Parity, NOPARITY);
    // The word is 1 because only bit 0, fBinary, is set. The two-bit DTR and RTS fields are then
    // 0, which is their DISABLE value.
    EXPECT_EQ(ps::flags(d), 1u);
    EXPECT_EQ(d.fBinary, 1u);
    EXPECT_EQ(d.fDtrControl, DTR_CONTROL_DISABLE);
    EXPECT_EQ(d.fRtsControl, RTS_CONTROL_DISABLE);
    // Limits and the three zero characters stay as the port had them; the
    // two non-zero defaults (DC3 and DC1, in that order) are written.
    EXPECT_EQ(d.XonLim, 500);
    EXPECT_EQ(d.XoffLim, 600);
    EXPECT_EQ(d.XonChar, 0x13);
    EXPECT_EQ(d.XoffChar, 0x11);
    EXPECT_EQ(d.ErrorChar, 'c');
    EXPECT_EQ(d.EofChar, 'd');
    EXPECT_EQ(d.EvtChar, 'e');
    EXPECT_EQ(port.rxbuffsize, 1024);
    EXPECT_EQ(port.txbuffsize, 1024);
    EXPECT_EQ(port.portname, "COM1");
    EXPECT_EQ(port.packetsize, 0);

    // Each field starts non-zero, so the zeros expected below show that the interval and both
    // multipliers are really written, not merely left alone.
    COMMTIMEOUTS t{1, 2, 3, 4, 5};
    ps::buildtimeouts(t, port);
    EXPECT_EQ(t.ReadIntervalTimeout, 0u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 30000u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 30000u);
    // With no handler assigned, no event is asked for.
    EXPECT_EQ(ps::buildeventmask(port), 0u);
    EXPECT_FALSE(port.isopened());
}

// One row for both text tables. The optional is needed because NOPARITY and ONESTOPBIT are
// themselves 0: a plain 0 could not tell "write 0" from "write nothing".
struct TableCase {
    const char* text;
    std::optional<BYTE> expected;  // none: the port's value stays
};

class ParityTable : public testing::TestWithParam<TableCase> {};

TEST_P(ParityTable, GivesParityOrLeavesIt) {
    DCB d = portrecord();
    ps::setparity(d, GetParam().text);
    // The fallback 7 must stay equal to the Parity marker in portrecord(). For "Even" the row
    // holds no value, so the test expects 7; for "EVEN" it expects EVENPARITY.
    EXPECT_EQ(d.Parity, GetParam().expected.value_or(7)) << GetParam().text;
}

// Matching is by whole text: the upper-case and lower-case spellings are separate rows, in ASCII
// and in full-width letters alike. A new spelling in the lookup needs its own row here.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParityTable,
    testing::Values(TableCase{"無し", NOPARITY}, TableCase{"なし", NOPARITY}, TableCase{"奇数", ODDPARITY},
                    TableCase{"きすう", ODDPARITY}, TableCase{"ODD", ODDPARITY}, TableCase{"odd", ODDPARITY},
                    TableCase{"ＯＤＤ", ODDPARITY}, TableCase{"ｏｄｄ", ODDPARITY}, TableCase{"偶数", EVENPARITY},
                    TableCase{"ぐうすう", EVENPARITY}, TableCase{"EVEN", EVENPARITY}, TableCase{"even", EVENPARITY},
                    TableCase{"ＥＶＥＮ", EVENPARITY}, TableCase{"ｅｖｅｎ", EVENPARITY},
                    TableCase{"マーク", MARKPARITY}, TableCase{"まーく", MARKPARITY}, TableCase{"MARK", MARKPARITY},
                    TableCase{"mark", MARKPARITY}, TableCase{"ＭＡＲＫ", MARKPARITY}, TableCase{"ｍａｒｋ", MARKPARITY},
                    TableCase{"スペース", SPACEPARITY}, TableCase{"すぺーす", SPACEPARITY},
                    TableCase{"SPACE", SPACEPARITY}, TableCase{"space", SPACEPARITY},
                    TableCase{"ＳＰＡＣＥ", SPACEPARITY}, TableCase{"ｓｐａｃｅ", SPACEPARITY},
                    // Mixed case, padding, prefixes and other scripts are not in the table.
                    TableCase{"Even", std::nullopt}, TableCase{"Odd", std::nullopt},
                    TableCase{"ｅｖｅｎ ", std::nullopt}, TableCase{" odd", std::nullopt},
                    TableCase{"無", std::nullopt}, TableCase{"無しX", std::nullopt}, TableCase{"none", std::nullopt},
                    TableCase{"", std::nullopt}));

class StopBitTable : public testing::TestWithParam<TableCase> {};

TEST_P(StopBitTable, GivesStopBitsOrLeavesThem) {
    DCB d = portrecord();
    ps::setstopbits(d, GetParam().text);
    // The fallback 9 is the StopBits marker from portrecord() and has to change with it.
    EXPECT_EQ(d.StopBits, GetParam().expected.value_or(9)) << GetParam().text;
}

// The text is compared, not read as a number: "1.0" leaves the port's value although it equals 1.
// The codes differ from the texts too, as "1" gives ONESTOPBIT, which is 0, and "1.5" gives
// ONE5STOPBITS, which is 1.
INSTANTIATE_TEST_SUITE_P(Texts, StopBitTable,
                         testing::Values(TableCase{"1", ONESTOPBIT}, TableCase{"1.5", ONE5STOPBITS},
                                         TableCase{"2", TWOSTOPBITS}, TableCase{"1.0", std::nullopt},
                                         TableCase{"1,5", std::nullopt}, TableCase{" 1", std::nullopt},
                                         TableCase{"2 ", std::nullopt}, TableCase{"", std::nullopt}));

TEST(Settings, FlowViewOfTheFlagsWord) {
    Trs232c port(nullptr);
    // The names are bit positions, hence the shifts: bits 0, 8 and 9 give 0x001 + 0x100 + 0x200 =
    // 0x301.
    port.setflow(1u << dfBinary | 1u << dfOutX | 1u << dfInX);
    EXPECT_EQ(port.flowflag, 0x301);

    // Bit 31 has no name in the flow view, so flow() leaves it out of its result, while the stored
    // word keeps it. Reading the view must not alter flowflag.
    port.flowflag = static_cast<std::int32_t>(0x80000001u);
    EXPECT_EQ(port.flow(), 1u << dfBinary);
    EXPECT_EQ(static_cast<std::uint32_t>(port.flowflag), 0x80000001u);  // kept as written
    DCB d = portrecord();
    ps::buildlinesettings(d, port);
    EXPECT_EQ(ps::flags(d), 0x80000001u);  // the port receives all 32 bits
    EXPECT_EQ(d.fBinary, 1u);
    // fDummy2 takes the upper 17 bits, from bit 15 on, so bit 31 of the word shows up as its bit
    // 16: 0x80000001 >> 15 = 0x10000.
    EXPECT_EQ(d.fDummy2, 0x10000u);

    port.flowflag = static_cast<std::int32_t>(0xFFFFFFFFu);
    // Reading the view and writing it back is lossy. Only bits 0 to 14 survive, so an all-ones
    // word comes back as 0x7FFF.
    port.setflow(port.flow());
    EXPECT_EQ(port.flowflag, 0x7FFF);  // bits 15 to 31 cleared
}

TEST(Settings, FlagsWordReachesEachBitfield) {
    DCB d = portrecord();
    // The _b0 names give the lower bit of a two-bit field, so a field value is shifted there
    // whole: 2 << 4 is DTR handshake and 3 << 12 is RTS toggle. The sum is 0x4 + 0x20 + 0x3000 +
    // 0x4000 = 0x7024. Bit 0 is not among them, and setflags must not add fBinary by itself.
    ps::setflags(d, 1 << dfOutxCtsFlow | 2 << dfDtrControl_b0 | 3 << dfRtsControl_b0 | 1 << dfAbortOnError);
    EXPECT_EQ(d.fBinary, 0u);
    EXPECT_EQ(d.fOutxCtsFlow, 1u);
    EXPECT_EQ(d.fDtrControl, DTR_CONTROL_HANDSHAKE);
    EXPECT_EQ(d.fRtsControl, RTS_CONTROL_TOGGLE);
    EXPECT_EQ(d.fAbortOnError, 1u);
    EXPECT_EQ(d.BaudRate, 1200u);  // neighbours untouched
    EXPECT_EQ(d.XonLim, 500);
}

TEST(Settings, ByteSizeLimitsAndCharacters) {
    DCB d = portrecord();
    ps::setbytesize(d, 264);  // 0x108: the low 8 bits
    EXPECT_EQ(d.ByteSize, 8);
    // The test for 0 is made on the full integer, before narrowing. So 0x10000 counts as given and
    // ends as 0 in the 16-bit field, while the plain 0 for the other limit leaves 600 in place.
    ps::setlimits(d, 0x10000, 0);  // not 0, so written, as its low 16 bits
    EXPECT_EQ(d.XonLim, 0);
    EXPECT_EQ(d.XoffLim, 600);
    // The same record goes on, so XonLim is still the 0 written by the call before; this call
    // leaves it alone. 0x12345 loses its top digit and becomes 0x2345.
    ps::setlimits(d, 0, 0x12345);
    EXPECT_EQ(d.XonLim, 0);
    EXPECT_EQ(d.XoffLim, 0x2345);
    // Arguments follow the order of the checks below: Xon, Xoff, error, end-of-file, event. A zero
    // character means "keep the port's", so only the second and fourth are written. 0xFF is -1
    // where char is signed and must still count as non-zero.
    ps::setchars(d, 0, static_cast<char>(0xFF), 0, 0x1A, 0);
    EXPECT_EQ(d.XonChar, 'a');
    // Without the cast a signed char would compare as -1, not 255.
    EXPECT_EQ(static_cast<unsigned char>(d.XoffChar), 0xFF);
    EXPECT_EQ(d.ErrorChar, 'c');
    EXPECT_EQ(d.EofChar, 0x1A);
    EXPECT_EQ(d.EvtChar, 'e');
}

TEST(Settings, TimeoutsFollowTheProperties) {
    Trs232c port(nullptr);
    port.readinterval = 5;
    port.rxtimeout = 100;
    port.txtimeout = 200;
    // The record is filled with 9s so that untouched multipliers would show. With both at 0 a
    // total time-out is just its constant, whatever the number of bytes. Read and write use
    // different values, 100 and 200, so a swap would fail.
    COMMTIMEOUTS t{9, 9, 9, 9, 9};
    ps::buildtimeouts(t, port);
    EXPECT_EQ(t.ReadIntervalTimeout, 5u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 100u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 200u);
}

// The pointer to member lets one test body fill whichever slot a row names.
struct MaskCase {
    TNotifyEvent Trs232c::*slot;
    DWORD mask;
};

class EventMask : public testing::TestWithParam<MaskCase> {};

TEST_P(EventMask, EachSlotAddsItsEvent) {
    Trs232c port(nullptr);
    // The handler does nothing, because the mask depends only on whether a slot is filled;
    // building it needs no open port.
    port.*(GetParam().slot) = [](TObject*) {};
    EXPECT_EQ(ps::buildeventmask(port), GetParam().mask);
}

// OnRXCHAR and OnPACKET both need EV_RXCHAR, as packets are made from received characters. The
// create, open and close slots add no port event, so filling one alone gives 0.
INSTANTIATE_TEST_SUITE_P(Slots, EventMask,
                         testing::Values(MaskCase{&Trs232c::OnBREAK, EV_BREAK}, MaskCase{&Trs232c::OnCTS, EV_CTS},
                                         MaskCase{&Trs232c::OnDSR, EV_DSR}, MaskCase{&Trs232c::OnERR, EV_ERR},
                                         MaskCase{&Trs232c::OnRING, EV_RING}, MaskCase{&Trs232c::OnRLSD, EV_RLSD},
                                         MaskCase{&Trs232c::OnRXCHAR, EV_RXCHAR},
                                         MaskCase{&Trs232c::OnPACKET, EV_RXCHAR},
                                         MaskCase{&Trs232c::OnRXFLAG, EV_RXFLAG},
                                         MaskCase{&Trs232c::OnTXEMPTY, EV_TXEMPTY}, MaskCase{&Trs232c::OnCreate, 0},
                                         MaskCase{&Trs232c::OnOpen, 0}, MaskCase{&Trs232c::OnClose, 0}));

TEST(Settings, EventMaskCombinesSlots) {
    Trs232c port(nullptr);
    // Four slots give three bits, since OnRXCHAR and OnPACKET share one. The mask has to be
    // combined with OR: adding the values would count EV_RXCHAR twice.
    port.OnRXCHAR = port.OnPACKET = port.OnCTS = port.OnTXEMPTY = [](TObject*) {};
    EXPECT_EQ(ps::buildeventmask(port), EV_RXCHAR | EV_CTS | EV_TXEMPTY);
}

// --- The stored-settings list -------------------------------------------

TEST(SettingsList, AppliesEveryProperty) {
    Trs232c port(nullptr);
    std::string error;
    // The lines vary on purpose: CRLF and LF ends, outer spaces, a blank line, a comment, and
    // decimal, hex and negative numbers. A quote inside a text is doubled. The backslashes are
    // doubled for C++ only, as the list itself gives them no special meaning.
    const char* text =
        "# as stored with the main window\n"
        "charbit = 7\n"
        "stopbit = '2'\r\n"
        "  bps=19200  \n"
        "\n"
        "portname = 'it''s \\\\.\\COM3'\n"
        "rxbuffsize = 4096\n"
        "txbuffsize = 0x800\n"
        "readinterval = -1\n"
        "txtimeout = 1000\n"
        "rxtimeout = 1000\n"
        "paritymode = 'ｅｖｅｎ'\n"
        "flowflag = 0x80000001\n"
        "packetsize = 20\n"
        "XonLim = 0x10000\n"
        "XoffLim = -2147483648\n"
        "XonChar = 0x11\n"
        "XoffChar = 19\n"
        "ErrorChar = 255\n"
        "EofChar = 0\n"
        "EvtChar = 0x0d\n";
    ASSERT_TRUE(port.loadsettings(text, error)) << error;
    EXPECT_EQ(port.charbit, 7);
    EXPECT_EQ(port.stopbit, "2");
    EXPECT_EQ(port.bps, 19200);
    EXPECT_EQ(port.portname, "it's \\\\.\\COM3");
    EXPECT_EQ(port.rxbuffsize, 4096);
    EXPECT_EQ(port.txbuffsize, 2048);
    EXPECT_EQ(port.readinterval, -1);
    EXPECT_EQ(port.txtimeout, 1000);
    EXPECT_EQ(port.rxtimeout, 1000);
    EXPECT_EQ(port.paritymode, "ｅｖｅｎ");
    // The hex form may fill all 32 bits, so 0x80000001 is accepted and stored as a negative
    // integer; the cast compares the bit pattern.
    EXPECT_EQ(static_cast<std::uint32_t>(port.flowflag), 0x80000001u);  // no flow line: all 32 bits
    EXPECT_EQ(port.packetsize, 20);
    // The property keeps the full value. Narrowing to 16 bits happens only when the line settings
    // are built, so 0x10000 must still be seen here.
    EXPECT_EQ(port.XonLim, 0x10000);
    EXPECT_EQ(port.XoffLim, INT32_MIN);
    EXPECT_EQ(port.XonChar, 0x11);
    EXPECT_EQ(port.XoffChar, 0x13);
    EXPECT_EQ(static_cast<unsigned char>(port.ErrorChar), 0xFF);
    EXPECT_EQ(port.EofChar, 0);
    EXPECT_EQ(port.EvtChar, 0x0D);
}

TEST(SettingsList, FlowIsAppliedAfterFlowflagWhateverTheLineOrder) {
    // Both orders must end at 1. Applying the lines as they come would leave 0x10001 for the
    // second text, because flowflag would overwrite what flow had set.
    for (const char* text : {"flowflag = 0x10001\nflow = [dfBinary]\n", "flow = [ dfBinary ]\nflowflag = 0x10001"}) {
        Trs232c port(nullptr);
        std::string error;
        ASSERT_TRUE(port.loadsettings(text, error)) << error;
        EXPECT_EQ(port.flowflag, 1) << text;  // bit 16 cleared by flow
    }
    Trs232c port(nullptr);
    std::string error;
    ASSERT_TRUE(port.loadsettings("flow = [dfBinary, dfOutX, dfInX]", error)) << error;
    EXPECT_EQ(port.flowflag, 0x301);
    // A set replaces the earlier one and is not merged into it: 0x301 becomes 0. An empty set is
    // valid and differs from having no flow line, which leaves the word alone.
    ASSERT_TRUE(port.loadsettings("flow = []", error)) << error;
    EXPECT_EQ(port.flowflag, 0);
}

TEST(SettingsList, EmptyListChangesNothing) {
    Trs232c port(nullptr);
    std::string error;
    EXPECT_TRUE(port.loadsettings("", error));
    // Comment lines, blank lines and lines of spaces count as nothing, so the result is true and
    // the defaults remain.
    EXPECT_TRUE(port.loadsettings("\n# nothing\n   \n", error));
    EXPECT_EQ(port.bps, 9600);
    EXPECT_EQ(port.paritymode, "無し");
}

// The message is matched as a part, so a row can check the line number or leave it out.
struct ErrorCase {
    const char* text;
    const char* message;  // a part of the expected message
};

class SettingsListError : public testing::TestWithParam<ErrorCase> {};

TEST_P(SettingsListError, RejectsTheWholeList) {
    Trs232c port(nullptr);
    std::string error;
    // A good line first: it must not be applied when a later one fails.
    const std::string text = std::string("bps = 19200\n") + GetParam().text;
    EXPECT_FALSE(port.loadsettings(text, error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_EQ(port.bps, 9600);
    // 1 is the default flags word; the rows with a broken flow line must leave it as it was.
    EXPECT_EQ(port.flowflag, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SettingsListError,
    testing::Values(
        ErrorCase{"baud = 9600", "line 2: unknown setting 'baud'"}, ErrorCase{"BPS = 9600", "unknown setting 'BPS'"},
        ErrorCase{"OnRXCHAR = 1", "unknown setting 'OnRXCHAR'"},
        ErrorCase{"bps = 9600", "line 2: 'bps' is set twice (first on line 1)"},
        ErrorCase{"bps 9600", "line 2: expected 'name = value'"}, ErrorCase{"= 9600", "expected 'name = value'"},
        ErrorCase{"charbit = ", "'charbit' needs an integer"},
        ErrorCase{"charbit = 8 # eight", "'charbit' needs an integer"},
        ErrorCase{"charbit = '8'", "'charbit' needs an integer"}, ErrorCase{"charbit = 1e3", "needs an integer"},
        ErrorCase{"charbit = -0x1", "needs an integer"}, ErrorCase{"charbit = 0x", "needs an integer"},
        ErrorCase{"charbit = 2147483648", "'charbit' is out of range"},
        ErrorCase{"charbit = -2147483649", "out of range"}, ErrorCase{"charbit = 0x100000000", "out of range"},
        ErrorCase{"charbit = 99999999999999999999999999", "out of range"},
        ErrorCase{"XonChar = 256", "'XonChar' is out of range"}, ErrorCase{"XonChar = -1", "out of range"},
        ErrorCase{"XonChar = 'a'", "needs an integer"},
        ErrorCase{"stopbit = 1", "'stopbit' needs a text in single quotes"},
        ErrorCase{"stopbit = '1", "needs a text in single quotes"},
        ErrorCase{"stopbit = '", "needs a text in single quotes"}, ErrorCase{"portname = 'it's'", "lone quote"},
        ErrorCase{"flow = dfBinary", "'flow' needs a set"},
        ErrorCase{"flow = [dfbinary]", "unknown flow element 'dfbinary'"},
        ErrorCase{"flow = [dfBinary,]", "empty element"}, ErrorCase{"flow = [dfBinary,,dfOutX]", "empty element"},
        ErrorCase{"flow = [,]", "empty element"}));

TEST(SettingsList, ZeroByteInATextIsRejected) {
    Trs232c port(nullptr);
    std::string error;
    // The length is given because a plain C string would end at the zero byte, after 16
    // characters. 20 covers the text up to and including the closing quote.
    const std::string text("portname = 'COM1\0/x'", 20);
    EXPECT_FALSE(port.loadsettings(text, error));
    EXPECT_NE(error.find("zero byte"), std::string::npos) << error;
    EXPECT_EQ(port.portname, "COM1");
}

TEST(SettingsList, MessagesStayShortOnHugeLines) {
    Trs232c port(nullptr);
    std::string error;
    // One line of 1,048,576 characters without an equals sign. The message may quote only a short
    // piece of it, or it would grow with the input.
    EXPECT_FALSE(port.loadsettings(std::string(1 << 20, 'x'), error));
    EXPECT_LT(error.size(), 200u);
}

TEST(SettingsList, ArbitraryInputNeverCrashes) {
    // Random lists built from the pieces the parser cares about: whatever the
    // result, it must be a clean true, or false with a message.
    // Views, not C strings: the zero byte is a piece of one byte.
    using namespace std::string_view_literals;
    const std::string_view pieces[] = {
        "bps"sv, "flow"sv,     "paritymode"sv,   "XonChar"sv, " = "sv, "="sv, "'"sv,  "''"sv,   "["sv, "]"sv,
        ","sv,   "dfBinary"sv, "0x"sv,           "-"sv,       "9"sv,   "F"sv, "\n"sv, "\r\n"sv, "#"sv, " "sv,
        "\t"sv,  "\xff"sv,     "\xe7\x84\xa1"sv, "\0"sv};
    // The seed is fixed, so each run builds the same lists and a failing one can be repeated.
    std::mt19937 random(12345);
    int withZero = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // A list has 0 to 23 pieces, so the empty list, which must be accepted, is among them.
        const int n = static_cast<int>(random() % 24);
        for (int i = 0; i < n; ++i) text += pieces[random() % std::size(pieces)];
        withZero += text.find('\0') != std::string::npos ? 1 : 0;
        // A new port for each round keeps one list's settings out of the next.
        Trs232c port(nullptr);
        std::string error;
        if (!port.loadsettings(text, error)) {
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the message begins with "line ".
            EXPECT_EQ(error.rfind("line ", 0), 0u) << text;
        }
    }
    // Shows that zero bytes really took part. If the pieces were C strings, that piece would be
    // empty and the count would stay 0.
    EXPECT_GT(withZero, 300);
}

}  // namespace
