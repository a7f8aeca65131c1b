// The port's receive buffer, its events and its settings kept by the layer.
// Transfers are in transfer_posix.cpp.
#include "platform/commport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>

#include "platform/sysio.h"

namespace quellix::comm {
namespace {

constexpr std::size_t defaultQueue = 64 * 1024;
// A queue size asked for is a recommendation, as the platform's own drivers
// treat it: larger sizes are taken, smaller ones are not. A terminal hands out
// up to 4 KiB per read; a queue smaller than that would split every such read
// into several system calls while the driver holds the rest anyway.
constexpr std::size_t smallestQueue = defaultQueue;
constexpr std::size_t largestQueue = 4 * 1024 * 1024;
constexpr DWORD lineEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_BREAK | EV_ERR;
constexpr DWORD receiveEvents = EV_RXCHAR | EV_RXFLAG;
// How often line changes are looked for while a wait asks for them on a
// device that cannot report them by itself, and how often a transmitter
// still sending is asked whether it has finished.
constexpr int linePeriodMs = 20;
constexpr int drainPeriodMs = 10;
// How old the queue count may get while bytes are buffered.
constexpr std::int64_t staleMs = 2;

// A descriptor to put in place of a closed port's device. Replacing the
// device (instead of closing the descriptor) releases it at once while the
// number stays taken, so a thread that is still leaving a call on the port
// can never reach a file that reused the number.
int inertFd() {
    static const int fd = sysio::openPath("/dev/null", O_RDWR | O_CLOEXEC);
    return fd;
}

// Which events a change of the modem lines and counters means.
DWORD lineChanges(DWORD before, DWORD now) {
    DWORD changed = before ^ now;
    DWORD events = 0;
    if (changed & MS_CTS_ON) events |= EV_CTS;
    if (changed & MS_DSR_ON) events |= EV_DSR;
    if (changed & MS_RLSD_ON) events |= EV_RLSD;
    if (changed & MS_RING_ON) events |= EV_RING;
    return events;
}

DWORD counterErrors(const LineCounters& before, const LineCounters& now) {
    DWORD errors = 0;
    if (now.frame != before.frame) errors |= CE_FRAME;
    if (now.parity != before.parity) errors |= CE_RXPARITY;
    if (now.overrun != before.overrun) errors |= CE_OVERRUN;
    if (now.bufferOverrun != before.bufferOverrun) errors |= CE_RXOVER;
    if (now.brk != before.brk) errors |= CE_BREAK;
    return errors;
}

// Closes up the bytes that are not zero at the front of the block; their
// count. Most blocks hold none, and memchr finds that out cheaply.
std::size_t dropZeros(char* bytes, std::size_t count) {
    if (!std::memchr(bytes, 0, count)) return count;
    return static_cast<std::size_t>(std::remove(bytes, bytes + count, '\0') - bytes);
}

}  // namespace

Port::Port(std::unique_ptr<Device> device)
    : Object(Kind::Port), device_(std::move(device)), fd_(device_->fd()), rx_(defaultQueue) {
    // Changes are counted from the opening: what the driver counted before
    // belongs to earlier users of the line.
    device_->readLines(lines_, counters_);
}

Port::~Port() { sysio::closeFd(fd_); }

void Port::onClose() {
    {
        std::lock_guard lock(xferMutex_);
        abortLocked(reads_, false);
        abortLocked(writes_, false);
    }
    device_->release();
    sysio::dup2Fd(inertFd(), fd_);
    waiters_.wakeAll();
}

BOOL Port::setup(DWORD inQueue, DWORD outQueue) {
    (void)outQueue;  // writes go straight to the driver; nothing to size
    if (inQueue == 0) return TRUE;
    std::lock_guard lock(rxMutex_);
    rx_.resize(std::clamp<std::size_t>(inQueue, smallestQueue, largestQueue));
    return TRUE;
}

void Port::timeouts(COMMTIMEOUTS& out) {
    std::lock_guard lock(settingsMutex_);
    out = timeouts_;
}

void Port::setTimeouts(const COMMTIMEOUTS& in) {
    std::lock_guard lock(settingsMutex_);
    timeouts_ = in;
}

// ---- receive buffer ----

bool Port::refillLocked() {
    if (over()) return false;
    lastFill_.store(sysio::coarseMs(), std::memory_order_relaxed);
    std::size_t room = 0;
    char* space = rx_.space(room);
    if (room == 0) return false;
    ssize_t got = sysio::readFd(fd_, space, room);
    if (got > 0) {
        std::size_t kept = static_cast<std::size_t>(got);
        if (dropZeros_.load(std::memory_order_relaxed)) kept = dropZeros(space, kept);
        // A block of zero bytes alone arrives as nothing at all.
        if (kept == 0) return true;
        rx_.commit(kept);
        noteArrival(space, kept);
        return true;
    }
    // End of file or an I/O error on a terminal means its other side hung up
    // or the adapter was unplugged; only "nothing there yet" is harmless. (A
    // port closed meanwhile reads its stand-in, which says nothing about it.)
    if ((got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) && !closed()) markGone();
    return false;
}

void Port::noteArrival(const char* bytes, std::size_t count) {
    DWORD events = EV_RXCHAR;
    if ((mask() & EV_RXFLAG) && std::memchr(bytes, eventChar_.load(std::memory_order_relaxed), count)) {
        events |= EV_RXFLAG;
    }
    raise(events, 0);
}

// ---- events ----

void Port::raise(DWORD events, DWORD errors) {
    if (errors) errors_.fetch_or(errors, std::memory_order_acq_rel);
    events &= mask();
    if (events) latched_.fetch_or(events, std::memory_order_acq_rel);
    waiters_.wakeAll();
}

void Port::markGone() {
    gone_.store(true, std::memory_order_seq_cst);
    waiters_.wakeAll();
}

BOOL Port::setMask(DWORD mask) {
    if (mask & lineEvents) {
        std::lock_guard lock(linesMutex_);
        device_->readLines(lines_, counters_);
    }
    mask_.store(mask, std::memory_order_release);
    latched_.fetch_and(mask, std::memory_order_acq_rel);
    maskGeneration_.fetch_add(1, std::memory_order_seq_cst);
    waiters_.wakeAll();
    return TRUE;
}

DWORD Port::takeLatched() {
    if (latched_.load(std::memory_order_acquire) == 0) return 0;
    return latched_.exchange(0, std::memory_order_acq_rel) & mask();
}

// Asks a driver that cannot tell by itself for its modem lines and error
// counters, and raises what changed. Waits do it when the mask asks for line
// events; counting the queue does it too (once per block at most), so errors
// reach ClearCommError whatever the mask.
void Port::checkLines(bool forErrors) {
    if ((!forErrors && !(mask() & lineEvents)) || !device_->pollsLines()) return;
    std::lock_guard lock(linesMutex_);
    DWORD status = 0;
    LineCounters counters;
    if (!device_->readLines(status, counters)) return;
    DWORD events = lineChanges(lines_, status);
    DWORD errors = counterErrors(counters_, counters);
    if (errors & (CE_FRAME | CE_RXPARITY | CE_OVERRUN | CE_RXOVER)) events |= EV_ERR;
    if (errors & CE_BREAK) events |= EV_BREAK;
    lines_ = status;
    counters_ = counters;
    if (events || errors) raise(events, errors);
}

void Port::checkTxEmpty() {
    if (!(mask() & EV_TXEMPTY) || !txPending_.load(std::memory_order_acquire)) return;
    if (outBytes_.load(std::memory_order_acquire) != 0 || device_->outQueue() != 0) return;
    txPending_.store(false, std::memory_order_release);
    raise(EV_TXEMPTY, 0);
}

int Port::waitPeriod() {
    int period = -1;
    if ((mask() & lineEvents) && device_->pollsLines()) period = linePeriodMs;
    if ((mask() & EV_TXEMPTY) && txPending_.load(std::memory_order_acquire)) {
        period = period < 0 ? drainPeriodMs : std::min(period, drainPeriodMs);
    }
    return period;
}

short Port::wantedForEvents() {
    if (!(mask() & receiveEvents)) return 0;
    std::lock_guard lock(rxMutex_);
    // With the buffer full, bytes still in the driver cannot be taken in, and
    // asking for them would make poll() return at once, again and again.
    return buffered() < rx_.capacity() ? POLLIN : 0;
}

void Port::handleReadable(short revents) {
    if (!(revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return;
    std::lock_guard lock(rxMutex_);
    refillLocked();
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) markGone();
}

BOOL Port::waitEvent(DWORD& events) {
    events = 0;
    int wake = threadWakeFd();
    if (wake < 0) return FALSE;
    Registration registration(waiters_, wake);
    const unsigned generation = maskGeneration_.load(std::memory_order_seq_cst);
    for (;;) {
        if (closed()) {
            SetLastError(ERROR_OPERATION_ABORTED);
            return FALSE;
        }
        if (maskGeneration_.load(std::memory_order_seq_cst) != generation) return TRUE;
        // With no event asked for, nothing could ever end the wait; a monitor
        // that comes round once more after SetCommMask(0) must not hang on it.
        if (mask() == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        checkLines(false);
        checkTxEmpty();
        if ((events = takeLatched()) != 0) return TRUE;
        if (gone()) {
            SetLastError(ERROR_DEVICE_REMOVED);
            return FALSE;
        }
        pollfd fds[2] = {{fd_, wantedForEvents(), 0}, {wake, POLLIN, 0}};
        if (sysio::pollFds(fds, 2, waitPeriod()) < 0) return sysio::failFromErrno();
        handleReadable(fds[0].revents);
        if (fds[1].revents) drainWake(wake);
    }
}

BOOL Port::clearError(DWORD* errors, COMSTAT* stat) {
    // The per-byte path: bytes are buffered, and counting them needs no lock
    // and no system call. The driver is asked again when nothing is buffered,
    // and now and then (every few ms) so the count never lags behind it long.
    std::size_t count = rx_.count();
    if (count == 0 || sysio::coarseMs() - lastFill_.load(std::memory_order_relaxed) >= staleMs) {
        count = countAfterRefill();
    }
    DWORD found = errors_.load(std::memory_order_acquire) ? errors_.exchange(0, std::memory_order_acq_rel) : 0;
    if (errors) *errors = found;
    if (stat) {
        *stat = COMSTAT{};
        stat->cbInQue = static_cast<DWORD>(std::min<std::size_t>(count, 0xFFFFFFFFu));
        stat->cbOutQue = outBytes_.load(std::memory_order_acquire);
    }
    return count == 0 && over() ? failOver() : TRUE;
}

BOOL Port::failOver() const {
    SetLastError(closed() ? ERROR_INVALID_HANDLE : ERROR_DEVICE_REMOVED);
    return FALSE;
}

std::size_t Port::countAfterRefill() {
    checkLines(true);
    std::lock_guard lock(rxMutex_);
    refillLocked();
    std::size_t count = buffered();
    // A full block may have left more behind in the driver.
    int more = 0;
    if (count == rx_.capacity() && sysio::ioctlFd(fd_, FIONREAD, &more) == 0 && more > 0) {
        count += static_cast<std::size_t>(more);
    }
    return count;
}

BOOL Port::purge(DWORD flags) {
    if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        std::lock_guard lock(xferMutex_);
        if (flags & PURGE_TXABORT) abortLocked(writes_, false);
        if (flags & PURGE_RXABORT) abortLocked(reads_, false);
    }
    BOOL ok = TRUE;
    if (flags & PURGE_RXCLEAR) {
        std::lock_guard lock(rxMutex_);
        rx_.clear();
        latched_.fetch_and(~receiveEvents, std::memory_order_acq_rel);
    }
    if (flags & (PURGE_RXCLEAR | PURGE_TXCLEAR)) {
        ok = device_->flush(flags & PURGE_RXCLEAR, flags & PURGE_TXCLEAR);
    }
    waiters_.wakeAll();
    return ok;
}

BOOL Port::modemStatus(DWORD& status) {
    if (gone()) {
        SetLastError(ERROR_DEVICE_REMOVED);
        return FALSE;
    }
    return device_->modemStatus(status);
}

}  // namespace quellix::comm
