// How the component's settings become the port's line settings, time-outs and
// event mask at open. Each field has its own small function over the record,
// so every rule can be checked on a plain DCB without a port.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/comm.h"
#include "serial/rs232csettings.h"

class Trs232c;

namespace quellix::portsettings {

// The component's own header, included by its sources and tests only: it is
// written against the platform's names, which on Windows are the system's.
using namespace quellix::comm;

// The stop-bit and parity tables: exact, whole-text, byte-for-byte matches.
// No value means the text is not in the table and the port's value stays.
std::optional<BYTE> stopbitsfor(std::string_view text);
std::optional<BYTE> parityfor(std::string_view text);

void setbaudrate(DCB& dcb, std::int32_t bps);
void setstopbits(DCB& dcb, std::string_view stopbit);
void setparity(DCB& dcb, std::string_view paritymode);
void setbytesize(DCB& dcb, std::int32_t charbit);
// All 32 bits of flowflag go into the flags word, the bits above the fifteen
// named flags included.
void setflags(DCB& dcb, std::int32_t flowflag);
DWORD flags(const DCB& dcb);
// Each limit only when its property is not 0; the low 16 bits are written.
void setlimits(DCB& dcb, std::int32_t xonlim, std::int32_t xofflim);
// Each character only when its property is not 0.
void setchars(DCB& dcb, char xon, char xoff, char error, char eof, char evt);

// The whole line settings, over the record read back from the port.
void buildlinesettings(DCB& dcb, const Trs232cSettings& settings);
// The time-outs, over the record read back from the port.
void buildtimeouts(COMMTIMEOUTS& timeouts, const Trs232cSettings& settings);
// The events of the component's notifications that are set now.
DWORD buildeventmask(const Trs232c& port);

}  // namespace quellix::portsettings
