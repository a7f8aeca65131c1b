/*
 * Translates the component's settings into the three things an open hands to the port: the DCB,
 * the time-outs and the event mask. The component first fills the DCB and time-out records from
 * the port, then runs the build functions over them and writes them back, so a field that a setter
 * skips keeps the port's own value. The event mask is built afresh from the notification slots.
 * The functions share no state beyond the record passed in.
 */
#include "serial/portsettings.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "serial/rs232c.h"

namespace quellix::portsettings {

namespace {

// The flags word is the DWORD right after BaudRate; the fifteen bitfields and
// fDummy2 share it. Copying the whole word keeps bits 15 to 31 as well.
constexpr std::size_t flagsoffset = offsetof(DCB, BaudRate) + sizeof(DWORD);
// setflags() and flags() copy raw bytes at this offset. With any other layout they would hit
// neighbouring fields, so the build stops instead.
static_assert(offsetof(DCB, wReserved) == flagsoffset + sizeof(DWORD),
              "the DCB flags word must be one DWORD right after BaudRate");

using Entry = std::pair<std::string_view, BYTE>;

constexpr std::array<Entry, 3> stopbittable{{
    {"1", ONESTOPBIT},
    {"1.5", ONE5STOPBITS},
    {"2", TWOSTOPBITS},
}};

// Tried in order; the first match decides. The third and fourth text of each
// Latin word are its full-width forms.
constexpr std::array<Entry, 26> paritytable{{
    {"無し", NOPARITY},          {"なし", NOPARITY},          {"奇数", ODDPARITY},      {"きすう", ODDPARITY},
    {"ODD", ODDPARITY},          {"odd", ODDPARITY},          {"ＯＤＤ", ODDPARITY},    {"ｏｄｄ", ODDPARITY},
    {"偶数", EVENPARITY},        {"ぐうすう", EVENPARITY},    {"EVEN", EVENPARITY},     {"even", EVENPARITY},
    {"ＥＶＥＮ", EVENPARITY},    {"ｅｖｅｎ", EVENPARITY},    {"マーク", MARKPARITY},   {"まーく", MARKPARITY},
    {"MARK", MARKPARITY},        {"mark", MARKPARITY},        {"ＭＡＲＫ", MARKPARITY}, {"ｍａｒｋ", MARKPARITY},
    {"スペース", SPACEPARITY},   {"すぺーす", SPACEPARITY},   {"SPACE", SPACEPARITY},   {"space", SPACEPARITY},
    {"ＳＰＡＣＥ", SPACEPARITY}, {"ｓｐａｃｅ", SPACEPARITY},
}};

// The optional is needed because ONESTOPBIT and NOPARITY are themselves 0: a plain 0 could not
// tell a match from an unknown text.
template <std::size_t N>
std::optional<BYTE> lookup(const std::array<Entry, N>& table, std::string_view text) {
    for (const Entry& e : table)
        if (e.first == text) return e.second;
    return std::nullopt;
}

// Going through unsigned keeps the wrap well defined: 70000 becomes 4464 and -1 becomes 65535.
WORD low16(std::int32_t v) { return static_cast<WORD>(static_cast<std::uint32_t>(v) & 0xFFFFu); }

void setchar(char& field, char value) {
    if (value != 0) field = value;
}

}  // namespace

std::optional<BYTE> stopbitsfor(std::string_view text) { return lookup(stopbittable, text); }
std::optional<BYTE> parityfor(std::string_view text) { return lookup(paritytable, text); }

// There is no range check here: the value goes to SetCommState as it is, and a refusal there makes
// the open fail.
void setbaudrate(DCB& dcb, std::int32_t bps) { dcb.BaudRate = static_cast<DWORD>(bps); }

void setstopbits(DCB& dcb, std::string_view stopbit) {
    if (auto v = stopbitsfor(stopbit)) dcb.StopBits = *v;
}

void setparity(DCB& dcb, std::string_view paritymode) {
    if (auto v = parityfor(paritymode)) dcb.Parity = *v;
}

// Only the low byte is kept, so 8 stays 8 and 264 also becomes 8.
void setbytesize(DCB& dcb, std::int32_t charbit) {
    dcb.ByteSize = static_cast<BYTE>(static_cast<std::uint32_t>(charbit) & 0xFFu);
}

// Unlike the limits and characters, 0 is not skipped here: the whole word is replaced, so a
// flowflag of 0 clears every flag read from the port.
void setflags(DCB& dcb, std::int32_t flowflag) {
    const auto word = static_cast<DWORD>(flowflag);
    std::memcpy(reinterpret_cast<unsigned char*>(&dcb) + flagsoffset, &word, sizeof word);
}

DWORD flags(const DCB& dcb) {
    DWORD word = 0;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&dcb) + flagsoffset, sizeof word);
    return word;
}

// The two are tested separately: with xonlim 0 and xofflim 512, XonLim keeps the port's value and
// XoffLim becomes 512.
void setlimits(DCB& dcb, std::int32_t xonlim, std::int32_t xofflim) {
    if (xonlim != 0) dcb.XonLim = low16(xonlim);
    if (xofflim != 0) dcb.XoffLim = low16(xofflim);
}

void setchars(DCB& dcb, char xon, char xoff, char error, char eof, char evt) {
    setchar(dcb.XonChar, xon);
    setchar(dcb.XoffChar, xoff);
    setchar(dcb.ErrorChar, error);
    setchar(dcb.EofChar, eof);
    setchar(dcb.EvtChar, evt);
}

// Each setter writes fields of its own, so their order does not matter. DCBlength is not touched;
// the caller sets it beforehand.
void buildlinesettings(DCB& dcb, const Trs232cSettings& settings) {
    setbaudrate(dcb, settings.bps);
    setstopbits(dcb, settings.stopbit);
    setparity(dcb, settings.paritymode);
    setbytesize(dcb, settings.charbit);
    setflags(dcb, settings.flowflag);
    setlimits(dcb, settings.XonLim, settings.XoffLim);
    setchars(dcb, settings.XonChar, settings.XoffChar, settings.ErrorChar, settings.EofChar, settings.EvtChar);
}

// With the multipliers at 0 the total time does not grow with the size of a transfer: an rxtimeout
// of 500 allows 500 ms for one byte or for a thousand.
void buildtimeouts(COMMTIMEOUTS& timeouts, const Trs232cSettings& settings) {
    timeouts.ReadIntervalTimeout = static_cast<DWORD>(settings.readinterval);
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(settings.rxtimeout);
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(settings.txtimeout);
}

// OnPACKET shares EV_RXCHAR because the monitor raises it from the receive event, so it works with
// OnRXCHAR unset. The mask is taken once at open: a handler set later is called only if its event
// was already in the mask.
DWORD buildeventmask(const Trs232c& port) {
    DWORD mask = 0;
    const std::pair<const TNotifyEvent*, DWORD> slots[] = {
        {&port.OnBREAK, EV_BREAK},     {&port.OnCTS, EV_CTS},       {&port.OnDSR, EV_DSR},
        {&port.OnERR, EV_ERR},         {&port.OnRING, EV_RING},     {&port.OnRLSD, EV_RLSD},
        {&port.OnRXCHAR, EV_RXCHAR},   {&port.OnPACKET, EV_RXCHAR}, {&port.OnRXFLAG, EV_RXFLAG},
        {&port.OnTXEMPTY, EV_TXEMPTY},
    };
    for (const auto& [slot, bit] : slots)
        if (*slot) mask |= bit;
    return mask;
}

}  // namespace quellix::portsettings
