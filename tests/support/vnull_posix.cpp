/*
 * Joins each pair of ends with a socket pair that carries the bytes, while the modem lines are
 * flags in a table of ten pairs. openVirtual turns a name into a device holding a duplicate of its
 * end's descriptor, and attach records the port to notify. From then on a line change at one end,
 * or a hook called by name, raises events at a port found through the table. Calls on the table
 * hold registryMutex; release undoes an open and drops the cable with the last end.
 */
#include "tests/support/vnull.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <optional>

#include <sys/socket.h>

#include "platform/commdevice.h"
#include "platform/commport.h"
#include "platform/linesettings.h"
#include "platform/sysio.h"

using namespace quellix::comm;

namespace quellix::test {
namespace {

// The pair is 0 to 9 and the side 0 for 'a', 1 for 'b', so 1 - side is the other end. "VNULL3b"
// parses to pair 3, side 1.
struct EndName {
    int pair;
    int side;
};

std::optional<EndName> parse(std::string_view name) {
    if (name.size() != 7) return std::nullopt;
    for (std::size_t i = 0; i < 5; ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != "vnull"[i]) return std::nullopt;
    }
    char side = static_cast<char>(std::tolower(static_cast<unsigned char>(name[6])));
    if (name[5] < '0' || name[5] > '9' || (side != 'a' && side != 'b')) return std::nullopt;
    return EndName{name[5] - '0', side - 'a'};
}

struct End {
    bool open = false;
    bool dtr = false, rts = false;
    bool rejectNext = false;
    // Weak, so the table does not keep a port alive. It is also empty between openVirtual, which
    // sets open, and attach.
    std::weak_ptr<comm::Port> port;
};

struct Pair {
    // Both are -1 while no cable exists. They are set together by the first open and closed
    // together by the last release.
    int fds[2] = {-1, -1};
    End ends[2];
};

// All pairs live under one lock: they are few, and a line change at one end
// has to reach the other end's port consistently.
std::mutex registryMutex;
std::array<Pair, 10> pairs;

DWORD statusFrom(const End& other) {
    if (!other.open) return 0;
    DWORD status = 0;
    if (other.rts) status |= MS_CTS_ON;
    if (other.dtr) status |= MS_DSR_ON | MS_RLSD_ON;
    return status;
}

// Tells the other end's port which of its inputs changed; registryMutex held.
void notifyPeer(Pair& pair, int side, bool dtrChanged, bool rtsChanged) {
    // An event marks a change either way, on or off; the peer reads the new level through
    // modemStatus. Since raise runs under registryMutex, which is not recursive, it must not call
    // back into a method here that locks it.
    DWORD events = (dtrChanged ? EV_DSR | EV_RLSD : 0) | (rtsChanged ? EV_CTS : 0);
    if (!events) return;
    if (auto peer = pair.ends[1 - side].port.lock()) peer->raise(events, 0);
}

// Call with registryMutex held. Both levels are passed, so a caller that changes one line hands in
// the other's current value. The flags are stored before the peer is told.
void setLines(Pair& pair, int side, bool dtr, bool rts) {
    End& end = pair.ends[side];
    bool dtrChanged = end.dtr != dtr, rtsChanged = end.rts != rts;
    end.dtr = dtr;
    end.rts = rts;
    notifyPeer(pair, side, dtrChanged, rtsChanged);
}

// Raises events and errors at an open end; false when it is not open.
bool deliver(std::string_view name, DWORD events, DWORD errors) {
    auto end = parse(name);
    if (!end) return false;
    std::lock_guard lock(registryMutex);
    auto port = pairs[end->pair].ends[end->side].port.lock();
    if (!port) return false;
    port->raise(events, errors);
    return true;
}

class VirtualEnd final : public comm::Device {
public:
    VirtualEnd(int pair, int side, int fd) : pair_(pair), side_(side), fd_(fd) {
        // The fields not set here stay zero, which includes DTR and RTS control: both disabled, in
        // step with an end's lines starting off.
        dcb_.DCBlength = sizeof(DCB);
        dcb_.BaudRate = 9600;
        dcb_.fBinary = 1;
        dcb_.ByteSize = 8;
        dcb_.XonChar = 0x11;
        dcb_.XoffChar = 0x13;
        dcb_.XonLim = 2048;
        dcb_.XoffLim = 512;
    }

