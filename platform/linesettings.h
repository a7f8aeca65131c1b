// Translation between the line-settings record (DCB) and a terminal's
// settings. Kept free of system headers: the C library's <termios.h> and the
// kernel's <asm/termbits.h> (needed for arbitrary speeds) cannot meet in one
// file, so both sides convert to this neutral copy of the kernel record.
#pragma once

#include <array>
#include <cstdint>

#include "platform/comm.h"

namespace quellix::comm::lines {

// The kernel's termios2, field for field. The flag values are the kernel's,
// which the C library's <termios.h> shares on Linux.
struct Termios {
    std::uint32_t iflag = 0, oflag = 0, cflag = 0, lflag = 0;
    std::uint8_t line = 0;
    std::array<std::uint8_t, 19> cc{};
    std::uint32_t ispeed = 0, ospeed = 0;
};

// ERROR_SUCCESS when the record can be put in force on a terminal, otherwise
// the error SetCommState reports (ERROR_INVALID_PARAMETER).
DWORD validate(const DCB& dcb);

// Raw mode (no echo, no line editing, no translation, no signals, the
// receiver on, modem control lines ignored for opening) plus the record's
// speed, character size, parity, stop bits and flow control.
void toTermios(const DCB& dcb, Termios& t);
void makeRaw(Termios& t);

// Overwrites the fields of `dcb` that the terminal's settings decide.
void fromTermios(const Termios& t, DCB& dcb);

// Whether a speed in force is close enough to the one asked for: UARTs reach
// most rates only approximately, and 2 % is what a receiver tolerates.
bool speedMatches(DWORD requested, std::uint32_t actual);

}  // namespace quellix::comm::lines
