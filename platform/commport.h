// An open port: the receive buffer, the event latch, the transfers.
//
// Receiving. Bytes are read from the device in blocks into the port's own
// buffer (bounded by the receive queue size of SetupComm), and the per-byte
// calls a decoder makes (ClearCommError, one-byte ReadFile) are served from
// it. EV_RXCHAR is latched when a block arrives and cleared when a wait
// reports it, so a wait blocks while bytes it already reported sit unread.
//
// Transfers. A ReadFile or WriteFile that cannot finish at once becomes a
// pending transfer. Pending transfers make progress only inside calls of the
// layer: while a thread waits on a transfer's event (or asks for its result),
// it drives all pending transfers of the port with poll(). A transfer that is
// abandoned (a new transfer on the same OVERLAPPED record, CancelIo, a purge,
// closing the port) therefore never completes later behind its caller's back,
// and the bytes a read had taken go back to the front of the receive buffer:
// nothing is lost and the next read gets exactly its own bytes.
//
// Locking. Nothing is locked while a thread blocks: waits poll the device
// and the thread's own wake descriptor, and whoever changes what a waiter
// waits for wakes it. rxMutex_ guards changes to the receive buffer other
// than the consumer's lock-free taking (see rxring.h) and is held only for
// non-blocking work; xferMutex_ guards the transfers and comes first when
// both are needed.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/commdevice.h"
#include "platform/commobjects.h"
#include "platform/quicklock.h"
#include "platform/rxring.h"

namespace quellix::comm {

struct Transfer {
    enum class Kind { Read, Write };
    enum class State { Pending, Done, Failed };

    Kind kind = Kind::Read;
    State state = State::Pending;
    OVERLAPPED* record = nullptr;
    std::shared_ptr<Event> event;
    std::weak_ptr<Port> port;
    std::thread::id issuer = std::this_thread::get_id();

    char* target = nullptr;  // a read's destination, written only on completion
    DWORD count = 0;
    std::string data;  // a read: bytes taken so far; a write: bytes not yet sent
    DWORD sent = 0;

    std::optional<Clock::time_point> deadline;  // total time-out
    DWORD interval = 0;                         // read interval time-out, 0 for none
    Clock::time_point lastByte{};
    bool returnOnAny = false;  // finish as soon as any byte has been read

    DWORD error = ERROR_SUCCESS;
    DWORD transferred = 0;
};

class Port final : public Object {
public:
    explicit Port(std::unique_ptr<Device> device);
    ~Port() override;

    Device& device() { return *device_; }

    BOOL setup(DWORD inQueue, DWORD outQueue);
    void timeouts(COMMTIMEOUTS& out);
    void setTimeouts(const COMMTIMEOUTS& in);
    BOOL setMask(DWORD mask);
    DWORD mask() const { return mask_.load(std::memory_order_acquire); }
    BOOL waitEvent(DWORD& events);
    BOOL clearError(DWORD* errors, COMSTAT* stat);
    BOOL purge(DWORD flags);
    BOOL modemStatus(DWORD& status);
    // The character whose arrival raises EV_RXFLAG.
    void setEventChar(char c) { eventChar_.store(c, std::memory_order_relaxed); }
    // Whether zero bytes are dropped as they arrive (fNull).
    void setDropZeros(bool drop) { dropZeros_.store(drop, std::memory_order_relaxed); }

    // Reported by the device side: events (filtered by the mask) and error bits.
    void raise(DWORD events, DWORD errors);
    // The device has gone away: waits and transfers fail from now on.
    void markGone();
    bool gone() const { return gone_.load(std::memory_order_acquire); }
    // Gone, or closed by another thread while a call was under way: either
    // way no more bytes will come. failOver() sets the error that says which.
    bool over() const { return gone() || closed(); }
    BOOL failOver() const;

    BOOL read(void* buffer, DWORD count, DWORD* done, OVERLAPPED* record);
    BOOL write(const void* buffer, DWORD count, DWORD* done, OVERLAPPED* record);
    BOOL result(OVERLAPPED* record, DWORD* transferred, BOOL wait);
    BOOL cancel();
    // Waits up to `ms` for `transfer` to finish (or `event`, if given, to be
    // set), driving the port's transfers meanwhile. WAIT_OBJECT_0,
    // WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
    DWORD drive(const std::shared_ptr<Transfer>& transfer, Event* event, DWORD ms);

private:
    void onClose() override;

    // Receive buffer; rxMutex_ held.
    std::size_t buffered() const { return rx_.count(); }
    bool refillLocked();
    std::size_t countAfterRefill();
    void noteArrival(const char* bytes, std::size_t count);

    // Waiting for events.
    DWORD takeLatched();
    int waitPeriod();
    short wantedForEvents();
    void checkLines(bool forErrors);
    void checkTxEmpty();
    void handleReadable(short revents);

    // Transfers; xferMutex_ held.
    BOOL readNow(char* buffer, DWORD count, DWORD* done, OVERLAPPED* record);
    BOOL startRead(char* buffer, DWORD count, OVERLAPPED* record, std::shared_ptr<Transfer>& out);
    BOOL startWrite(const char* buffer, DWORD count, OVERLAPPED* record, DWORD* done, std::shared_ptr<Transfer>& out);
    bool writeNowLocked(const char* buffer, DWORD count, DWORD& sent);
    std::shared_ptr<Transfer> queueWriteLocked(const char* buffer, DWORD count, DWORD sent, OVERLAPPED* record);
    void pumpLocked();
    bool progressReadLocked(Transfer& t, Clock::time_point now);
    bool progressWriteLocked(Transfer& t, Clock::time_point now);
    // Ends the transfer as done, or as failed when the device is gone;
    // false while it goes on.
    bool settleLocked(Transfer& t, bool done);
    void finishLocked(Transfer& t, Transfer::State state, DWORD error);
    void abortLocked(std::deque<std::shared_ptr<Transfer>>& queue, bool onlyMine);
    void forgetLocked(OVERLAPPED* record);
    int nextDueLocked(Clock::time_point now) const;
    BOOL collectLocked(Transfer& t, OVERLAPPED* record, DWORD* transferred);
    BOOL completeNow(OVERLAPPED* record, DWORD count, DWORD* done);
    BOOL runSync(const std::shared_ptr<Transfer>& transfer, DWORD* done);

    std::unique_ptr<Device> device_;
    const int fd_;
    WaitList waiters_;
    std::atomic<bool> gone_{false};

    QuickLock rxMutex_;
    RxRing rx_;
    std::atomic<std::int64_t> lastFill_{0};  // coarse ms of the last look at the driver

    std::atomic<DWORD> mask_{0}, latched_{0}, errors_{0};
    std::atomic<unsigned> maskGeneration_{0};
    std::atomic<bool> txPending_{false};
    std::atomic<char> eventChar_{0};
    std::atomic<bool> dropZeros_{false};

    std::mutex linesMutex_;
    DWORD lines_ = 0;
    LineCounters counters_;

    std::mutex settingsMutex_;
    COMMTIMEOUTS timeouts_{};

    std::mutex xferMutex_;
    std::deque<std::shared_ptr<Transfer>> reads_, writes_;
    std::unordered_map<OVERLAPPED*, std::shared_ptr<Transfer>> byRecord_;
    std::atomic<int> pendingReads_{0}, recorded_{0};
    std::atomic<DWORD> outBytes_{0};
};

}  // namespace quellix::comm
