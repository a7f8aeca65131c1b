// Blocking without spinning and without holding locks: every thread that has
// to wait owns one wake descriptor (an eventfd), polls it together with
// whatever else it waits for, and registers it with the wait lists of the
// objects whose changes concern it. Whoever changes such an object wakes the
// registered descriptors; with nobody registered a wake costs one load.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

namespace quellix::comm {

// The calling thread's wake descriptor, created on first use and closed when
// the thread ends; -1 (last error set) if none could be made.
int threadWakeFd();
// Consumes pending wake-ups of the calling thread's descriptor.
void drainWake(int fd);

class WaitList {
public:
    void add(int fd);
    void remove(int fd);
    // Call after the change the waiters must see has been made.
    void wakeAll();
    // The same, cheaper, when the change was a sequentially consistent
    // atomic operation and waiters look at it with sequentially consistent
    // loads: the single order of such operations does the pairing.
    void wakeAllAfterSeqCst();

private:
    void writeAll();
    std::atomic<int> count_{0};
    std::mutex mutex_;
    std::vector<int> fds_;
};

// Registration for the duration of one wait. Registering comes before the
// waiter looks at the state it waits on, so a change made after that look
// always finds the waiter registered.
class Registration {
public:
    Registration(WaitList& list, int fd) : list_(list), fd_(fd) { list_.add(fd_); }
    ~Registration() { list_.remove(fd_); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    WaitList& list_;
    int fd_;
};

}  // namespace quellix::comm
