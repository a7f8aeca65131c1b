#include "platform/quicklock.h"

#include "platform/sysio.h"

namespace quellix::comm {

// Marks the lock contended before sleeping, so the holder's unlock knows to
// wake someone; whoever wakes takes it as contended too, since others may
// still sleep.
void QuickLock::lockSlow() {
    while (state_.exchange(contended, std::memory_order_acquire) != unlocked) {
        sysio::futexWait(reinterpret_cast<int*>(&state_), contended);
    }
}

void QuickLock::wakeOne() { sysio::futexWake(reinterpret_cast<int*>(&state_), 1); }

}  // namespace quellix::comm
