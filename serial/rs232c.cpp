#include "serial/rs232c.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <utility>

#include "platform/comm.h"
#include "platform/lasterror.h"
#include "serial/comthd.h"
#include "serial/openerror.h"
#include "serial/portsettings.h"
#include "serial/settingslist.h"

using namespace quellix::comm;
namespace ps = quellix::portsettings;

// One set per direction, so one read and one write can run at once, and one
// for the monitor's wait.
struct Trs232c::Direction {
    DWORD done = 0;         // count done when a transfer finishes at once
    DWORD transferred = 0;  // bytes transferred by a transfer that finished later
    HANDLE event = nullptr;
    OVERLAPPED overlapped{};
};

// What the component holds of the system, and the port as its monitor sees
// it (every call of tcommport comes from the monitor thread).
struct Trs232c::System final : tcommport {
    explicit System(Trs232c& owner) : component(owner) {}

    bool waitevents(std::uint32_t& events) override;
    std::int32_t queuecount() override { return component.queuecount(); }
    std::int32_t packetthreshold() const override { return component.packetsize; }
    void notify(tcommnotice which, TObject* sender) override { component.notify(which, sender); }

    Trs232c& component;
    HANDLE hcomm = INVALID_HANDLE_VALUE;
    DCB dcb{};
    COMMTIMEOUTS timeouts{};
    DWORD eventmask = 0;
    std::unique_ptr<tcommthread> commthread;
    Direction rx, tx;
    // The monitor's wait for line events is overlapped like the transfers,
    // with an event and a record of its own: on a port opened for overlapped
    // I/O a wait without a record may report that it finished before anything
    // happened. Owned by the monitor thread while it runs; made with the
    // transfer records, released after it ends.
    Direction monitorwait;
};

namespace {

// A count the port reports, never more than was asked for.
std::int32_t moved(DWORD reported, DWORD asked) { return static_cast<std::int32_t>(std::min(reported, asked)); }

Trs232cerrorkind kindof(DWORD code, int cause) {
    using quellix::openerror::Reason;
    if (code == ERROR_TIMEOUT) return Trs232cerrorkind::timeout;
    switch (quellix::openerror::reason(code, cause)) {
    case Reason::None: return Trs232cerrorkind::none;
    case Reason::Missing:
    case Reason::NoPort: return Trs232cerrorkind::missing;
    case Reason::Permission: return Trs232cerrorkind::permission;
    case Reason::Busy: return Trs232cerrorkind::busy;
    case Reason::NotSerial: return Trs232cerrorkind::notserial;
    case Reason::Settings: return Trs232cerrorkind::settings;
    case Reason::Other: break;
    }
    return Trs232cerrorkind::other;
}

}  // namespace

// The published properties start at their defaults (Trs232cSettings).
// Notification links are given after construction, so OnCreate is unset
// here in practice; the component raises it all the same.
Trs232c::Trs232c(TComponent* owner) : TComponent(owner), sys(std::make_unique<System>(*this)) {
    if (OnCreate) OnCreate(this);
}

Trs232c::~Trs232c() { close(); }

bool Trs232c::loadsettings(std::string_view text, std::string& error) {
    return quellix::settingslist::load(*this, text, error);
}

bool Trs232c::isopened() const { return isopen.load(std::memory_order_acquire); }