    int fd() const override { return fd_; }
    BOOL getState(DCB& dcb) override {
        std::lock_guard lock(registryMutex);
        dcb = dcb_;
        return TRUE;
    }
    BOOL setState(const DCB& dcb) override;
    BOOL escape(DWORD function) override;
    BOOL modemStatus(DWORD& status) override {
        std::lock_guard lock(registryMutex);
        status = statusFrom(pairs[pair_].ends[1 - side_]);
        return TRUE;
    }
    BOOL flush(bool input, bool output) override;
    DWORD outQueue() override { return 0; }  // the cable delivers at once
    // Line changes are pushed to the port by notifyPeer, so there is nothing to poll.
    bool pollsLines() override { return false; }
    bool readLines(DWORD& status, comm::LineCounters& counters) override {
        counters = {};
        // modemStatus takes the lock itself, so this method must not hold it.
        return modemStatus(status);
    }
    void attach(const std::shared_ptr<comm::Port>& port) override {
        std::lock_guard lock(registryMutex);
        pairs[pair_].ends[side_].port = port;
    }
    void release() override;

private:
    const int pair_, side_, fd_;
    DCB dcb_{};
};

BOOL VirtualEnd::setState(const DCB& dcb) {
    std::lock_guard lock(registryMutex);
    Pair& pair = pairs[pair_];
    DWORD error = comm::lines::validate(dcb);
    // A pending rejection is used up by this one call and its error replaces whatever validate
    // found. Either failure leaves the DCB and the lines as they were.
    if (pair.ends[side_].rejectNext) {
        pair.ends[side_].rejectNext = false;
        error = ERROR_INVALID_PARAMETER;
    }
    if (error) {
        SetLastError(error);
        return FALSE;
    }
    dcb_ = dcb;
    // DTR is on for ENABLE alone, so DTR handshake counts as off; RTS is on for everything but
    // DISABLE.
    setLines(pair, side_, dcb.fDtrControl == DTR_CONTROL_ENABLE, dcb.fRtsControl != RTS_CONTROL_DISABLE);
    return TRUE;
}

BOOL VirtualEnd::escape(DWORD function) {
    std::lock_guard lock(registryMutex);
    Pair& pair = pairs[pair_];
    End& end = pair.ends[side_];
    switch (function) {
    case SETDTR: setLines(pair, side_, true, end.rts); return TRUE;
    case CLRDTR: setLines(pair, side_, false, end.rts); return TRUE;
    case SETRTS: setLines(pair, side_, end.dtr, true); return TRUE;
    case CLRRTS: setLines(pair, side_, end.dtr, false); return TRUE;
    case SETBREAK:
        // A break is an event only: nothing is stored, so a peer that is not open misses it and
        // CLRBREAK has nothing to undo.
        if (auto peer = pair.ends[1 - side_].port.lock()) peer->raise(EV_BREAK, CE_BREAK);
        return TRUE;
    case CLRBREAK:
    case SETXOFF:
    case SETXON: return TRUE;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
}

// Emptying the receive side means reading what the cable holds for us.
BOOL VirtualEnd::flush(bool input, bool output) {
    (void)output;
    char sink[4096];
    while (input && sysio::readFd(fd_, sink, sizeof sink) > 0) {}
    return TRUE;
}

void VirtualEnd::release() {
    std::lock_guard lock(registryMutex);
    Pair& pair = pairs[pair_];
    // Dropped while the table still holds the end, so the peer gets events for just the lines that
    // were on.
    setLines(pair, side_, false, false);
    pair.ends[side_].open = false;
    pair.ends[side_].port.reset();
    // While the other end is open the cable stays, with its unread bytes, and this end can be
    // opened again on it.
    if (pair.ends[1 - side_].open) return;
    for (int& fd : pair.fds) {
        sysio::closeFd(fd);
        fd = -1;
    }
}

// The device for an end's name; null with the last error set (the name
// unknown, or ERROR_ACCESS_DENIED when the end is already open).
std::unique_ptr<comm::Device> openVirtual(std::string_view name) {
    auto end = parse(name);
    if (!end) {
        sysio::failFromErrno(ENOENT);
        return nullptr;
    }
    std::lock_guard lock(registryMutex);
    Pair& pair = pairs[end->pair];
    // An end already open is in use, as a terminal another opener holds.
    if (pair.ends[end->side].open) {
        sysio::failFromErrno(EBUSY);
        return nullptr;
    }
    // Either end may open first and makes the cable; the second open finds it there.
    if (pair.fds[0] < 0 && sysio::socketPair(pair.fds) < 0) {
        sysio::failFromErrno();
        return nullptr;
    }
    // The port gets its own descriptor, so its closing leaves the cable whole.
    int fd = sysio::dupFd(pair.fds[end->side]);
    if (fd < 0) {
        sysio::failFromErrno();
        return nullptr;
    }
    // Set after the last step that reports a failure, so a refused open leaves the end free.
    pair.ends[end->side].open = true;
    return std::make_unique<VirtualEnd>(end->pair, end->side, fd);
}

}  // namespace

namespace vnull {

void install() { comm::setDeviceOpener(openVirtual); }

bool isName(std::string_view name) { return parse(name).has_value(); }

bool injectBreak(std::string_view name) { return deliver(name, EV_BREAK, CE_BREAK); }
bool injectFramingError(std::string_view name) { return deliver(name, EV_ERR, CE_FRAME); }
bool injectParityError(std::string_view name) { return deliver(name, EV_ERR, CE_RXPARITY); }

bool rejectNextSetCommState(std::string_view name) {
    auto end = parse(name);
    if (!end) return false;
    std::lock_guard lock(registryMutex);
    // Kept in the table, not in the device, so it waits there until the end's next setState.
    pairs[end->pair].ends[end->side].rejectNext = true;
    return true;
}

bool unplug(std::string_view name) {
    auto end = parse(name);
    if (!end) return false;
    std::lock_guard lock(registryMutex);
    auto port = pairs[end->pair].ends[end->side].port.lock();
    if (!port) return false;
    // The end still counts as open in the table, so its name cannot be opened again until release.
    port->markGone();
    return true;
}

}  // namespace vnull
}  // namespace quellix::test
