// Reads and writes of a port: what finishes at once, what becomes pending,
// and how waiting drives pending transfers (see commport.h).
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/commport.h"
#include "platform/sysio.h"

namespace quellix::comm {
namespace {

constexpr DWORD maxDword = 0xFFFFFFFFu;
// What Windows keeps in OVERLAPPED::Internal while a transfer runs.
constexpr ULONG_PTR statusPending = 0x103;

using Ms = std::chrono::milliseconds;

// The total time-out of a transfer of `count` bytes; none when both parts are 0.
std::optional<Clock::time_point> totalDeadline(DWORD multiplier, DWORD constant, DWORD count, Clock::time_point now) {
    // Widened to 64 bits before multiplying, since the product can exceed a DWORD. With multiplier
    // 10, constant 500 and 20 bytes the limit is 700 ms.
    std::uint64_t total = std::uint64_t{multiplier} * count + constant;
    if (total == 0) return std::nullopt;
    return now + Ms(static_cast<std::int64_t>(total));
}

// ReadIntervalTimeout MAXDWORD with both totals 0: take what is there, now.
bool readsAtOnce(const COMMTIMEOUTS& t) {
    return t.ReadIntervalTimeout == maxDword && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
}

// ReadIntervalTimeout and the multiplier MAXDWORD, a constant between: return
// as soon as any byte is there, waiting for the first one up to the constant.
bool readsAnyByte(const COMMTIMEOUTS& t) {
    return t.ReadIntervalTimeout == maxDword && t.ReadTotalTimeoutMultiplier == maxDword &&
           t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < maxDword;
}

void applyReadTimeouts(Transfer& t, const COMMTIMEOUTS& timeouts, Clock::time_point now) {
    t.lastByte = now;
    if (readsAnyByte(timeouts)) {
        t.returnOnAny = true;
        t.deadline = now + Ms(timeouts.ReadTotalTimeoutConstant);
        return;
    }
    t.deadline = totalDeadline(timeouts.ReadTotalTimeoutMultiplier, timeouts.ReadTotalTimeoutConstant, t.count, now);
    if (timeouts.ReadIntervalTimeout != maxDword) t.interval = timeouts.ReadIntervalTimeout;
}

int msUntil(Clock::time_point when, Clock::time_point now) {
    if (when <= now) return 0;
    // Rounded up, so 0.4 ms left gives 1: drive() takes 0 for a limit that has passed, and
    // rounding down would also make it poll without sleeping. The cap of about 12 days fits an
    // int, and drive() computes the limit anew on each pass.
    auto ms = std::chrono::ceil<Ms>(when - now).count();
    return static_cast<int>(std::min<std::int64_t>(ms, 1 << 30));
}

// The shorter of two poll() limits, where -1 means none.
int sooner(int a, int b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

void dropFrom(std::deque<std::shared_ptr<Transfer>>& queue, const Transfer* t) {
    auto at = std::find_if(queue.begin(), queue.end(), [t](const auto& p) { return p.get() == t; });
    if (at != queue.end()) queue.erase(at);
}

}  // namespace

// ---- starting ----

BOOL Port::completeNow(OVERLAPPED* record, DWORD count, DWORD* done) {
    if (done) *done = count;
    if (!record) return TRUE;
    // Leaves the outcome in the record itself, where result() reads it when byRecord_ has no entry
    // for the record.
    record->Internal = ERROR_SUCCESS;
    record->InternalHigh = count;
    // Like the original, an overlapped transfer that finishes at once also
    // sets its event.
    if (record->hEvent) {
        if (Event* event = findEvent(record->hEvent)) event->set();
    }
    return TRUE;
}

BOOL Port::read(void* buffer, DWORD count, DWORD* done, OVERLAPPED* record) {
    if (done) *done = 0;
    if (!buffer && count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Done before any byte is taken: an abandoned read on this record puts its bytes back first,
    // so this read can get them. The counter spares the lock while no record is tracked.
    if (record && recorded_.load(std::memory_order_acquire)) {
        std::lock_guard lock(xferMutex_);
        forgetLocked(record);
    }
    // Reads already queued have first claim on arriving bytes, so with one pending this read skips
    // the direct path and joins the queue behind it.
    if (pendingReads_.load(std::memory_order_acquire) == 0) {
        BOOL now = readNow(static_cast<char*>(buffer), count, done, record);
        if (now || GetLastError() != ERROR_IO_PENDING) return now;
    }
    std::shared_ptr<Transfer> transfer;
    startRead(static_cast<char*>(buffer), count, record, transfer);
    return record ? FALSE : runSync(transfer, done);
}

// FALSE with ERROR_IO_PENDING when the read has to wait.
BOOL Port::readNow(char* buffer, DWORD count, DWORD* done, OVERLAPPED* record) {
    // The per-byte path of a decoder: the bytes are there, no lock needed.
    if (rx_.tryTake(buffer, count)) return completeNow(record, count, done);
    std::unique_lock lock(rxMutex_);
    if (buffered() < count) refillLocked();
    if (buffered() >= count) {
        rx_.take(buffer, count);
        lock.unlock();
        return completeNow(record, count, done);
    }
    COMMTIMEOUTS t;
    timeouts(t);
    bool some = buffered() > 0;
    // Bytes still held are delivered first; the failure shows once there are none left.
    if (over() && !some) return failOver();
    // With 4 bytes held and 10 wanted, these cases finish as a short read of 4; otherwise the 4
    // stay in the ring until the queued transfer collects them. A read set to return at once also
    // succeeds with 0 bytes.
    if (readsAtOnce(t) || (readsAnyByte(t) && some) || over()) {
        auto n = static_cast<DWORD>(rx_.take(buffer, count));
        lock.unlock();
        return completeNow(record, n, done);
    }
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

namespace {

// A pending transfer's event is cleared now and set when it finishes.
void attachEvent(Transfer& t, OVERLAPPED* record) {
    if (!record || !record->hEvent) return;
    if (Event* event = findEvent(record->hEvent)) {
        t.event = std::static_pointer_cast<Event>(event->shared_from_this());
        // Reset before the transfer is queued: once it is in the queue another thread may finish
        // it and set the event, and a later reset would wipe that out.
        event->reset();
    }
}

}  // namespace

// Queues a read; returns FALSE with ERROR_IO_PENDING (TRUE never).
BOOL Port::startRead(char* buffer, DWORD count, OVERLAPPED* record, std::shared_ptr<Transfer>& out) {
    auto t = std::make_shared<Transfer>();
    t->kind = Transfer::Kind::Read;
    t->record = record;
    // The caller's buffer is kept by pointer and filled in finishLocked(), so it must stay valid
    // until the transfer ends.
    t->target = buffer;
    t->count = count;
    t->port = std::static_pointer_cast<Port>(shared_from_this());
    COMMTIMEOUTS timeoutsNow;
    timeouts(timeoutsNow);
    applyReadTimeouts(*t, timeoutsNow, Clock::now());
    attachEvent(*t, record);
    {
        std::lock_guard lock(xferMutex_);
        reads_.push_back(t);
        pendingReads_.fetch_add(1, std::memory_order_acq_rel);
        if (record) {
            byRecord_[record] = t;
            recorded_.fetch_add(1, std::memory_order_acq_rel);
            record->Internal = statusPending;
            record->InternalHigh = 0;
        }
    }
    if (t->event) t->event->bind(t);
    out = t;
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL Port::write(const void* buffer, DWORD count, DWORD* done, OVERLAPPED* record) {
    if (done) *done = 0;
    if (!buffer && count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (over()) return failOver();
    std::shared_ptr<Transfer> transfer;
    BOOL now = startWrite(static_cast<const char*>(buffer), count, record, done, transfer);
    if (now || GetLastError() != ERROR_IO_PENDING || record) return now;
    return runSync(transfer, done);
}

// Sends what the driver takes at once; queues the rest as a pending write
// (FALSE with ERROR_IO_PENDING). Bytes go out in the order WriteFile was called.
BOOL Port::startWrite(const char* buffer, DWORD count, OVERLAPPED* record, DWORD* done,
                      std::shared_ptr<Transfer>& out) {
    // Held across both the direct write and the queueing, so no other write can get between the
    // part sent and the rest.
    std::unique_lock lock(xferMutex_);
    if (record && recorded_.load(std::memory_order_acquire)) forgetLocked(record);
    DWORD sent = 0;
    // Behind queued writes nothing is sent directly, which keeps the order. If the driver takes 60
    // of 100 bytes, the other 40 are queued; a write of 0 bytes completes at once.
    if (writes_.empty() && count > 0 && !writeNowLocked(buffer, count, sent)) return FALSE;
    if (sent == count) return completeNow(record, count, done);
    out = queueWriteLocked(buffer, count, sent, record);
    lock.unlock();
    if (out->event) out->event->bind(out);
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

// What the driver takes without waiting; false (last error set) on failure.
bool Port::writeNowLocked(const char* buffer, DWORD count, DWORD& sent) {
    ssize_t n = sysio::writeFd(fd_, buffer, count);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        if (errno == EIO || errno == EPIPE) markGone();
        return sysio::failFromErrno();
    }
    sent = n > 0 ? static_cast<DWORD>(n) : 0;
    if (sent > 0) {
        txPending_.store(true, std::memory_order_release);
        if (mask() & EV_TXEMPTY) waiters_.wakeAll();
    }
    return true;
}

std::shared_ptr<Transfer> Port::queueWriteLocked(const char* buffer, DWORD count, DWORD sent, OVERLAPPED* record) {
    auto t = std::make_shared<Transfer>();
    t->kind = Transfer::Kind::Write;
    t->record = record;
    t->count = count;
    t->sent = sent;
    // The unsent bytes are copied, so the caller's buffer is no longer needed after this.
    t->data.assign(buffer + sent, count - sent);
    t->port = std::static_pointer_cast<Port>(shared_from_this());
    COMMTIMEOUTS timeoutsNow;
    timeouts(timeoutsNow);
    // Based on the whole count, not on the rest: 100 bytes at multiplier 2 and constant 50 get 250
    // ms even if 60 are already sent.
    t->deadline = totalDeadline(timeoutsNow.WriteTotalTimeoutMultiplier, timeoutsNow.WriteTotalTimeoutConstant, count,
                                Clock::now());
    attachEvent(*t, record);
    writes_.push_back(t);
    // outBytes_ counts queued bytes not yet sent; progressWriteLocked() takes off what goes out
    // and finishLocked() what is left, so each byte is subtracted once.
    outBytes_.fetch_add(static_cast<DWORD>(t->data.size()), std::memory_order_acq_rel);
    if (record) {
        byRecord_[record] = t;
        recorded_.fetch_add(1, std::memory_order_acq_rel);
        record->Internal = statusPending;
        record->InternalHigh = 0;
    }
    return t;
}

// A transfer without an OVERLAPPED record: wait for it here.
BOOL Port::runSync(const std::shared_ptr<Transfer>& transfer, DWORD* done) {
    DWORD waited = drive(transfer, nullptr, INFINITE);
    std::lock_guard lock(xferMutex_);
    // The transfer is still queued and points at the caller's buffer, so it has to end before this
    // returns; otherwise a later pump would write there. The state is checked again under the lock
    // because another thread may have finished it meanwhile.
    if (waited == WAIT_FAILED && transfer->state == Transfer::State::Pending) {
        DWORD error = GetLastError();
        finishLocked(*transfer, Transfer::State::Failed, error);
    }
    if (done) *done = transfer->transferred;
    if (transfer->state == Transfer::State::Failed) {
        SetLastError(transfer->error);
        return FALSE;
    }
    return TRUE;
}

// ---- progress ----

void Port::pumpLocked() {
    auto now = Clock::now();
    // Only the front transfer advances, and the next one gets its turn when it leaves the queue,
    // so bytes go to reads and out of writes in call order.
    while (!reads_.empty() && progressReadLocked(*reads_.front(), now)) {}
    while (!writes_.empty() && progressWriteLocked(*writes_.front(), now)) {}
}

// True when the transfer has finished (and left the queue).
bool Port::progressReadLocked(Transfer& t, Clock::time_point now) {
    std::size_t before = t.data.size();
    {
        // Taken inside xferMutex_, as in abortLocked(); taking the two in the opposite order
        // elsewhere could deadlock.
        std::lock_guard lock(rxMutex_);
        if (buffered() == 0) refillLocked();
        rx_.takeInto(t.data, t.count - t.data.size());
    }
    if (t.data.size() > before) t.lastByte = now;
    bool some = !t.data.empty();
    // With an interval of 20 ms, 3 of 10 bytes here and nothing new for 20 ms, the read ends with
    // 3. Before the first byte the interval does not count; a passed deadline ends the read even
    // with none, as a success of 0 bytes.
    bool finished = t.data.size() == t.count || (t.returnOnAny && some) ||
                    (t.interval && some && now - t.lastByte >= Ms(t.interval)) || (t.deadline && now >= *t.deadline);
    // A device gone ends a read with what it had, if anything.
    return settleLocked(t, finished || (gone() && some));
}

bool Port::progressWriteLocked(Transfer& t, Clock::time_point now) {
    if (!t.data.empty()) {
        ssize_t n = sysio::writeFd(fd_, t.data.data(), t.data.size());
        if (n > 0) {
            auto sent = static_cast<DWORD>(n);
            t.data.erase(0, sent);
            t.sent += sent;
            outBytes_.fetch_sub(sent, std::memory_order_acq_rel);
            txPending_.store(true, std::memory_order_release);
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (errno == EIO || errno == EPIPE) markGone();
            finishLocked(t, Transfer::State::Failed, sysio::errorFromErrno(errno));
            return true;
        }
    }
    // Running out of time is no failure: the write ends as Done, and transferred tells how much
    // went out.
    return settleLocked(t, t.data.empty() || (t.deadline && now >= *t.deadline));
}

bool Port::settleLocked(Transfer& t, bool done) {
    if (done) {
        finishLocked(t, Transfer::State::Done, ERROR_SUCCESS);
        return true;
    }
    if (gone()) {
        finishLocked(t, Transfer::State::Failed, ERROR_DEVICE_REMOVED);
        return true;
    }
    return false;
}

// Needs xferMutex_ and another owner of t: dropFrom() releases the queue's pointer while t is
// still used below. byRecord_, the pointer runSync() holds or the copy in abortLocked() keeps it
// alive.
void Port::finishLocked(Transfer& t, Transfer::State state, DWORD error) {
    t.state = state;
    t.error = error;
    if (t.kind == Transfer::Kind::Read) {
        // Only a read that is Done touches the caller's buffer; a failed one reports 0 bytes and
        // leaves it as it was.
        if (state == Transfer::State::Done && !t.data.empty()) std::memcpy(t.target, t.data.data(), t.data.size());
        t.transferred = state == Transfer::State::Done ? static_cast<DWORD>(t.data.size()) : 0;
        dropFrom(reads_, &t);
        pendingReads_.fetch_sub(1, std::memory_order_acq_rel);
    } else {
        t.transferred = t.sent;
        outBytes_.fetch_sub(static_cast<DWORD>(t.data.size()), std::memory_order_acq_rel);
        t.data.clear();
        dropFrom(writes_, &t);
    }
    if (t.event) {
        t.event->unbind(&t);
        t.event->set();
    }
    waiters_.wakeAll();
}

// Abandons the queue's transfers (only the calling thread's, if asked). A
// read gives back the bytes it had taken, latest transfer first, so they
// return to the buffer in the order they arrived.
void Port::abortLocked(std::deque<std::shared_ptr<Transfer>>& queue, bool onlyMine) {
    auto copy = queue;
    for (auto at = copy.rbegin(); at != copy.rend(); ++at) {
        Transfer& t = **at;
        if (onlyMine && t.issuer != std::this_thread::get_id()) continue;
        if (t.kind == Transfer::Kind::Read) {
            std::lock_guard lock(rxMutex_);
            rx_.unread(t.data);
            t.data.clear();
        }
        finishLocked(t, Transfer::State::Failed, ERROR_OPERATION_ABORTED);
    }
}

// A new transfer on a record replaces whatever the record still stood for.
void Port::forgetLocked(OVERLAPPED* record) {
    auto at = byRecord_.find(record);
    if (at == byRecord_.end()) return;
    auto t = at->second;
    byRecord_.erase(at);
    recorded_.fetch_sub(1, std::memory_order_acq_rel);
    if (t->state != Transfer::State::Pending) return;
    // A queue of one lets abortLocked() do the work; finishLocked() still removes the transfer
    // from the real queue. The issuer is ignored, since another thread may be reusing the record.
    std::deque<std::shared_ptr<Transfer>> one{t};
    abortLocked(one, false);
}

int Port::nextDueLocked(Clock::time_point now) const {
    int due = -1;
    auto consider = [&](const Transfer& t) {
        if (t.deadline) due = sooner(due, msUntil(*t.deadline, now));
        if (t.interval && !t.data.empty()) due = sooner(due, msUntil(t.lastByte + Ms(t.interval), now));
    };
    for (const auto& t : reads_) consider(*t);
    for (const auto& t : writes_) consider(*t);
    return due;
}

DWORD Port::drive(const std::shared_ptr<Transfer>& transfer, Event* event, DWORD ms) {
    int wake = threadWakeFd();
    if (wake < 0) return WAIT_FAILED;
    // Registered before the first look at the state, so a change between that look and the poll
    // still makes the wake descriptor readable and cuts the poll short.
    Registration onPort(waiters_, wake);
    std::optional<Registration> onEvent;
    if (event) onEvent.emplace(event->waiters(), wake);
    const auto start = Clock::now();
    for (;;) {
        short want = 0;
        int due = -1;
        {
            std::lock_guard lock(xferMutex_);
            pumpLocked();
            if (transfer->state != Transfer::State::Pending) return WAIT_OBJECT_0;
            due = nextDueLocked(Clock::now());
            if (!reads_.empty()) want |= POLLIN;
            if (!writes_.empty()) want |= POLLOUT;
        }
        if (event && event->isSet()) return WAIT_OBJECT_0;
        int left = ms == INFINITE ? -1 : msUntil(start + Ms(ms), Clock::now());
        // Tested after the pump, so a call with ms 0 still makes one attempt before it reports a
        // time-out.
        if (left == 0) return WAIT_TIMEOUT;
        pollfd fds[2] = {{fd_, want, 0}, {wake, POLLIN, 0}};
        // Sleeps until the earlier of the caller's limit and the next transfer time-out; when the
        // latter ends the sleep, the next pass through the pump applies it.
        if (sysio::pollFds(fds, 2, sooner(left, due)) < 0) {
            sysio::failFromErrno();
            return WAIT_FAILED;
        }
        handleReadable(fds[0].revents);
        if (fds[1].revents) drainWake(wake);
    }
}

// ---- results ----

BOOL Port::collectLocked(Transfer& t, OVERLAPPED* record, DWORD* transferred) {
    if (transferred) *transferred = t.transferred;
    record->Internal = t.state == Transfer::State::Failed ? t.error : ERROR_SUCCESS;
    record->InternalHigh = t.transferred;
    auto at = byRecord_.find(record);
    // The record may have been given to a new transfer while result() waited without the lock;
    // that transfer's entry must stay.
    if (at != byRecord_.end() && at->second.get() == &t) {
        byRecord_.erase(at);
        recorded_.fetch_sub(1, std::memory_order_acq_rel);
    }
    if (t.state == Transfer::State::Failed) {
        SetLastError(t.error);
        return FALSE;
    }
    return TRUE;
}

BOOL Port::result(OVERLAPPED* record, DWORD* transferred, BOOL wait) {
    std::shared_ptr<Transfer> t;
    {
        std::lock_guard lock(xferMutex_);
        auto at = byRecord_.find(record);
        if (at == byRecord_.end()) {
            // Finished at once, or collected before: the record says how.
            if (transferred) *transferred = static_cast<DWORD>(record->InternalHigh);
            // finishLocked() does not write to the record, so one whose transfer was forgotten can
            // still say pending; it is reported as aborted.
            DWORD status =
                record->Internal == statusPending ? ERROR_OPERATION_ABORTED : static_cast<DWORD>(record->Internal);
            if (status == ERROR_SUCCESS) return TRUE;
            SetLastError(status);
            return FALSE;
        }
        t = at->second;
        // Pumping here lets a caller that polls with wait FALSE make progress.
        pumpLocked();
        if (t->state != Transfer::State::Pending) return collectLocked(*t, record, transferred);
        if (!wait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
    }
    // The lock is free here because drive() takes it itself. On failure the transfer stays pending
    // and recorded, so the caller can ask again.
    if (drive(t, nullptr, INFINITE) == WAIT_FAILED) return FALSE;
    std::lock_guard lock(xferMutex_);
    return collectLocked(*t, record, transferred);
}

BOOL Port::cancel() {
    std::lock_guard lock(xferMutex_);
    // Overlapped transfers stay in byRecord_ after this, so result() still reports
    // ERROR_OPERATION_ABORTED for them. With nothing pending the call succeeds too.
    abortLocked(reads_, true);
    abortLocked(writes_, true);
    return TRUE;
}

}  // namespace quellix::comm
