// The kernel objects a HANDLE can name in our layer (ports and events) and the
// table that maps handle values to them.
//
// Lifetime: the table holds one reference per open handle; every call that
// works on an object keeps it alive while it runs, so CloseHandle on one
// thread never frees what another thread is waiting on. Closing marks the
// object closed at once (later calls fail) and releases what it holds.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/comm.h"
#include "platform/waitlist.h"

namespace quellix::comm {

class Port;
struct Transfer;

using Clock = std::chrono::steady_clock;

class Object : public std::enable_shared_from_this<Object> {
public:
    enum class Kind { Port, Event };
    explicit Object(Kind kind) : kind_(kind) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Kind kind() const { return kind_; }
    bool closed() const { return closed_.load(std::memory_order_acquire); }
    // Marks the object closed and releases what it holds; called once.
    void close() {
        closed_.store(true, std::memory_order_release);
        onClose();
    }

private:
    virtual void onClose() = 0;
    const Kind kind_;
    std::atomic<bool> closed_{false};
};

// A manual-reset event. When it belongs to a transfer that has not finished,
// waiting on it also drives that transfer (see Port::drive).
class Event final : public Object {
public:
    Event() : Object(Kind::Event) {}
    bool isSet() const { return signaled_.load(std::memory_order_seq_cst); }
    void set();
    void reset() { signaled_.store(false, std::memory_order_release); }
    WaitList& waiters() { return waiters_; }

    void bind(const std::shared_ptr<Transfer>& transfer);
    std::shared_ptr<Transfer> boundTransfer();
    // Forgets `transfer` if it is still the bound one: a finished transfer no
    // longer drives waits on the event.
    void unbind(const Transfer* transfer);

private:
    void onClose() override { waiters_.wakeAll(); }
    std::atomic<bool> signaled_{false};
    WaitList waiters_;
    std::mutex bindMutex_;
    std::weak_ptr<Transfer> transfer_;
};

// The handle table.
HANDLE addHandle(std::shared_ptr<Object> object);
// Removes a handle and returns its object (null when unknown).
std::shared_ptr<Object> takeHandle(HANDLE handle);

// Looks a handle up for the duration of one call. The pointer stays valid
// until the calling thread has made two further lookups, which no call of
// the layer does; hold a shared_ptr (shared_from_this) for anything longer.
// Null, with ERROR_INVALID_HANDLE set, for an unknown or closed handle.
Object* find(HANDLE handle);
Port* findPort(HANDLE handle);
Event* findEvent(HANDLE handle);

}  // namespace quellix::comm
