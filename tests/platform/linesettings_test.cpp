// Line settings to terminal settings and back, for the fields a pseudo-
// terminal does not keep (a real UART does).
#include <gtest/gtest.h>

#include <ostream>

#include <termios.h>

#include "platform/linesettings.h"

using namespace quellix::comm;

namespace {

namespace lines = quellix::comm::lines;

// A valid starting point of 9600 baud, 8 data bits, no parity and one stop bit. The last two come
// from the zeroed record, as NOPARITY and ONESTOPBIT are both 0, and so does the absence of flow
// control. The tests change only what they are about, so a refusal can be put down to that change.
DCB plain() {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = 9600;
    dcb.fBinary = 1;
    dcb.ByteSize = 8;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    return dcb;
}

// One frame as the DCB states it, with the terminal flags it must turn into. The same record
// serves both directions of the translation.
struct FrameCase {
    BYTE size, parity, stop;
    std::uint32_t cflag;  // expected CSIZE | parity | CSTOPB bits
};

// Test names show the frame, not the bytes of the record.
void PrintTo(const FrameCase& c, std::ostream* out) {
    *out << int{c.size} << "-" << int{c.parity} << "-" << int{c.stop};
}

class Frames : public ::testing::TestWithParam<FrameCase> {};

// Translates the frame to terminal flags, then reads those flags into a fresh DCB. Checking the
// flags in between catches two wrong translations that would cancel each other out.
TEST_P(Frames, TranslateAndReadBack) {
    const FrameCase& c = GetParam();
    DCB dcb = plain();
    dcb.ByteSize = c.size;
    dcb.Parity = c.parity;
    dcb.StopBits = c.stop;
    ASSERT_EQ(lines::validate(dcb), ERROR_SUCCESS);
    lines::Termios t;
    t.cflag = CS8 | PARENB | PARODD | CMSPAR | CSTOPB;  // leftovers that must go
    lines::toTermios(dcb, t);
    // Only the frame bits are compared, because toTermios also writes speed and control bits into
    // cflag.
    EXPECT_EQ(t.cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.cflag);
    // This starts as 8 bits, no parity and one stop bit, so the first case only shows that reading
    // back leaves these alone. The other cases need at least one field overwritten.
    DCB back = plain();
    lines::fromTermios(t, back);
    EXPECT_EQ(back.ByteSize, c.size);
    EXPECT_EQ(back.Parity, c.parity);
    EXPECT_EQ(back.StopBits, c.stop);
}

// Mark and space parity share CMSPAR, and PARODD tells them apart: set for mark, clear for space.
// There is only one flag for longer stop bits, so the size decides its meaning: CSTOPB with CS5
// reads back as one and a half, with CS7 or CS8 as two.
INSTANTIATE_TEST_SUITE_P(Cases, Frames,
                         ::testing::Values(FrameCase{8, NOPARITY, ONESTOPBIT, CS8},
                                           FrameCase{7, EVENPARITY, ONESTOPBIT, CS7 | PARENB},
                                           FrameCase{7, ODDPARITY, TWOSTOPBITS, CS7 | PARENB | PARODD | CSTOPB},
                                           FrameCase{6, MARKPARITY, ONESTOPBIT, CS6 | PARENB | PARODD | CMSPAR},
                                           FrameCase{8, SPACEPARITY, TWOSTOPBITS, CS8 | PARENB | CMSPAR | CSTOPB},
                                           FrameCase{5, NOPARITY, ONE5STOPBITS, CS5 | CSTOPB}));

// One step away from plain(). The title also becomes the test name, so it may hold only letters
// and digits. apply is a plain function pointer, so its lambdas cannot capture anything.
struct Change {
    const char* title;
    void (*apply)(DCB&);
};

void PrintTo(const Change& c, std::ostream* out) { *out << c.title; }

class Refusals : public ::testing::TestWithParam<Change> {};

// validate must give this one error code for each case, whichever field is at fault.
TEST_P(Refusals, AreRefused) {
    DCB dcb = plain();
    GetParam().apply(dcb);
    EXPECT_EQ(lines::validate(dcb), ERROR_INVALID_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(Change{"ZeroSpeed", [](DCB& d) { d.BaudRate = 0; }},
                      Change{"FourDataBits", [](DCB& d) { d.ByteSize = 4; }},
                      Change{"NineDataBits", [](DCB& d) { d.ByteSize = 9; }},
                      Change{"UnknownParity", [](DCB& d) { d.Parity = 5; }},
                      Change{"UnknownStopBits", [](DCB& d) { d.StopBits = 3; }},
                      Change{"OneAndAHalfWithEightBits", [](DCB& d) { d.StopBits = ONE5STOPBITS; }},
                      Change{"TwoWithFiveBits",
                             [](DCB& d) {
                                 // Both fields are needed. Two stop bits with the 8 data bits of
                                 // plain() are valid, as the Frames cases show.
                                 d.ByteSize = 5;
                                 d.StopBits = TWOSTOPBITS;
                             }},
                      Change{"DtrHandshake", [](DCB& d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE; }},
                      Change{"RtsToggle", [](DCB& d) { d.fRtsControl = RTS_CONTROL_TOGGLE; }},
                      Change{"DsrFlow", [](DCB& d) { d.fOutxDsrFlow = 1; }},
                      Change{"SameXonAndXoff",
                             [](DCB& d) {
                                 // fOutX puts the two characters to use. After the copy both are
                                 // 0x11, so a received byte could not say whether to stop or to go
                                 // on.
                                 d.fOutX = 1;
                                 d.XoffChar = d.XonChar;
                             }},
                      // What the layer would have to do to received bytes or to
                      // sending, and cannot: refused, not accepted and left undone.
                      Change{"DsrSensitivity", [](DCB& d) { d.fDsrSensitivity = 1; }},
                      Change{"AbortOnError", [](DCB& d) { d.fAbortOnError = 1; }},
                      Change{"ErrorCharWhereParityIsChecked",
                             [](DCB& d) {
                                 // It takes all of these together: a parity bit, checking switched
                                 // on and a replacement character wanted. The Acceptances leave
                                 // out fParity in one case and the parity bit in another, and both
                                 // pass.
                                 d.Parity = EVENPARITY;
                                 d.fParity = 1;
                                 d.fErrorChar = 1;
                                 d.ErrorChar = '?';
                             }},
                      Change{"SendingPausedWhileInputIsHeldBack",
                             [](DCB& d) {
                                 // Only the pair is refused. plain() already has fTXContinueOnXoff
                                 // at 0, and the same 0 passes below while fInX is off.
                                 d.fInX = 1;
                                 d.fTXContinueOnXoff = 0;
                             }},
                      Change{"InputEndingAtEofChar",
                             [](DCB& d) {
                                 // Either line alone is accepted below: an EofChar in binary mode
                                 // has no effect, and non-binary mode with a zero EofChar has no
                                 // character set to end the input.
                                 d.fBinary = 0;
                                 d.EofChar = 0x1A;
                             }}),
    [](const auto& param) { return std::string(param.param.title); });

// Settings that are in force, or that have no effect the layer leaves out,
// pass; the refusals above are each just one step from one of these.
class Acceptances : public ::testing::TestWithParam<Change> {};

TEST_P(Acceptances, AreAccepted) {
    DCB dcb = plain();
    GetParam().apply(dcb);
    EXPECT_EQ(lines::validate(dcb), ERROR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Cases, Acceptances,
                         ::testing::Values(Change{"DropZeroBytes", [](DCB& d) { d.fNull = 1; }},
                                           Change{"ThresholdsTheKernelChoosesItself",
                                                  [](DCB& d) {
                                                      d.fInX = 1;
                                                      d.fTXContinueOnXoff = 1;
                                                      // The two limits sit at opposite extremes, 1 and
                                                      // 65535, to show that validate does not turn down a
                                                      // DCB for its thresholds.
                                                      d.XonLim = 1;
                                                      d.XoffLim = 0xFFFF;
                                                  }},
                                           Change{"SendingGoesOnWithoutInputFlowControl",
                                                  [](DCB& d) { d.fTXContinueOnXoff = 0; }},
                                           Change{"ErrorCharWithoutParityChecking",
                                                  [](DCB& d) {
                                                      d.Parity = EVENPARITY;
                                                      d.fErrorChar = 1;
                                                      d.ErrorChar = '?';
                                                  }},
                                           Change{"ErrorCharWithNoParityBit",
                                                  [](DCB& d) {
                                                      // Parity stays at NOPARITY from plain(), so there is
                                                      // no parity bit to check and the error character can
                                                      // never be needed.
                                                      d.fParity = 1;
                                                      d.fErrorChar = 1;
                                                      d.ErrorChar = '?';
                                                  }},
                                           Change{"EofCharInBinaryMode", [](DCB& d) { d.EofChar = 0x1A; }},
                                           Change{"NotBinaryWithoutEofChar", [](DCB& d) { d.fBinary = 0; }}),
                         [](const auto& param) { return std::string(param.param.title); });

TEST(Speeds, StandardRatesByCodeOthersByValue) {
    struct {
        DWORD rate;
        // 12345 has no B constant, so its row expects the code that leaves the rate to the speed
        // fields. Those fields must hold the rate for the standard speeds too.
        std::uint32_t code;
    } cases[] = {{2400, B2400}, {19200, B19200}, {57600, B57600}, {115200, B115200}, {12345, 0010000}};
    for (auto c : cases) {
        DCB dcb = plain();
        dcb.BaudRate = c.rate;
        lines::Termios t;
        // Starts with 9600 in the output speed bits and again in the input speed bits 16 places
        // higher. The expected codes have nothing in the upper field, so both old values must go:
        // for 2400, exactly B2400 may remain.
        t.cflag = B9600 | (B9600 << 16);
        lines::toTermios(dcb, t);
        EXPECT_EQ(t.cflag & (CBAUD | (CBAUD << 16)), c.code) << c.rate;
        EXPECT_EQ(t.ospeed, c.rate);
        EXPECT_EQ(t.ispeed, c.rate);
    }
    EXPECT_TRUE(lines::speedMatches(115200, 115200));
    // 113636 is about 1.4 percent below 115200 and counts as a match, while 38400 is only a third
    // of the rate asked for.
    EXPECT_TRUE(lines::speedMatches(115200, 113636));  // a UART's nearest divisor
    EXPECT_FALSE(lines::speedMatches(115200, 38400));  // a driver's fallback
}

TEST(Flags, ParityCheckingAndRawMode) {
    DCB dcb = plain();
    dcb.Parity = EVENPARITY;
    dcb.fParity = 1;
    lines::Termios t;
    // Each of these flags would change or act on received bytes, for example ICRNL turns a
    // carriage return into a newline. They are set beforehand so that the test sees them cleared.
    t.iflag = ICRNL | IXANY | BRKINT;
    t.lflag = ICANON | ECHO | ISIG;
    t.oflag = OPOST;
    lines::toTermios(dcb, t);
    EXPECT_TRUE(t.iflag & INPCK);
    EXPECT_EQ(t.iflag & (ICRNL | IXANY | BRKINT), 0u);
    EXPECT_EQ(t.lflag, 0u);
    EXPECT_EQ(t.oflag, 0u);
    EXPECT_EQ(t.cflag & (CLOCAL | CREAD), static_cast<std::uint32_t>(CLOCAL | CREAD));
    // The same t is used again with INPCK still set from the first call. fParity stays 1, so the
    // missing parity bit alone must switch the check off, and toTermios has to clear the flag and
    // not merely leave it unset.
    dcb.Parity = NOPARITY;
    lines::toTermios(dcb, t);
    EXPECT_FALSE(t.iflag & INPCK);
}

}  // namespace
