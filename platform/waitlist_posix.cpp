#include "platform/waitlist.h"

#include <algorithm>
#include <cstdint>

#include "platform/sysio.h"

namespace quellix::comm {
namespace {

struct ThreadWake {
    int fd = -1;
    ~ThreadWake() {
        if (fd >= 0) sysio::closeFd(fd);
    }
};

thread_local ThreadWake wake;

}  // namespace

int threadWakeFd() {
    if (wake.fd < 0) {
        wake.fd = sysio::eventFd();
        if (wake.fd < 0) sysio::failFromErrno();
    }
    return wake.fd;
}

void drainWake(int fd) {
    std::uint64_t value = 0;
    sysio::readFd(fd, &value, sizeof value);
}

void WaitList::add(int fd) {
    std::lock_guard lock(mutex_);
    fds_.push_back(fd);
    count_.fetch_add(1, std::memory_order_seq_cst);
}

void WaitList::remove(int fd) {
    std::lock_guard lock(mutex_);
    auto at = std::find(fds_.begin(), fds_.end(), fd);
    if (at != fds_.end()) fds_.erase(at);
    count_.fetch_sub(1, std::memory_order_seq_cst);
}

void WaitList::wakeAll() {
    // A read-modify-write pairs with the one in add(): whichever comes first
    // in the counter's order, either this sees the waiter registered and
    // wakes it, or the waiter, registering after, sees the change.
    if (count_.fetch_add(0, std::memory_order_seq_cst) == 0) return;
    writeAll();
}

void WaitList::wakeAllAfterSeqCst() {
    if (count_.load(std::memory_order_seq_cst) == 0) return;
    writeAll();
}

void WaitList::writeAll() {
    std::lock_guard lock(mutex_);
    const std::uint64_t one = 1;
    for (int fd : fds_) {
        // The calling thread may be a waiter itself, raising an event from
        // inside its own wait (bytes it has just taken in). It is not blocked,
        // and every wait looks at its state again before it polls, so waking
        // it would only cost a write now and an extra poll and read later.
        if (fd == wake.fd) continue;
        sysio::writeFd(fd, &one, sizeof one);
    }
}

}  // namespace quellix::comm
