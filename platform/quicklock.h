// A mutex for the receive buffer, whose lock is taken twice per received byte
// when a decoder reads one byte at a time. Uncontended it costs one atomic
// exchange to lock and one to unlock, inline; contended it sleeps in the
// kernel at once (no spinning) and the unlocker wakes one sleeper.
#pragma once

#include <atomic>

namespace quellix::comm {

class QuickLock {
public:
    void lock() {
        if (state_.exchange(locked, std::memory_order_acquire) != unlocked) lockSlow();
    }
    void unlock() {
        if (state_.exchange(unlocked, std::memory_order_release) == contended) wakeOne();
    }

private:
    static constexpr int unlocked = 0, locked = 1, contended = 2;
    void lockSlow();
    void wakeOne();
    std::atomic<int> state_{unlocked};
};

}  // namespace quellix::comm