// Opening: the port by name, its settings, the transfer records, then the
// monitor. The component is marked open before the monitor starts, so no
// notification can find it closed; a monitor that cannot start undoes it.
bool Trs232c::open() {
    if (isopen.load()) return false;
    openpath.clear();
    keeperror(ERROR_SUCCESS, 0);
    sys->hcomm = openFile(portname.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    openpath = quellix::lasterror::openTarget();
    if (sys->hcomm == INVALID_HANDLE_VALUE) return keeperror();
    if (!configure()) {
        keeperror();  // before releasing the port changes the last error
        return failopen();
    }
    sys->eventmask = ps::buildeventmask(*this);
    SetCommMask(sys->hcomm, sys->eventmask);
    PurgeComm(sys->hcomm, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    waitfailures.store(0, std::memory_order_relaxed);
    sys->commthread = std::make_unique<tcommthread>(*sys, waitretrypause);
    preparetransfers();
    rxnext = 0;
    rxleft.store(0, std::memory_order_relaxed);
    rxqueued.store(0, std::memory_order_relaxed);
    rxemptied.store(false, std::memory_order_relaxed);
    if (!startmonitor()) return false;
    if (TNotifyEvent handler = OnOpen) handler(this);
    return true;
}

// Queue sizes, line settings and time-outs; false when the port refuses one.
bool Trs232c::configure() {
    if (!SetupComm(sys->hcomm, static_cast<DWORD>(rxbuffsize), static_cast<DWORD>(txbuffsize))) return false;
    sys->dcb = DCB{};
    sys->dcb.DCBlength = sizeof(DCB);
    GetCommState(sys->hcomm, &sys->dcb);
    ps::buildlinesettings(sys->dcb, *this);
    if (!SetCommState(sys->hcomm, &sys->dcb)) return false;
    sys->timeouts = COMMTIMEOUTS{};
    GetCommTimeouts(sys->hcomm, &sys->timeouts);
    ps::buildtimeouts(sys->timeouts, *this);
    return SetCommTimeouts(sys->hcomm, &sys->timeouts) != FALSE;
}

bool Trs232c::failopen() {
    PurgeComm(sys->hcomm, PURGE_TXABORT | PURGE_RXABORT);
    CloseHandle(sys->hcomm);
    sys->hcomm = INVALID_HANDLE_VALUE;
    return false;
}

void Trs232c::preparetransfers() {
    for (Direction* d : {&sys->rx, &sys->tx, &sys->monitorwait}) {
        d->event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ResetEvent(d->event);
        d->overlapped = OVERLAPPED{};
        d->overlapped.hEvent = d->event;
    }
}

void Trs232c::releasetransfers() {
    for (Direction* d : {&sys->rx, &sys->tx, &sys->monitorwait}) {
        CloseHandle(d->event);
        d->event = nullptr;
    }
}

bool Trs232c::startmonitor() {
    isopen.store(true, std::memory_order_release);
    try {
        sys->commthread->Start();
        return true;
    } catch (const std::exception&) {
        keeperror(ERROR_NOT_ENOUGH_MEMORY, 0);  // no thread to be had
        isopen.store(false, std::memory_order_release);
        sys->commthread.reset();
        releasetransfers();
        failopen();
        return false;
    }
}

Trs232cerror Trs232c::lasterror() const {
    std::lock_guard lock(errormutex);
    return failure;
}

std::string Trs232c::devicepath() const {
    std::lock_guard lock(errormutex);
    return openpath;
}

// Records the calling thread's last error as the component's; false, so a
// failing path can end with `return keeperror();`.
bool Trs232c::keeperror() { return keeperror(GetLastError(), quellix::lasterror::cause()); }

bool Trs232c::keeperror(std::uint32_t code, int cause) {
    Trs232cerror e{code, cause, code == ERROR_SUCCESS ? std::string() : quellix::lasterror::text(code, cause), openpath,
                   kindof(code, cause)};
    std::lock_guard lock(errormutex);
    failure = std::move(e);
    return false;
}

// Closing: the monitor is stopped and waited for (on the main thread the
// wait keeps serving calls the handlers hand to it), then the component is
// marked closed, OnClose raised, and the handles released.
//
// While close waits on the main thread, a call it serves may show a modal
// message whose event loop lets the user ask for close again: that inner
// call returns false and leaves the stopping to the outer one.
bool Trs232c::close() {
    if (!isopen.load() || closing.load()) return false;
    closing.store(true, std::memory_order_release);
    PurgeComm(sys->hcomm, PURGE_TXABORT | PURGE_RXABORT);
    sys->commthread->Terminate();
    SetCommMask(sys->hcomm, 0);
    // A monitor that saw no terminate request just before the mask changed
    // may begin one more wait after the release: releasing again reaches it.
    while (!sys->commthread->TryWaitFor(std::chrono::milliseconds(100))) SetCommMask(sys->hcomm, 0);
    sys->commthread.reset();
    closing.store(false, std::memory_order_release);
    isopen.store(false, std::memory_order_release);
    if (TNotifyEvent handler = OnClose) handler(this);
    releasetransfers();
    const BOOL released = CloseHandle(sys->hcomm);
    sys->hcomm = INVALID_HANDLE_VALUE;
    return released != FALSE;
}

// Bytes already read ahead come first; only the rest waits on the port.
bool Trs232c::readdata(void* buffer, std::int32_t capacity, std::int32_t count) {
    if (!isopen.load(std::memory_order_acquire)) return false;
    if (!validtransfer(buffer, capacity, count)) return false;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    const std::int32_t taken = takeahead(bytes, count);
    if (taken == count) return true;
    return transferall(sys->rx, bytes + taken, count - taken, rxtimeout);
}

// The bytes are copied before anything else, so the caller may reuse its
// buffer at once, and a write that is cancelled never touches it again.
bool Trs232c::writedata(const void* bytes, std::int32_t capacity, std::int32_t count) {
    if (!validtransfer(bytes, capacity, count)) return false;
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    txcopy.assign(first, first + count);
    if (!isopen.load(std::memory_order_acquire)) return false;
    return transferall(sys->tx, txcopy.data(), count, txtimeout);
}

// A count below 0 or above the caller's buffer would overrun it.
bool Trs232c::validtransfer(const void* buffer, std::int32_t capacity, std::int32_t count) {
    return count >= 0 && count <= capacity && (buffer != nullptr || count == 0);
}

// All of count, or false with the reason kept. A transfer that finished with
// fewer bytes (at once, or ended by the port's own time-outs) ran out of time.
bool Trs232c::transferall(Direction& d, void* buffer, std::int32_t count, std::int32_t timeout) {
    const std::int32_t moved = transfer(d, buffer, count, timeout);
    if (moved == count) return true;
    if (moved >= 0) keeperror(ERROR_TIMEOUT, 0);
    return false;
}

// Moves up to count bytes, waiting at most timeout ms for them: the bytes the
// port reports moved, or -1 when the transfer failed (the reason kept).
std::int32_t Trs232c::transfer(Direction& d, void* buffer, std::int32_t count, std::int32_t timeout) {
    const auto n = static_cast<DWORD>(count);
    ResetEvent(d.event);
    const BOOL now = &d == &sys->rx ? ReadFile(sys->hcomm, buffer, n, &d.done, &d.overlapped)
                                    : WriteFile(sys->hcomm, buffer, n, &d.done, &d.overlapped);
    if (now) return moved(d.done, n);
    if (GetLastError() != ERROR_IO_PENDING) return failed();
    if (WaitForSingleObject(d.event, static_cast<DWORD>(timeout)) != WAIT_OBJECT_0) {
        if (cancel(d)) return moved(d.transferred, n);
        keeperror(ERROR_TIMEOUT, 0);
        return -1;
    }
    if (!GetOverlappedResult(sys->hcomm, &d.overlapped, &d.transferred, FALSE)) return failed();
    return moved(d.transferred, n);
}

std::int32_t Trs232c::failed() {
    keeperror();
    return -1;
}

// A transfer that ran out of time is cancelled and waited out, so it cannot
// finish later into the record and buffer of the next one. True when it had
// in fact finished before the cancel took hold.
bool Trs232c::cancel(Direction& d) {
    d.transferred = 0;
    CancelIo(sys->hcomm);
    return GetOverlappedResult(sys->hcomm, &d.overlapped, &d.transferred, TRUE) != FALSE;
}

// readchar without a byte read ahead: takes what the port has queued, or,
// with nothing queued, waits for the byte with the read time-out, as any read.
bool Trs232c::readcharfromport(std::uint8_t& b) {
    if (!isopen.load(std::memory_order_acquire)) return false;
    if (rxleft.load(std::memory_order_relaxed) == 0 && !readahead()) {
        if (!readdata(&rxchar, 1, 1)) return false;
        b = rxchar;
        return true;
    }
    b = rxbuf[rxnext++];
    rxleft.store(rxleft.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    return true;
}

// Takes what the port has queued, up to a buffer's worth, in one read that
// completes at once; false when nothing is queued or the read fails. Only the
// bytes the read reports are handed out: were the queue purged between the
// count and the read, the rest of the buffer would be stale bytes of an
// earlier read.
bool Trs232c::readahead() {
    const std::int32_t queued = queuecount();
    if (queued <= 0) return false;
    const std::int32_t asked = std::min(queued, static_cast<std::int32_t>(rxbuf.size()));
    const std::int32_t got = transfer(sys->rx, rxbuf.data(), asked, rxtimeout);
    if (got <= 0) return false;
    rxnext = 0;
    // A short read found the port holding less than it counted.
    const std::int32_t rest = got == asked ? queued - asked : 0;
    rxqueued.store(rest, std::memory_order_relaxed);
    rxleft.store(got, std::memory_order_relaxed);
    rxemptied.store(rest == 0, std::memory_order_relaxed);
    return true;
}

std::int32_t Trs232c::takeahead(std::uint8_t* out, std::int32_t count) {
    const std::int32_t left = rxleft.load(std::memory_order_relaxed);
    const std::int32_t n = std::min(count, left);
    if (n <= 0) return 0;
    std::memcpy(out, rxbuf.data() + rxnext, static_cast<std::size_t>(n));
    rxnext += static_cast<std::size_t>(n);
    rxleft.store(left - n, std::memory_order_relaxed);
    return n;
}

bool Trs232c::writechar(std::uint8_t b) {
    txchar = b;
    return writedata(&txchar, 1, 1);
}

// inqueuecount (the header counts bytes read ahead inline): the bytes read
// ahead and those the port holds. While bytes read ahead remain, the port's
// count from its last look stands: anything that arrives later raises a
// receive event, and the monitor looks again before the notification.
//
// When the look that filled the read-ahead found nothing more, the first
// count after the last of those bytes is taken is that look's 0 as well: a
// reader draining the queue then ends its pass without asking the port once
// more. Asking would cost a system call per pass that nearly always finds
// nothing, and whatever has come since raises a receive event of its own (a
// line split between two passes is joined by its reader). Every count after
// that one asks the port again.
//
// Once close has begun, only the bytes already read ahead are counted: a
// handler that drains the queue then ends its pass even while the device
// sends faster than it reads, and close does not wait for the device to pause.
std::int32_t Trs232c::countwithport() {
    if (!isopen.load(std::memory_order_acquire)) return -1;
    const std::int64_t left = rxleft.load(std::memory_order_relaxed);
    if (closing.load(std::memory_order_acquire)) return static_cast<std::int32_t>(left);
    if (left == 0) return rxemptied.exchange(false, std::memory_order_relaxed) ? 0 : queuecount();
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(left + rxqueued.load(std::memory_order_relaxed), INT32_MAX));
}

// Asks the port. A port that has gone away counts 0 rather than an undefined
// count, so a reader draining the queue ends its pass.
std::int32_t Trs232c::queuecount() {
    DWORD errors = 0;
    COMSTAT stat{};
    const bool asked = ClearCommError(sys->hcomm, &errors, &stat) != FALSE;
    const auto queued = asked ? static_cast<std::int32_t>(std::min<DWORD>(stat.cbInQue, INT32_MAX)) : 0;
    rxqueued.store(queued, std::memory_order_relaxed);
    // A fresh look supersedes the one the read-ahead was filled by.
    rxemptied.store(false, std::memory_order_relaxed);
    const std::int64_t left = rxleft.load(std::memory_order_relaxed);
    return static_cast<std::int32_t>(std::min<std::int64_t>(left + queued, INT32_MAX));
}

// ---- what the monitor calls, on its thread ----

// The port is opened for overlapped I/O, so the wait takes a record of its
// own; a wait that becomes pending is waited for here, on the monitor's
// thread. Clearing the mask (close) completes a pending wait with no events.
// A failed wait is counted for failedwaits().
bool Trs232c::System::waitevents(std::uint32_t& events) {
    DWORD occurred = 0;
    monitorwait.overlapped.Internal = 0;
    monitorwait.overlapped.InternalHigh = 0;
    ResetEvent(monitorwait.event);
    const bool waited = WaitCommEvent(hcomm, &occurred, &monitorwait.overlapped) ||
                        (GetLastError() == ERROR_IO_PENDING &&
                         GetOverlappedResult(hcomm, &monitorwait.overlapped, &monitorwait.transferred, TRUE));
    if (!waited) component.waitfailures.fetch_add(1, std::memory_order_relaxed);
    events = occurred;
    return waited;
}

// The slot is copied first, so a handler that replaces its own slot does not
// destroy itself while it runs.
void Trs232c::notify(tcommnotice which, TObject* sender) {
    if (TNotifyEvent handler = slotfor(which)) handler(sender);
}

const TNotifyEvent& Trs232c::slotfor(tcommnotice which) const {
    switch (which) {
    case tcommnotice::BREAK: return OnBREAK;
    case tcommnotice::CTS: return OnCTS;
    case tcommnotice::DSR: return OnDSR;
    case tcommnotice::ERR: return OnERR;
    case tcommnotice::RING: return OnRING;
    case tcommnotice::RLSD: return OnRLSD;
    case tcommnotice::RXCHAR: return OnRXCHAR;
    case tcommnotice::PACKET: return OnPACKET;
    case tcommnotice::RXFLAG: return OnRXFLAG;
    case tcommnotice::TXEMPTY: return OnTXEMPTY;
    }
    return OnRXCHAR;  // not reached: the switch names every notice
}

bool Trs232c::setrts(bool on) {
    if (!isopen.load(std::memory_order_acquire)) return false;
    return EscapeCommFunction(sys->hcomm, on ? SETRTS : CLRRTS) != FALSE || keeperror();
}

bool Trs232c::setdtr(bool on) {
    if (!isopen.load(std::memory_order_acquire)) return false;
    return EscapeCommFunction(sys->hcomm, on ? SETDTR : CLRDTR) != FALSE || keeperror();
}
