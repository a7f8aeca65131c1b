#include "platform/linesettings.h"

#include <termios.h>

#include <cstdlib>
#include <utility>

namespace quellix::comm::lines {
namespace {

// The kernel's marker for "speed given in ispeed/ospeed" (BOTHER), which the
// C library's header does not define; input speed bits sit IBSHIFT above.
constexpr std::uint32_t otherSpeed = 0010000;
constexpr int inputSpeedShift = 16;

struct Speed {
    DWORD rate;
    std::uint32_t code;
};

constexpr Speed standardSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

void applySpeed(DWORD rate, Termios& t) {
    t.cflag &= ~static_cast<std::uint32_t>(CBAUD | (CBAUD << inputSpeedShift));
    std::uint32_t code = otherSpeed;
    for (const auto& speed : standardSpeeds) {
        if (speed.rate == rate) code = speed.code;
    }
    // A standard rate goes by its code, so the C library's cfgetospeed() on
    // the same terminal sees it; any other by value.
    t.cflag |= code;
    t.ispeed = t.ospeed = rate;
}

void applyByteSize(BYTE size, Termios& t) {
    static constexpr std::uint32_t sizes[] = {CS5, CS6, CS7, CS8};
    t.cflag = (t.cflag & ~static_cast<std::uint32_t>(CSIZE)) | sizes[size - 5];
}

void applyParity(const DCB& dcb, Termios& t) {
    t.cflag &= ~static_cast<std::uint32_t>(PARENB | PARODD | CMSPAR);
    switch (dcb.Parity) {
    case ODDPARITY: t.cflag |= PARENB | PARODD; break;
    case EVENPARITY: t.cflag |= PARENB; break;
    case MARKPARITY: t.cflag |= PARENB | PARODD | CMSPAR; break;
    case SPACEPARITY: t.cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    // Checking received parity is what fParity asks for.
    if (dcb.fParity && dcb.Parity != NOPARITY) {
        t.iflag |= INPCK;
    } else {
        t.iflag &= ~static_cast<std::uint32_t>(INPCK);
    }
}

// 1.5 stop bits exist only with 5 data bits, where the UART's "two" means 1.5.
void applyStopBits(BYTE stopBits, Termios& t) {
    if (stopBits == ONESTOPBIT) {
        t.cflag &= ~static_cast<std::uint32_t>(CSTOPB);
    } else {
        t.cflag |= CSTOPB;
    }
}

void applyFlowControl(const DCB& dcb, Termios& t) {
    bool hardware = dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
    if (hardware) {
        t.cflag |= CRTSCTS;
    } else {
        t.cflag &= ~static_cast<std::uint32_t>(CRTSCTS);
    }
    t.iflag &= ~static_cast<std::uint32_t>(IXON | IXOFF | IXANY);
    if (dcb.fOutX) t.iflag |= IXON;
    if (dcb.fInX) t.iflag |= IXOFF;
    t.cc[VSTART] = static_cast<std::uint8_t>(dcb.XonChar);
    t.cc[VSTOP] = static_cast<std::uint8_t>(dcb.XoffChar);
}

BYTE byteSizeOf(std::uint32_t cflag) {
    switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

BYTE parityOf(std::uint32_t cflag) {
    if (!(cflag & PARENB)) return NOPARITY;
    bool odd = cflag & PARODD;
    if (cflag & CMSPAR) return odd ? MARKPARITY : SPACEPARITY;
    return odd ? ODDPARITY : EVENPARITY;
}

bool frameIsPossible(const DCB& dcb) {
    bool ok = dcb.BaudRate > 0 && dcb.ByteSize >= 5 && dcb.ByteSize <= 8 && dcb.Parity <= SPACEPARITY &&
              dcb.StopBits <= TWOSTOPBITS;
    // The combinations a UART cannot send.
    ok = ok && (dcb.StopBits != ONE5STOPBITS || dcb.ByteSize == 5);
    return ok && (dcb.StopBits != TWOSTOPBITS || dcb.ByteSize != 5);
}

// Flow control a terminal cannot do is refused rather than left undone.
bool flowIsPossible(const DCB& dcb) {
    bool ok = dcb.fDtrControl != DTR_CONTROL_HANDSHAKE && dcb.fRtsControl != RTS_CONTROL_TOGGLE && !dcb.fOutxDsrFlow;
    ok = ok && (!(dcb.fOutX || dcb.fInX) || dcb.XonChar != dcb.XoffChar);
    // The kernel goes on sending while it holds the other side back with
    // XOFF; it cannot pause sending until it has sent XON again.
    return ok && (!dcb.fInX || dcb.fTXContinueOnXoff);
}

// What is done to received bytes: the layer drops zero bytes when asked
// (fNull) and hands every other byte over as the terminal read it. Anything
// more that changes which bytes come through is refused.
bool receivingIsPossible(const DCB& dcb) {
    // Bytes with parity errors are not replaced by ErrorChar (where parity is
    // checked at all), nor do reads and writes stop on an error until it is
    // cleared.
    const bool checked = dcb.fParity && dcb.Parity != NOPARITY;
    bool ok = !(dcb.fErrorChar && checked) && !dcb.fAbortOnError;
    // Bytes are not dropped while DSR is off.
    ok = ok && !dcb.fDsrSensitivity;
    // The layer always transfers binary: input never ends at EofChar.
    return ok && (dcb.fBinary || dcb.EofChar == 0);
}

}  // namespace

DWORD validate(const DCB& dcb) {
    const bool ok = frameIsPossible(dcb) && flowIsPossible(dcb) && receivingIsPossible(dcb);
    return ok ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

void makeRaw(Termios& t) {
    t.iflag &= ~static_cast<std::uint32_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IMAXBEL |
                                           IXANY);
    t.oflag &= ~static_cast<std::uint32_t>(OPOST);
    t.lflag &= ~static_cast<std::uint32_t>(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    t.cflag |= CLOCAL | CREAD;
    t.cc[VMIN] = 1;
    t.cc[VTIME] = 0;
}

void toTermios(const DCB& dcb, Termios& t) {
    makeRaw(t);
    applySpeed(dcb.BaudRate, t);
    applyByteSize(dcb.ByteSize, t);
    applyParity(dcb, t);
    applyStopBits(dcb.StopBits, t);
    applyFlowControl(dcb, t);
}

void fromTermios(const Termios& t, DCB& dcb) {
    dcb.BaudRate = t.ospeed;
    dcb.ByteSize = byteSizeOf(t.cflag);
    dcb.Parity = parityOf(t.cflag);
    bool two = t.cflag & CSTOPB;
    dcb.StopBits = !two ? ONESTOPBIT : dcb.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    dcb.fParity = (t.iflag & INPCK) ? 1 : 0;
    bool hardware = t.cflag & CRTSCTS;
    dcb.fOutxCtsFlow = hardware ? 1 : 0;
    if (hardware) {
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    } else if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) {
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
    }
    dcb.fOutX = (t.iflag & IXON) ? 1 : 0;
    dcb.fInX = (t.iflag & IXOFF) ? 1 : 0;
    dcb.XonChar = static_cast<char>(t.cc[VSTART]);
    dcb.XoffChar = static_cast<char>(t.cc[VSTOP]);
}

bool speedMatches(DWORD requested, std::uint32_t actual) {
    auto difference = std::llabs(static_cast<long long>(requested) - static_cast<long long>(actual));
    return difference * 50 <= static_cast<long long>(requested);
}

}  // namespace quellix::comm::lines
