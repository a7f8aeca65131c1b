// The virtual null-modem pair: two ports joined by a cable that exists only
// in this process, for tests without hardware.
//
// Names: "vnull<n>a" and "vnull<n>b", n from 0 to 9 (any case), open the two
// ends of pair n with CreateFileA once install() has given the layer their
// opener; the port map may point a comN at them. These names are not paths
// and not port names, so nothing else opens them, and the program itself,
// which installs no opener, does not know them.
//
// What one end writes, the other reads. DTR of one end drives DSR and DCD
// (RLSD) of the other, RTS drives the other's CTS; a change raises EV_DSR and
// EV_RLSD, or EV_CTS, at the other end. Lines start off when an end opens,
// follow fDtrControl/fRtsControl at SetCommState (ENABLE on, DISABLE off,
// RTS handshake on) and EscapeCommFunction, and drop when the end closes.
// SETBREAK on one end delivers a break to the other. Each end opens once at a
// time; bytes not read when both ends have closed are discarded.
//
// The hooks below stand in for what only a real line can do. Each returns
// false when the name is not a virtual port name or (where it needs one) the
// end is not open.
#pragma once

#include <string_view>

namespace quellix::test::vnull {

// Installs the pair's opener in the layer (see commdevice.h), so CreateFileA
// opens the names above. A test that opens them calls this first; calling it
// again does nothing. It is a call rather than a registration at start-up
// because the linker leaves out a static library's objects nothing refers to.
void install();

bool isName(std::string_view name);

// The named end receives a break: EV_BREAK there, CE_BREAK in ClearCommError.
bool injectBreak(std::string_view name);
// The named end detects a framing error (EV_ERR, CE_FRAME) or a parity error
// (EV_ERR, CE_RXPARITY) on its line.
bool injectFramingError(std::string_view name);
bool injectParityError(std::string_view name);
// The next SetCommState on the named end fails with ERROR_INVALID_PARAMETER,
// as a driver that rejects the line settings. May be set before the end opens.
bool rejectNextSetCommState(std::string_view name);
// The named end goes away like an unplugged adapter: waits, reads and writes
// on it fail with ERROR_DEVICE_REMOVED until it is closed.
bool unplug(std::string_view name);

}  // namespace quellix::test::vnull
